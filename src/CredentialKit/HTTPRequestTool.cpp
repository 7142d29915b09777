/*
 * Turns JSON arguments from a model into one HTTP request made through a CredentialClient, and the
 * outcome into a ToolResult. The execute and approvalSummary methods decode the same string with
 * the same helper, so the summary and the request draw on the same fields. Arguments that cannot
 * be decoded become an error result in the first and no summary in the second. Only the name of a
 * credential passes through this code; the client is handed that name with the rest of the
 * request.
 */
#include "CredentialKit/HTTPRequestTool.h"

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Every value must be a string: a number among the query values fails the whole call.
std::optional<QMap<QString, QString>> stringMap(const ArgReader &in, QStringView key)
{
    const auto object = in.optional<QJsonObject>(key);
    if (!object)
        return std::nullopt;
    QMap<QString, QString> map;
    for (auto it = object->begin(); it != object->end(); ++it) {
        // The path leads to the single bad entry, not just to the map: {"limit": 10} under query
        // is reported at query, then limit.
        const QStringList path = in.codingPath() + QStringList{key.toString(), it.key()};
        if (!it.value().isString())
            ArgReader::wrongType(path, "a string", it.value());
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

// Turns a decoding Error into none, so that both callers can branch on a value instead of
// catching.
std::optional<HTTPRequestTool::Args> decoded(const QString &argumentsJSON)
{
    try {
        return decodeArgs<HTTPRequestTool::Args>(argumentsJSON);
    } catch (const Error &) {
        return std::nullopt;
    }
}

QCoro::Task<ToolResult> invalidArguments()
{
    co_return ToolResult::text(u"Invalid arguments for http_request."_s, {.isError = true, .isRecoverableError = false});
}

// Both parameters are taken by value: the coroutine keeps them across the co_await, when the
// temporary built in execute may be gone.
QCoro::Task<ToolResult> performCall(CredentialClient client, HTTPRequestSpec requested)
{
    const HTTPRequestResult result = co_await client.perform(std::move(requested));
    if (result.error)
        co_return ToolResult::text(*result.error, {.isError = true, .isRecoverableError = false});
    // The body is passed on for failures too, so the model can read why: a 404 gives "HTTP 404", a
    // blank line and the body, marked as an error. A 302 is not an error.
    co_return ToolResult::text(u"HTTP "_s + QString::number(result.status) + u"\n\n"_s + result.body,
                               {.isError = result.status > 399, .isRecoverableError = false});
}

} // namespace

HTTPRequestTool::Args HTTPRequestTool::Args::decode(const ArgReader &in)
{
    // The keys, and which two of them are required, have to stay in step with
    // parametersJSONSchema.
    return {
        .credential = in.required<QString>(u"credential"),
        .endpoint = in.optional<QString>(u"endpoint"),
        .method = in.optional<QString>(u"method"),
        .path = in.required<QString>(u"path"),
        .query = stringMap(in, u"query"),
        .headers = stringMap(in, u"headers"),
        .body = in.optional<QString>(u"body"),
    };
}

QString HTTPRequestTool::name() const
{
    return u"http_request"_s;
}

QString HTTPRequestTool::description() const
{
    return u"Make an authenticated HTTP request to an external API using one of the user's stored credentials. "
           "pellox injects the API key/token automatically — NEVER include a key, token, or Authorization header "
           "yourself. `credential` is the configured name (e.g. \"hubspot\"); `endpoint` optionally selects which "
           "base URL (defaults to the first); `path` is appended to that base URL. Returns the HTTP status and "
           "(redacted, truncated) response body. Prefer this over writing a script with a raw API key."_s;
}

QString HTTPRequestTool::parametersJSONSchema() const
{
    // The json delimiter is needed because the text itself holds a parenthesis followed by a
    // quote, which would end a plain raw string.
    return QString::fromUtf8(R"json({"type":"object","properties":{
  "credential":{"type":"string","description":"Configured credential name, e.g. hubspot"},
  "endpoint":{"type":"string","description":"Endpoint id (optional; defaults to the first)"},
  "method":{"type":"string","description":"HTTP method (GET, POST, PUT, PATCH, DELETE). Default GET."},
  "path":{"type":"string","description":"Path appended to the endpoint base URL, e.g. /crm/v3/objects/contacts"},
  "query":{"type":"object","description":"Query parameters (string→string)"},
  "headers":{"type":"object","description":"Extra request headers (string→string). Do NOT set auth."},
  "body":{"type":"string","description":"Request body (e.g. a JSON string) for POST/PUT/PATCH"}
},"required":["credential","path"]})json");
}

QCoro::Task<ToolResult> HTTPRequestTool::execute(QString argumentsJSON, ToolContext context)
{
    Q_UNUSED(context);
    const auto args = decoded(argumentsJSON);
    if (!args)
        return invalidArguments();
    // An absent map becomes an empty one here, while endpoint and body stay optional, so the
    // client can still tell "not given" from "empty".
    return performCall(m_client, HTTPRequestSpec{
                                     .credential = args->credential,
                                     .endpoint = args->endpoint,
                                     .method = args->method.value_or(u"GET"_s),
                                     .path = args->path,
                                     .query = args->query.value_or(QMap<QString, QString>()),
                                     .headers = args->headers.value_or(QMap<QString, QString>()),
                                     .body = args->body,
                                 });
}

std::optional<QString> HTTPRequestTool::approvalSummary(const QString &argumentsJSON) const
{
    const auto args = decoded(argumentsJSON);
    if (!args)
        return std::nullopt;
    // Upper-cased for the summary alone: "get" is shown as GET, while execute hands on the method
    // as written.
    const QString method = args->method.value_or(u"GET"_s).toUpper();
    return u"Call the "_s + args->credential + u" API ("_s + method + u' ' + args->path + u") — pellox injects your "_s
        + args->credential + u" credential."_s;
}

} // namespace pellox

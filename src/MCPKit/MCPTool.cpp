/*
 * Presents a tool announced by an MCP server as one of the agent's own and carries calls back to
 * that server. The name worked out by agentToolNames goes to the constructor, while the server's
 * own name stays in m_tool for the call itself. execute checks the arguments, locks the client,
 * awaits its answer and hands it to resultFrom, which sorts the content blocks into text, media
 * outputs and images. Between calls the tool holds only a weak reference, so it does not keep a
 * connection alive.
 */
#include "MCPKit/MCPTool.h"

#include "ToolKit/UntrustedFraming.h"

#include <QCryptographicHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

constexpr qsizetype kMaxToolNameLength = 64;

bool allowedInToolName(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
        || c == u'-';
}

// The result is pure ASCII, so the later cut by length cannot split a character. Neighbouring
// replacements are not merged: "a. b" becomes "a__b".
QString cleaned(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // A surrogate pair is one character: one "_" for it.
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate())
            ++i;
        out += allowedInToolName(c) ? c : u'_';
    }
    return out;
}

// A value that is not a string reads as empty text, so callers need no type check of their own.
QString stringOf(const JSONValue::Object &object, const QString &key)
{
    const JSONValue value = object.value(key);
    return value.asString() ? *value.asString() : QString();
}

} // namespace

MCPTool::MCPTool(std::weak_ptr<MCPClient> client, MCPServerTool tool, QString agentName, bool trusted)
    : m_client(std::move(client)), m_tool(std::move(tool)), m_agentName(std::move(agentName)), m_trusted(trusted)
{
}

QString MCPTool::description() const
{
    // An empty description counts as absent; the title gives way to the name only when it is not
    // set at all.
    if (m_tool.description && !m_tool.description->isEmpty())
        return *m_tool.description;
    return m_tool.title.value_or(m_tool.name);
}

QString MCPTool::parametersJSONSchema() const
{
    // Anything but an object is replaced by the schema of an object without properties.
    if (m_tool.inputSchema.asObject())
        return QString::fromUtf8(m_tool.inputSchema.encode());
    return u"{\"properties\":{},\"type\":\"object\"}"_s;
}

QCoro::Task<ToolResult> MCPTool::execute(QString argumentsJSON, ToolContext context)
{
    Q_UNUSED(context);
    const JSONValue arguments = JSONRPC::parse(argumentsJSON);
    // Checked before the connection, so malformed arguments are reported as such even when the
    // server is gone.
    if (!arguments.asObject())
        co_return ToolResult::text(u"arguments must be a JSON object"_s, {.isError = true});
    // The locked pointer lives in the coroutine's frame and keeps the client alive until the
    // awaited call returns, even if its owner lets go meanwhile.
    const auto client = m_client.lock();
    if (!client || !client->isRunning())
        co_return ToolResult::text(u"MCP server for "_s + m_agentName + u" is not connected"_s, {.isError = true});
    const MCPToolCallResult call = co_await client->callTool(m_tool.name, arguments);
    co_return resultFrom(call);
}

ToolResult MCPTool::resultFrom(const MCPToolCallResult &call)
{
    QStringList texts;
    QList<Output> outputs;
    QStringList images;
    // Blocks that are not objects, or whose type matches no branch below, are skipped without an
    // error; the rest keep the server's order.
    for (const JSONValue &block : call.content) {
        const JSONValue::Object *object = block.asObject();
        if (!object)
            continue;
        const QString type = stringOf(*object, u"type"_s);
        if (type == u"text") {
            texts.append(stringOf(*object, u"text"_s));
        } else if (type == u"image" || type == u"audio") {
            const QString data = stringOf(*object, u"data"_s);
            QString mime = stringOf(*object, u"mimeType"_s);
            if (mime.isEmpty())
                mime = type == u"image" ? u"image/png"_s : u"audio/wav"_s;
            MimeBundle bundle;
            bundle.setRepresentation(mime, JSONValue::string(data));
            outputs.append(Output(bundle));
            if (type == u"image")
                images.append(u"data:"_s + mime + u";base64,"_s + data);
        } else if (type == u"resource") {
            // Held in a named local because the pointer taken from it on the next line must not
            // outlive it.
            const JSONValue resourceValue = object->value(u"resource"_s);
            const JSONValue::Object *resource = resourceValue.asObject();
            if (resource && resource->contains(u"text"_s))
                texts.append(stringOf(*resource, u"text"_s));
            else if (resource)
                texts.append(u"[resource "_s + stringOf(*resource, u"uri"_s) + u"]"_s);
        } else if (type == u"resource_link") {
            texts.append(u"[resource "_s + stringOf(*object, u"uri"_s) + u"]"_s);
        }
    }
    QString text = UntrustedFraming::wrap(texts.join(u'\n'));
    // An answer of media alone still tells the agent something: two images give "2 media outputs".
    if (text.isEmpty() && !outputs.isEmpty())
        text = QString::number(outputs.size()) + (outputs.size() == 1 ? u" media output"_s : u" media outputs"_s);
    ToolResult result = ToolResult::text(text, {.isError = call.isError});
    if (!outputs.isEmpty())
        result.outputs = outputs;
    if (!images.isEmpty())
        result.images = images;
    return result;
}

QStringList MCPTool::agentToolNames(const QList<std::pair<QString, QString>> &slugAndToolNames)
{
    QStringList names;
    QSet<QString> taken;
    for (const auto &[slug, tool] : slugAndToolNames) {
        const QString full = u"mcp__"_s + slug + u"__"_s + tool;
        // Different tools can meet here: "a.b" and "a_b" under one slug both clean to the same
        // name. The first in the list keeps it, the later one gets a suffix.
        QString name = cleaned(full).left(kMaxToolNameLength);
        if (taken.contains(name)) {
            // The suffix follows from the full name, so a name stays the same
            // from one listing to the next.
            const QString hash = QString::fromLatin1(
                QCryptographicHash::hash(full.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
            // Nine characters make room for "_" and eight hash digits: 55 + 1 + 8 = 64.
            const QString base = name.left(kMaxToolNameLength - 9);
            name = base + u'_' + hash;
            // Reached when the hashed name is taken too, as when the same pair is listed twice.
            // The base is cut again to fit, since the suffix grows with the digits of n.
            for (int n = 2; taken.contains(name); ++n) {
                const QString suffix = u'_' + hash.left(4) + u'_' + QString::number(n);
                name = base.left(kMaxToolNameLength - suffix.size()) + suffix;
            }
        }
        taken.insert(name);
        names.append(name);
    }
    return names;
}

} // namespace pellox

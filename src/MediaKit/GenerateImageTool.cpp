/*
 * Turns a text prompt into images by asking up to two services in order of preference and stopping
 * at the first that delivers. Execution checks the arguments, builds one complete request per
 * configured key, then posts them one at a time. Each request carries the function that reads its
 * service's reply, so the loop treats both alike. The readers either return at least one image or
 * throw, and a throw is what moves the loop to the next service. Keys are stripped from error
 * texts and model notes before these reach the model.
 */
#include "MediaKit/GenerateImageTool.h"

#include "MediaKit/MediaOutput.h"
#include "ModelKit/ProviderHTTP.h"
#include "Support/Error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

using MediaOutput::failure;

// Must match the enum in the declaration's schema: the schema tells the model what to send, this
// list decides what is accepted.
const QStringList aspectRatios{u"1:1"_s, u"16:9"_s, u"9:16"_s, u"4:3"_s, u"3:4"_s};

// A reply's note from the image model, kept short: it only tells the model
// what the image model said beside the picture.
constexpr qsizetype maxNoteChars = 600;

// Gemini's REST replies use camel case; some proxies of it answer in snake case.
QJsonValue member(const QJsonObject &object, const QString &camel, const QString &snake)
{
    // The camel-case member wins whenever it is present, even as null. With neither spelling
    // present the result is undefined, which the callers' toObject() and toString() turn into an
    // empty value.
    return object.contains(camel) ? object.value(camel) : object.value(snake);
}

// One ready-to-send attempt: everything the request loop needs, so that it has no service-specific
// branches. The model name here serves the summary; the request itself carries it in the Gemini
// address or the OpenRouter body.
struct Service {
    QString label;
    QString model;
    QUrl endpoint;
    ProviderHTTP::Headers headers;
    QByteArray body;
    GenerateImageTool::Generated (*read)(const QByteArray &);
};

} // namespace

GenerateImageTool::Args GenerateImageTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.prompt = in.required<QString>(u"prompt");
    args.aspect_ratio = in.optional<QString>(u"aspect_ratio");
    return args;
}

GenerateImageTool::GenerateImageTool(QString geminiKey, QString openRouterKey, MediaEndpoints endpoints)
    : DeclaredTool(toolDeclaration())
    , m_geminiKey(std::move(geminiKey))
    , m_openRouterKey(std::move(openRouterKey))
    , m_endpoints(std::move(endpoints))
{
}

const ToolDeclaration &GenerateImageTool::toolDeclaration()
{
    // A function-local static is built on the first call, even with several threads calling, and
    // lives until the program ends, so the returned reference stays valid.
    static const ToolDeclaration declaration{
        u"generate_image"_s,
        u"Generate an image (illustration, photo-like scene, concept art, icon, diagram-style picture) from a "
        u"text description with an image-generation model. The image is shown to the user in the notebook; you "
        u"only get back a short note, so tell the user in words what you made — never paste image data. Write a "
        u"specific, visual `prompt`: subject, setting, style, composition, colours, lighting, and any text that "
        u"must appear in the image. For charts of data use run_code (plotly or matplotlib) instead."_s,
        SafetyClass::gated,
        uR"json({"type":"object","properties":{
  "prompt":{"type":"string","description":"What the image should show: subject, setting, style, composition, lighting, text to render"},
  "aspect_ratio":{"type":"string","enum":["1:1","16:9","9:16","4:3","3:4"],"description":"Shape of the image (default 1:1)"}
},"required":["prompt"]})json"_s,
    };
    return declaration;
}

QByteArray GenerateImageTool::geminiBody(const QString &prompt, const QString &aspectRatio)
{
    // The body names no model, because the endpoint's path already does. Text is requested beside
    // the image, and becomes the note.
    const QJsonObject body{
        {u"contents"_s, QJsonArray{QJsonObject{{u"role"_s, u"user"_s},
                                               {u"parts"_s, QJsonArray{QJsonObject{{u"text"_s, prompt}}}}}}},
        {u"generationConfig"_s,
         QJsonObject{{u"responseModalities"_s, QJsonArray{u"TEXT"_s, u"IMAGE"_s}},
                     {u"imageConfig"_s, QJsonObject{{u"aspectRatio"_s, aspectRatio}}}}},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

GenerateImageTool::Generated GenerateImageTool::readGeminiReply(const QByteArray &reply)
{
    const QJsonObject object = MediaOutput::replyObject(reply, u"the service"_s);
    Generated generated;
    QStringList notes;
    QString finishReason;
    for (const QJsonValue &candidate : object.value(u"candidates"_s).toArray()) {
        const QJsonObject content = candidate.toObject().value(u"content"_s).toObject();
        // Keeps the first non-empty reason among the candidates; it is used just for the error
        // text below.
        if (finishReason.isEmpty())
            finishReason = member(candidate.toObject(), u"finishReason"_s, u"finish_reason"_s).toString();
        for (const QJsonValue &partValue : content.value(u"parts"_s).toArray()) {
            const QJsonObject part = partValue.toObject();
            const QJsonObject inlineData = member(part, u"inlineData"_s, u"inline_data"_s).toObject();
            const QString data = inlineData.value(u"data"_s).toString();
            // A part with inline data counts as an image whatever else it holds. Text marked as a
            // thought is the model's reasoning and stays out of the note.
            if (!data.isEmpty())
                generated.images.append(QByteArray::fromBase64(data.toLatin1()));
            else if (part.value(u"text"_s).isString() && !part.value(u"thought"_s).toBool())
                notes.append(part.value(u"text"_s).toString().trimmed());
        }
    }
    generated.note = notes.join(u' ').trimmed().left(maxNoteChars);
    // One image is enough for success, so a block or an unusual finish reason is looked at only
    // when there is none.
    if (!generated.images.isEmpty())
        return generated;
    const QString blocked = member(member(object, u"promptFeedback"_s, u"prompt_feedback"_s).toObject(),
                                   u"blockReason"_s, u"block_reason"_s).toString();
    if (!blocked.isEmpty())
        throw Error(u"the prompt was blocked ("_s + blocked + u")"_s);
    // STOP is the ordinary ending and explains nothing, so it is left out. A finish reason of
    // SAFETY with the note "Sorry" gives "the model answered without an image (finish reason
    // SAFETY): Sorry".
    QString why = u"the model answered without an image"_s;
    if (!finishReason.isEmpty() && finishReason != u"STOP"_s)
        why += u" (finish reason "_s + finishReason + u")"_s;
    if (!generated.note.isEmpty())
        why += u": "_s + generated.note;
    throw Error(why);
}

QByteArray GenerateImageTool::openRouterBody(const QString &prompt, const QString &aspectRatio)
{
    // With streaming off the reply is a single JSON object, which the reader parses whole.
    const QJsonObject body{
        {u"model"_s, QString::fromLatin1(openRouterModel)},
        {u"messages"_s, QJsonArray{QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, prompt}}}},
        {u"modalities"_s, QJsonArray{u"image"_s, u"text"_s}},
        {u"image_config"_s, QJsonObject{{u"aspect_ratio"_s, aspectRatio}}},
        {u"stream"_s, false},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

GenerateImageTool::Generated GenerateImageTool::readOpenRouterReply(const QByteArray &reply)
{
    const QJsonObject object = MediaOutput::replyObject(reply, u"the service"_s);
    // OpenRouter can answer 200 with an error object when the upstream failed.
    const QString error = object.value(u"error"_s).toObject().value(u"message"_s).toString();
    if (!error.isEmpty())
        throw Error(error);
    // A missing or empty choices array is no special case: at(0) then gives an undefined value,
    // the chain ends in an empty object, and the check for images below throws.
    const QJsonObject message =
        object.value(u"choices"_s).toArray().at(0).toObject().value(u"message"_s).toObject();
    Generated generated;
    generated.note = message.value(u"content"_s).toString().trimmed().left(maxNoteChars);
    for (const QJsonValue &imageValue : message.value(u"images"_s).toArray()) {
        const QString url = imageValue.toObject().value(u"image_url"_s).toObject().value(u"url"_s).toString();
        // Only inline images: the data is in the reply, nothing else is fetched.
        const qsizetype comma = url.indexOf(u',');
        // The comma test must come before left(), which returns the whole string for -1. In
        // "data:image/png;base64,AAAA" the comma is at 21, the 21 characters before it end in
        // ";base64", and the data starts at 22.
        if (!url.startsWith(u"data:image/"_s) || comma < 0 || !url.left(comma).endsWith(u";base64"_s))
            continue;
        generated.images.append(QByteArray::fromBase64(QStringView(url).mid(comma + 1).toLatin1()));
    }
    if (generated.images.isEmpty())
        throw Error(generated.note.isEmpty() ? u"the model answered without an image"_s
                                             : u"the model answered without an image: "_s + generated.note);
    return generated;
}

QCoro::Task<ToolResult> GenerateImageTool::execute(QString argumentsJSON, ToolContext context)
{
    const Args args = decodeArgs<Args>(argumentsJSON);
    // Copies: the tool may be replaced while the request runs.
    const QStringList keys{m_geminiKey, m_openRouterKey};
    const QString prompt = args.prompt.trimmed();
    if (prompt.isEmpty())
        co_return failure(u"give a `prompt` describing the image to generate"_s);
    // An absent ratio becomes the default and then passes through the same check as a given one.
    const QString aspectRatio = args.aspect_ratio.value_or(QString::fromLatin1(defaultAspectRatio));
    if (!aspectRatios.contains(aspectRatio))
        co_return failure(u"aspect_ratio must be one of "_s + aspectRatios.join(u", "_s));

    // Built in full before the first co_await, so that the loop below reads no members of the
    // tool. The order of appending is the order of preference: OpenRouter is tried first only when
    // there is no Gemini key.
    QList<Service> services;
    if (!m_geminiKey.isEmpty())
        services.append({u"Gemini"_s, QString::fromLatin1(geminiModel),
                         m_endpoints.gemini.resolved(QUrl(u"/v1beta/models/"_s + QString::fromLatin1(geminiModel)
                                                          + u":generateContent"_s)),
                         {{u"x-goog-api-key"_s, m_geminiKey}}, geminiBody(prompt, aspectRatio), &readGeminiReply});
    if (!m_openRouterKey.isEmpty())
        services.append({u"OpenRouter"_s, QString::fromLatin1(openRouterModel),
                         m_endpoints.openRouter.resolved(QUrl(QString::fromLatin1(OpenRouterProvider::endpointPath))),
                         {{u"Authorization"_s, u"Bearer "_s + m_openRouterKey}}, openRouterBody(prompt, aspectRatio),
                         &readOpenRouterReply});
    if (services.isEmpty())
        co_return failure(u"image generation needs a Gemini or OpenRouter API key — none is set. Ask the user to add "
                          u"one in Settings → Models."_s);

    QStringList failures;
    for (const Service &service : services) {
        // Checked before each service, so that a cancel noticed between two attempts does not
        // start another request.
        context.cancel.throwIfCancelled();
        std::exception_ptr error;
        try {
            auto posting = ProviderHTTP::postJSON(service.endpoint, service.headers, service.body, context.cancel);
            const QByteArray reply = co_await std::move(posting);
            const Generated generated = service.read(reply);
            QList<Output> outputs;
            for (const QByteArray &bytes : generated.images)
                outputs.append(MediaOutput::image(bytes));
            QString summary = u"Generated "_s
                + (outputs.size() == 1 ? u"an image"_s : QString::number(outputs.size()) + u" images"_s) + u" with "_s
                + service.model + u" via "_s + service.label
                + u"; it is shown to the user. Describe it in words; never paste image data."_s;
            if (!generated.note.isEmpty())
                summary += u"\nImage model's note: "_s + MediaOutput::withoutKeys(generated.note, keys);
            co_return MediaOutput::rendered(summary, outputs);
        } catch (const CancelledError &) {
            // Cancelling is not a service failure: it must leave the loop instead of falling
            // through to the next service.
            throw;
        } catch (...) {
            // Everything else counts against this service alone, a blocked prompt or a reply
            // without an image included. The reasons are collected and reported together if no
            // service succeeds.
            error = std::current_exception();
        }
        failures.append(service.label + u": "_s + MediaOutput::withoutKeys(describeError(error), keys));
    }
    co_return failure(u"image generation failed — "_s + failures.join(u"; "_s));
}

} // namespace pellox

/*
 * Makes a short video through a long-running operation: submit the prompt, poll the named
 * operation until it yields an address, then download the file. The tool's entry point checks the
 * arguments and the key before any request and turns every error except cancellation into a
 * failure result. The static helpers build the submit body and read the replies, while the
 * coroutine between them owns the timing, the retries and the choice of where the key is sent.
 */
#include "MediaKit/GenerateVideoTool.h"

#include "MediaKit/MediaOutput.h"
#include "ModelKit/ProviderError.h"
#include "ModelKit/ProviderHTTP.h"
#include "ModelKit/TransportError.h"
#include "Support/Error.h"
#include "Support/Sleep.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

using MediaOutput::failure;

// Must match the enum in the declaration's schema; a ratio outside it is refused before anything
// is submitted.
const QStringList aspectRatios{u"16:9"_s, u"9:16"_s};

// Polls in a row that may fail for a passing reason before the video is given up.
constexpr int maxFailedPolls = 3;

// A failure worth another poll: the connection, a rate limit, the service busy.
bool isTransient(const std::exception_ptr &error)
{
    // An exception_ptr cannot be inspected directly, so it is thrown again and sorted by type. It
    // must not be null. Status 429 or 503 gives true; 400 or 404 gives false, as asking again
    // would not help.
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &) {
        return true;
    } catch (const ProviderError &providerError) {
        return providerError.kind() == ProviderError::Kind::http
            && (providerError.status() == 429 || providerError.status() >= 500);
    } catch (...) {
        return false;
    }
}

// Submit, poll until done or the deadline, download: the MP4 bytes.
QCoro::Task<QByteArray> makeVideo(GenerateVideoTool::Args args, QString key, MediaEndpoints endpoints,
                                  CancelToken cancel)
{
    // The parameters are taken by value, so they live in the coroutine's own frame across every
    // suspension.
    const ProviderHTTP::Headers keyHeader{{u"x-goog-api-key"_s, key}};
    const QUrl submit = endpoints.gemini.resolved(
        QUrl(u"/v1beta/models/"_s + QString::fromLatin1(GenerateVideoTool::model) + u":predictLongRunning"_s));
    auto submitting = ProviderHTTP::postJSON(submit, keyHeader, GenerateVideoTool::submitBody(args), cancel);
    const QByteArray submitted = co_await std::move(submitting);
    const QString operation = GenerateVideoTool::operationName(submitted);
    const QUrl poll = endpoints.gemini.resolved(QUrl(u"/v1beta/"_s + operation));

    // The clock starts once the operation has been accepted, so time spent submitting does not
    // count. A steady clock is unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + endpoints.videoDeadline;
    std::optional<QUrl> address;
    int failedPolls = 0;
    for (;;) {
        std::exception_ptr pollError;
        QByteArray state;
        try {
            auto polling = ProviderHTTP::get(poll, keyHeader, cancel);
            state = co_await std::move(polling);
        } catch (const CancelledError &) {
            throw;
        } catch (...) {
            // Kept for after the handler, because co_await is not allowed inside a catch block and
            // the retry path has to sleep.
            pollError = std::current_exception();
        }
        // Minutes of work are not thrown away for one busy or dropped poll.
        if (pollError) {
            // A lasting error ends the job at once. A passing one is tolerated twice in a row and
            // rethrown the third time; a successful poll in between resets the count.
            if (!isTransient(pollError) || ++failedPolls >= maxFailedPolls)
                std::rethrow_exception(pollError);
        } else {
            failedPolls = 0;
            // Read outside the try block, so an operation that reports its own failure ends the
            // job at once and is not taken for a failed poll.
            address = GenerateVideoTool::videoAddress(state);
            if (address)
                break;
        }
        // Gives up before a sleep that would end past the deadline. With a 10 s interval and a 60
        // s deadline, a poll that finishes at 51 s is the last, since 61 is over 60.
        if (std::chrono::steady_clock::now() + endpoints.pollInterval > deadline)
            throw Error(u"the video was not ready after "_s
                        + QString::number(std::chrono::duration_cast<std::chrono::seconds>(endpoints.videoDeadline).count())
                        + u" s (operation "_s + operation + u")"_s);
        co_await sleepFor(endpoints.pollInterval, cancel);
    }
    // The loop is left only by an exception or with an address set, so the dereference holds. A
    // relative address has no scheme and is refused here.
    if (address->scheme() != u"https"_s && address->scheme() != u"http"_s)
        throw Error(u"the video service gave an address that cannot be downloaded"_s);
    // The key goes only to the service it belongs to.
    const ProviderHTTP::Headers downloadHeaders =
        ProviderHTTP::sameOrigin(*address, endpoints.gemini) ? keyHeader : ProviderHTTP::Headers{};
    auto downloading = ProviderHTTP::get(*address, downloadHeaders, cancel, GenerateVideoTool::maxVideoBytes);
    co_return co_await std::move(downloading);
}

} // namespace

GenerateVideoTool::Args GenerateVideoTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.prompt = in.required<QString>(u"prompt");
    args.aspect_ratio = in.optional<QString>(u"aspect_ratio");
    args.negative_prompt = in.optional<QString>(u"negative_prompt");
    return args;
}

GenerateVideoTool::GenerateVideoTool(QString geminiKey, MediaEndpoints endpoints)
    : DeclaredTool(toolDeclaration())
    , m_geminiKey(std::move(geminiKey))
    , m_endpoints(std::move(endpoints))
{
}

const ToolDeclaration &GenerateVideoTool::toolDeclaration()
{
    static const ToolDeclaration declaration{
        u"generate_video"_s,
        u"Generate a short video clip (about 8 seconds, with sound) from a text description with Google's Veo "
        u"model. It takes one to several minutes, so use it only when the user wants a video. The clip is shown "
        u"to the user in the notebook; you only get back a short note — describe in words what you made, never "
        u"paste video data. Write a specific `prompt`: subject, action, setting, camera movement, visual style, "
        u"and sounds or dialogue."_s,
        SafetyClass::gated,
        uR"json({"type":"object","properties":{
  "prompt":{"type":"string","description":"What the clip should show: subject, action, setting, camera movement, style, sound"},
  "aspect_ratio":{"type":"string","enum":["16:9","9:16"],"description":"Landscape 16:9 (default) or portrait 9:16"},
  "negative_prompt":{"type":"string","description":"What the clip should not contain"}
},"required":["prompt"]})json"_s,
    };
    return declaration;
}

QByteArray GenerateVideoTool::submitBody(const Args &args)
{
    QJsonObject parameters{{u"aspectRatio"_s, args.aspect_ratio.value_or(u"16:9"_s)}};
    // A blank negative prompt is treated like an absent one, and the member is left out.
    if (args.negative_prompt && !args.negative_prompt->trimmed().isEmpty())
        parameters.insert(u"negativePrompt"_s, args.negative_prompt->trimmed());
    const QJsonObject body{
        {u"instances"_s, QJsonArray{QJsonObject{{u"prompt"_s, args.prompt.trimmed()}}}},
        {u"parameters"_s, parameters},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QString GenerateVideoTool::operationName(const QByteArray &reply)
{
    // The name becomes part of the poll address, so it is limited to segments such as
    // "models/x/operations/a1". A leading slash or a "?" does not match; "a..b" does, which is why
    // ".." is refused separately.
    static const QRegularExpression resourceName(u"^[A-Za-z0-9][A-Za-z0-9._-]*(/[A-Za-z0-9][A-Za-z0-9._-]*)*$"_s);
    const QString name = MediaOutput::replyObject(reply, u"the video service"_s).value(u"name"_s).toString();
    if (name.isEmpty() || !resourceName.match(name).hasMatch() || name.contains(u".."_s))
        throw Error(u"the video service did not name its operation"_s);
    return name;
}

std::optional<QUrl> GenerateVideoTool::videoAddress(const QByteArray &operation)
{
    const QJsonObject object = MediaOutput::replyObject(operation, u"the video service"_s);
    // A reply without "done" reads as false, meaning still running, and the caller polls again.
    if (!object.value(u"done"_s).toBool())
        return std::nullopt;
    const QJsonObject error = object.value(u"error"_s).toObject();
    if (!error.isEmpty())
        throw Error(u"video generation failed: "_s + error.value(u"message"_s).toString(u"(no message)"_s));
    const QJsonObject response = object.value(u"response"_s).toObject().value(u"generateVideoResponse"_s).toObject();
    // Any missing level yields an empty value, at(0) on an empty array included, so the outcome is
    // an empty string and the checks below find the reason.
    const QString uri = response.value(u"generatedSamples"_s)
                            .toArray()
                            .at(0)
                            .toObject()
                            .value(u"video"_s)
                            .toObject()
                            .value(u"uri"_s)
                            .toString();
    if (!uri.isEmpty())
        return QUrl(uri);
    QStringList reasons;
    for (const QJsonValue &reason : response.value(u"raiMediaFilteredReasons"_s).toArray())
        reasons.append(reason.toString());
    if (!reasons.isEmpty())
        throw Error(u"the video was withheld by the service's safety filter: "_s + reasons.join(u" "_s));
    throw Error(u"the video service finished without a video"_s);
}

QCoro::Task<ToolResult> GenerateVideoTool::execute(QString argumentsJSON, ToolContext context)
{
    // Not const, so that it can be moved into the coroutine below; the key is copied there
    // instead, because the error path still needs it to strip it from the message.
    Args args = decodeArgs<Args>(argumentsJSON);
    // Copies: the tool may be replaced while the video is made.
    const QString key = m_geminiKey;
    const MediaEndpoints endpoints = m_endpoints;
    if (args.prompt.trimmed().isEmpty())
        co_return failure(u"give a `prompt` describing the video to generate"_s);
    // An absent ratio passes, and the submit body fills in 16:9.
    if (args.aspect_ratio && !aspectRatios.contains(*args.aspect_ratio))
        co_return failure(u"aspect_ratio must be one of "_s + aspectRatios.join(u", "_s));
    if (key.isEmpty())
        co_return failure(u"video generation needs a Gemini API key — none is set. Ask the user to add one in "
                          u"Settings → Models."_s);

    QByteArray mp4;
    std::exception_ptr error;
    try {
        auto making = makeVideo(std::move(args), key, endpoints, context.cancel);
        mp4 = co_await std::move(making);
    } catch (const CancelledError &) {
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        co_return failure(u"video generation failed (Gemini): "_s + MediaOutput::withoutKeys(describeError(error), {key}));
    // An MP4 file opens with its "ftyp" box; anything else (an error page served
    // as 200) would only show as a broken player.
    if (mp4.mid(4, 4) != "ftyp")
        co_return failure(u"video generation failed (Gemini): the downloaded file is not an MP4 video"_s);
    // Decimal megabytes with one digit: 2,340,000 bytes reads as 2.3.
    const QString size = QString::number(double(mp4.size()) / 1e6, 'f', 1);
    co_return MediaOutput::rendered(u"Generated a video ("_s + size + u" MB) with "_s + QString::fromLatin1(model)
                                        + u" via Gemini; it is shown to the user. Describe it in words; never paste "
                                          u"video data."_s,
                                    {MediaOutput::video(mp4)});
}

} // namespace pellox

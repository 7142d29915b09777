/*
 * Answers questions about images by handing data URLs and one combined question to a callback. The
 * question is checked first, then the images come either from the given paths or, when there are
 * none, from the current request's attachments. Each path is opened, checked for size and type and
 * encoded in memory before the analysis starts. Refusals and analysis failures become error
 * results, while resolving and reading errors leave as exceptions.
 */
#include "ToolKit/AnalyzeImageTool.h"

#include "Support/Error.h"
#include "ToolKit/ImageMime.h"
#include "ToolKit/ModelTextBudget.h"
#include "ToolKit/ToolDeclarations.h"
#include "ToolKit/ToolError.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <variant>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

ToolResult failure(QString message)
{
    return ToolResult{.modelFacingText = std::move(message), .isError = true};
}

// One image file as a data URL, or the error result that refuses it. Failures
// to resolve or read the file are thrown.
std::variant<QString, ToolResult> loadImage(const QString &path, const ToolContext &context)
{
    // Read through the descriptor the containment check opened, never by the
    // path's text again: a link swapped in between cannot lead elsewhere.
    QFile file;
    // Declared outside the try block because the type check further down still needs it.
    QString location;
    try {
        const ToolContext::Placement placement = context.placeReadable(path);
        location = placement.location;
        FileDescriptor opened = ToolContext::openPlacedForReading(placement, path);
        if (!file.open(opened.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            throw mapFileError(file, path, u"reading"_s);
        // The QFile now closes the descriptor itself, so the wrapper must give it up or it would
        // be closed twice. Had the open failed, the wrapper would still own it.
        opened.release();
    } catch (const std::system_error &error) {
        throw mapFileError(error.code(), path, u"reading"_s);
    }
    // Opening a folder read-only succeeds on Linux, so it is told apart here, on the descriptor
    // already held.
    struct stat status {};
    if (::fstat(file.handle(), &status) == 0 && S_ISDIR(status.st_mode))
        throw mapFileError(std::make_error_code(std::errc::is_a_directory), path, u"reading"_s);
    // The size is known before reading: a huge file is refused without loading it.
    const qint64 size = file.size();
    // The limit is inclusive: a file of exactly 6000000 bytes passes.
    if (size > AnalyzeImageTool::maxImageBytes)
        return failure(path + u" is too large ("_s + QString::number(size / 1000000) + u" MB > "_s
                       + QString::number(AnalyzeImageTool::maxImageBytes / 1000000)
                       + u" MB) — downscale it first (e.g. with run_code + Pillow)."_s);
    // readAll returns whatever it got before a failure, so only the error state shows that the
    // data is incomplete.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw mapFileError(file, path, u"reading"_s);
    // Named by the file the path resolved to, not by the text the model gave.
    const std::optional<QString> mime = imageMime(bytes, QFileInfo(location).fileName());
    if (!mime)
        return failure(path + u" doesn't look like a supported image (png/jpeg/gif/webp)."_s);
    return u"data:"_s + *mime + u";base64,"_s + QString::fromLatin1(bytes.toBase64());
}

} // namespace

// Every field is optional here; execute merges the singular and plural forms and decides what is
// missing.
AnalyzeImageTool::Args AnalyzeImageTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.question = in.optional<QString>(u"question");
    args.path = in.optional<QString>(u"path");
    args.paths = in.optional<QStringList>(u"paths");
    args.questions = in.optional<QStringList>(u"questions");
    return args;
}

AnalyzeImageTool::AnalyzeImageTool(Analyze analyze, AttachedImages attachedImages)
    : DeclaredTool(ToolDeclarations::analyzeImage())
    , m_analyze(std::move(analyze))
    , m_attachedImages(std::move(attachedImages))
{
}

QCoro::Task<ToolResult> AnalyzeImageTool::execute(QString argumentsJSON, ToolContext context)
{
    const Args args = decodeArgs<Args>(argumentsJSON);
    // Copies: the tool may be replaced while the analysis runs.
    const Analyze analyze = m_analyze;
    const AttachedImages attachedImages = m_attachedImages;

    // A missing question contributes an empty first line, which the trim removes: only questions
    // ["Why?"] gives "Why?".
    const QString question =
        (QStringList{args.question.value_or(QString())} + args.questions.value_or(QStringList{})).join(u'\n').trimmed();
    if (question.isEmpty())
        co_return failure(u"pose at least one specific question about the image (what do you need to know?)"_s);

    // Empty entries and repeats go before the limit is applied, and the order stays: path "a.png"
    // with paths ["a.png", "b.png"] counts as two images.
    QStringList paths;
    for (const QString &path : QStringList{args.path.value_or(QString())} + args.paths.value_or(QStringList{})) {
        if (!path.isEmpty() && !paths.contains(path))
            paths.append(path);
    }
    if (paths.size() > maxImages)
        co_return failure(u"too many images ("_s + QString::number(paths.size()) + u") — analyze at most "_s
                          + QString::number(maxImages) + u" per call"_s);

    QStringList images;
    QStringList labels;
    if (paths.isEmpty()) {
        // Attachments are asked for only when no path was given; the two sources are never mixed.
        images = co_await attachedImages();
        if (images.isEmpty())
            co_return failure(u"no image to analyze — the current request has no attached images (attachments "
                              u"from earlier turns are no longer available). Pass `path` to an image file in the "
                              u"workspace, or ask the user to attach one."_s);
        labels = {QString::number(images.size()) + u" attached image(s)"_s};
    } else {
        for (const QString &path : paths) {
            auto loaded = loadImage(path, context);
            // The first refused file ends the call, and images loaded before it are dropped
            // without being analyzed.
            if (auto *refused = std::get_if<ToolResult>(&loaded))
                co_return std::move(*refused);
            images.append(std::get<QString>(std::move(loaded)));
            labels.append(path);
        }
    }

    QString answer;
    // Only the analysis is guarded. Its exception is kept and turned into an error result that
    // names the images, whereas one thrown while collecting them reaches the caller.
    std::exception_ptr error;
    try {
        answer = co_await analyze(images, question);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        co_return failure(u"image analysis failed ("_s + labels.join(u", "_s) + u"): "_s + describeError(error));
    // The answer is cut to its byte budget here, whatever length the callback returned.
    co_return ToolResult{.modelFacingText = ModelTextBudget::cap(answer, maxAnswerBytes)};
}

} // namespace pellox

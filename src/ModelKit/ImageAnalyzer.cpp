/*
 * Sends images and a question to a vision model and returns its description as text. analyze()
 * puts prompt() and the image URLs into one user message, has HelperReply read the answer, and
 * cleans the result. Failures leave as exceptions, so a caller that gets text has a non-empty
 * answer whose stream did not fail.
 */
#include "ModelKit/ImageAnalyzer.h"

#include "ModelKit/HelperReply.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/TextSanitizer.h"

using namespace Qt::StringLiterals;

namespace pellox::ImageAnalyzer {

// The question goes last, right after the closing heading of the fixed text, so everything above
// it is the same for equal image counts.
QString prompt(const QString &question, qsizetype imageCount)
{
    static const QString head = u"You are the visual-analysis engine — the EYES — for another AI agent that cannot "
                                u"see images itself. The agent supplied "_s;
    static const QString tail =
        u" and needs your description to keep working; your reply is the ONLY visual information it will ever "
        u"receive, so be exhaustive, precise, and factual. Report only what is actually visible; where something is "
        u"unreadable, cropped, or ambiguous, say so explicitly instead of guessing. When there are multiple images, "
        u"treat them in order and label each part of your answer (image 1, image 2, …).\n\n"
        u"FIRST answer the agent's question(s) below, directly and completely, one by one.\n\n"
        u"THEN add a `## Full description` section covering everything else notable:\n"
        u"- All legible text, transcribed VERBATIM (labels, headings, code, error messages, menus, captions) — exact "
        u"spelling, casing, numbers, and punctuation.\n"
        u"- What the image is (screenshot / photo / chart / diagram / document / UI) and its layout: the regions and "
        u"their arrangement, roughly top-left to bottom-right.\n"
        u"- Charts & tables: reconstruct the data — axes with units and ranges, series names, approximate values per "
        u"point/bar/cell, trends, and outliers.\n"
        u"- UI screenshots: each visible control with its label and state (selected, disabled, focused, checked), "
        u"plus any error, badge, or highlight.\n"
        u"- Diagrams: every node, and every connection/arrow as an explicit edge list.\n"
        u"- Colors, typography, and anything anomalous (overlap, truncation, misalignment, rendering glitches).\n\n"
        u"The agent's question(s):\n"_s;
    // A count of 1 gives "one image"; 3 gives "3 images".
    const QString count = imageCount == 1 ? u"one image"_s : QString::number(imageCount) + u" images"_s;
    return head + count + tail + question;
}

QCoro::Task<QString> analyze(QStringList images, QString question, std::shared_ptr<const ModelProvider> provider,
                             QString model, std::chrono::milliseconds timeout)
{
    ChatMessage message{ChatMessage::Role::user, prompt(question, images.size())};
    message.imageDataURLs = images;
    ModelRequest request;
    request.model = model;
    request.messages = {message};
    request.maxTokens = int(ModelCatalog::defaultRequestMaxTokens(model));
    // No character limit is passed, so only the end of the stream, a failure or the time-out stops
    // the reading.
    const HelperReply reply = co_await HelperReply::read(std::move(provider), std::move(request), timeout);
    // Tested before the text is used: a description cut off midway could look complete to an agent
    // that cannot see the images.
    if (reply.failed())
        std::rethrow_exception(reply.error);
    // Trimmed after stripping, so white space left around a removed image goes too and a reply
    // with nothing else counts as empty.
    const QString text = TextSanitizer::stripInlineImages(reply.text).trimmed();
    if (text.isEmpty())
        throw AnalyzerError::emptyAnswer();
    co_return text;
}

} // namespace pellox::ImageAnalyzer

/*
 * Builds the managed preferences block and places it in a document. composeBody() turns a profile
 * into bullets, optionally reworded by a model and checked by sanitize(); block() wraps the result
 * in the markers, and merge() later finds the old block by those same markers. An empty body gives
 * an empty block, which merge() takes as a request for removal.
 */
#include "AgentCore/PreferenceComposer.h"

#include "AgentCore/AgentText.h"
#include "AgentCore/HelperPrompt.h"
#include "Support/Text.h"

using namespace Qt::StringLiterals;

namespace pellox::PreferenceComposer {

namespace {

// Runs of three or more line feeds become one empty line; trimmed; one final line feed.
QString normalized(QString text)
{
    // One pass is not enough: four line feeds become three in the first and two in the second.
    while (text.contains(u"\n\n\n"_s))
        text.replace(u"\n\n\n"_s, u"\n\n"_s);
    return AgentText::trimmedWithLineBreaks(text) + u'\n';
}

} // namespace

const QString &rewriteInstruction()
{
    static const QString instruction =
        u"Rewrite the preference notes below as a short markdown bullet list of clear, imperative guidance for an AI "
        "coding assistant. Keep every point; do not add new points, headings, preamble, or commentary. Output only "
        "the bullet list."_s;
    return instruction;
}

QString bulletList(const QStringList &sentences)
{
    QStringList bullets;
    bullets.reserve(sentences.size());
    for (const QString &sentence : sentences)
        bullets.append(u"- "_s + sentence);
    return bullets.join(u'\n');
}

QString sanitize(const QString &reply)
{
    const QString cleaned = AgentText::trimmedWithLineBreaks(HelperPrompt::withoutFenceMarkers(reply, {u"markdown"}));
    const QString lower = cleaned.toLower();
    // The whole reply is searched, not just its opening, since a bullet list of preferences is
    // expected and the built-in list can take its place.
    for (const QString &refusal : {u"i can't"_s, u"i cannot"_s, u"i'm sorry"_s, u"as an ai"_s}) {
        if (lower.contains(refusal))
            return {};
    }
    QStringList lines = cleaned.split(u'\n');
    // Drops a lead-in such as "Here is the list:". Splitting gives at least one line even for
    // empty text, so first() is valid here.
    if (AgentText::trimmed(lines.first()).endsWith(u':'))
        lines.removeFirst();
    const QString body = AgentText::trimmedWithLineBreaks(lines.join(u'\n'));
    return Text::leftGraphemes(body, maxBodyChars);
}

QCoro::Task<QString> composeBody(PreferenceProfile profile, std::shared_ptr<const ModelProvider> provider,
                                 QString model, std::chrono::milliseconds timeout)
{
    const QStringList sentences = profile.guidanceLines();
    if (sentences.isEmpty())
        co_return QString();
    // This list is both the text the model is asked to reword and the result whenever rewording
    // fails.
    const QString fallback = bulletList(sentences);
    if (!provider)
        co_return fallback;
    const std::optional<QString> reply = co_await HelperPrompt::ask(
        std::move(provider), std::move(model), rewriteInstruction() + u"\n\n"_s + fallback, timeout);
    if (!reply)
        co_return fallback;
    const QString body = sanitize(*reply);
    co_return body.isEmpty() ? fallback : body;
}

QString block(const QString &body)
{
    const QString trimmedBody = AgentText::trimmedWithLineBreaks(body);
    if (trimmedBody.isEmpty())
        return {};
    return startMarker + u"\n## My preferences\n\n"_s + trimmedBody + u'\n' + endMarker;
}

QString merge(const QString &block, const QString &document)
{
    if (const qsizetype start = document.indexOf(startMarker); start >= 0) {
        // The end marker is sought only after the start marker, so a stray one earlier in the
        // document is not paired with it.
        const qsizetype end = document.indexOf(endMarker, start + startMarker.size());
        if (end >= 0) {
            QString replaced = document;
            // The length covers both markers: with start 10, end 100 and the 28-character end
            // marker, 118 characters are replaced.
            replaced.replace(start, end + endMarker.size() - start, block);
            return normalized(std::move(replaced));
        }
    }
    // Nothing to remove and nothing to add, so the document is returned without even normalizing
    // its line feeds.
    if (block.isEmpty())
        return document;
    if (AgentText::isBlank(document))
        return block + u'\n';
    return normalized(block + u"\n\n"_s + AgentText::trimmedWithLineBreaks(document));
}

} // namespace pellox::PreferenceComposer

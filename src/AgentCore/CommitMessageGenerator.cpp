/*
 * Turns a diff into a commit message or a pull-request text by asking a helper model and cleaning
 * up its reply. Both entry points take the same path: they return the fallback at once without a
 * provider or with a blank diff, otherwise build the prompt, await the reply and parse it. A
 * failed request travels on as an empty string, which ends in the fallback just as an unusable
 * reply does.
 */
#include "AgentCore/CommitMessageGenerator.h"

#include "AgentCore/AgentText.h"
#include "AgentCore/ContextCompactor.h"
#include "AgentCore/HelperPrompt.h"
#include "Support/Text.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Diffs up to this many UTF-16 units are cut on the calling thread; a longer
// one is cut on a pool thread so a large change never stalls the caller.
constexpr qsizetype inlineDiffUnits = 64 * 1024;

QCoro::Task<QString> prompt(QString instruction, QString stat, QString diff)
{
    if (diff.size() <= inlineDiffUnits)
        co_return instruction + CommitMessageGenerator::diffBlock(stat, diff);
    // The lambda takes both strings over by move, so the pool thread refers to nothing in this
    // coroutine's frame.
    const QFuture<QString> cut = QtConcurrent::run([stat = std::move(stat), diff = std::move(diff)] {
        return CommitMessageGenerator::diffBlock(stat, diff);
    });
    const QString block = co_await cut;
    co_return instruction + block;
}

// Outer whitespace is trimmed last, because removing reasoning or fence markers can leave blank
// lines at either end.
QString withoutReasoningAndFences(const QString &text)
{
    return AgentText::trimmedWithLineBreaks(
        HelperPrompt::withoutFenceMarkers(ContextCompactor::stripThinking(text), {u"markdown", u"text"}));
}

bool isBlankLine(const QString &line)
{
    return AgentText::trimmed(line).isEmpty();
}

// The text from the first case-insensitive `marker` on, or -1.
qsizetype find(const QString &text, const QString &marker, qsizetype from = 0)
{
    return text.indexOf(marker, from, Qt::CaseInsensitive);
}

} // namespace

const QString &CommitMessageGenerator::commitInstruction()
{
    static const QString instruction = uR"(You are a senior software engineer writing a git commit message for the changes below.

Follow the Conventional Commits style:
- One subject line in the imperative mood ("Add", "Fix", "Refactor"), at most 72 characters, with no trailing period.
- Only for a non-trivial change: an empty line, then 1 to 4 short bullet points ("- ...") naming the key changes.
- For a tiny change, the subject line alone; no body at all.

Describe what changed and why, grounded in the diff. Never invent changes the diff does not show.
Output only the commit message: no preamble, no explanation, no code fences or backticks.

)"_s;
    return instruction;
}

const QString &CommitMessageGenerator::pullRequestInstruction()
{
    static const QString instruction = uR"(You are a senior software engineer opening a GitHub pull request for the changes below.

Output exactly this format and nothing else:
TITLE: <a concise imperative title, at most 70 characters, no trailing period>
BODY:
<one short paragraph summarising the change>

## Changes
<2 to 6 bullet points of the notable changes>

## Testing
<only when tests appear in the diff: what they cover>

Ground everything in the diff; never invent changes it does not show. Put no code fences around the output.

)"_s;
    return instruction;
}

QString CommitMessageGenerator::diffBlock(const QString &stat, const QString &diff)
{
    // Only the diff counts against maxDiffChars; the stat is added whole, and its heading is left
    // out when it is blank.
    const QString cut = ContextCompactor::truncateMiddle(diff, maxDiffChars);
    const QString trimmedStat = AgentText::trimmedWithLineBreaks(stat);
    QString block;
    if (!trimmedStat.isEmpty())
        block = u"Files changed (git diff --stat):\n"_s + trimmedStat + u"\n\n"_s;
    return block + u"Diff:\n"_s + cut;
}

// Reads its settings through `this`, so both callers run it on a copy that lives in their own
// coroutine frame until the reply is in.
QCoro::Task<QString> CommitMessageGenerator::complete(QString promptText) const
{
    if (!provider)
        co_return QString();
    const std::optional<QString> reply = co_await HelperPrompt::ask(provider, model, std::move(promptText), timeout);
    co_return reply.value_or(QString());
}

bool CommitMessageGenerator::isRefusal(const QString &text)
{
    return HelperPrompt::opensWithRefusal(text);
}

QString CommitMessageGenerator::sanitizeCommit(const QString &text)
{
    QStringList lines = withoutReasoningAndFences(text).split(u'\n');
    // Splitting gives at least one element even for empty text, so first() is valid here.
    const QString first = AgentText::trimmed(lines.first());
    // A short line ending in a colon is taken for a label and dropped with the blank lines after
    // it. "Commit message:" has 15 characters and goes; "Here is the commit message:" has 27 and
    // stays, and so does "fix: typo", which does not end in a colon. A reply that is only a label
    // becomes empty and so leads to the fallback.
    if (first.endsWith(u':') && Text::graphemeCount(first) <= 24) {
        lines.removeFirst();
        while (!lines.isEmpty() && isBlankLine(lines.first()))
            lines.removeFirst();
    }
    const QString result = AgentText::trimmedWithLineBreaks(lines.join(u'\n'));
    // Tested after the label is gone, since the check looks at how the text opens.
    return isRefusal(result) ? QString() : result;
}

CommitMessageGenerator::PRText CommitMessageGenerator::parsePR(const QString &text, const PRText &fallback)
{
    const QString cleaned = withoutReasoningAndFences(text);
    if (isRefusal(cleaned))
        return fallback;
    QString title;
    QString body;
    const QString titleMarker = u"TITLE:"_s;
    const QString bodyMarker = u"BODY:"_s;
    // Anything before the first title marker is dropped, and the body marker is searched for only
    // after it. "Sure!\nTITLE: Add x\nBODY:\nText" gives the title "Add x" and the body "Text".
    // Without a title marker, the first non-blank line is the title and the lines after it are the
    // body.
    if (const qsizetype at = find(cleaned, titleMarker); at < 0) {
        QStringList lines = cleaned.split(u'\n');
        qsizetype first = 0;
        while (first < lines.size() && isBlankLine(lines[first]))
            ++first;
        if (first < lines.size()) {
            title = lines[first];
            body = lines.sliced(first + 1).join(u'\n');
        }
    } else {
        const QString rest = cleaned.sliced(at + titleMarker.size());
        if (const qsizetype bodyAt = find(rest, bodyMarker); bodyAt < 0) {
            title = rest;
        } else {
            title = rest.first(bodyAt);
            body = rest.sliced(bodyAt + bodyMarker.size());
        }
    }
    // The title has to be a single line, so line breaks left inside it after trimming become
    // spaces.
    title = AgentText::trimmedWithLineBreaks(title).replace(u'\n', u' ');
    body = AgentText::trimmedWithLineBreaks(body);
    // Each field falls back on its own: a reply with a title but no body keeps its title and takes
    // the fallback's body.
    return PRText{
        .title = title.isEmpty() ? fallback.title : title,
        .body = body.isEmpty() ? fallback.body : body,
    };
}

QCoro::Task<QString> CommitMessageGenerator::commitMessage(QString diff, QString stat, QString fallback) const
{
    if (!provider || AgentText::isBlank(diff))
        co_return fallback;
    // A copy: the generator may be gone before the reply comes.
    const CommitMessageGenerator self = *this;
    QString request = co_await prompt(commitInstruction(), std::move(stat), std::move(diff));
    const QString reply = co_await self.complete(std::move(request));
    const QString message = sanitizeCommit(reply);
    co_return message.isEmpty() ? fallback : message;
}

QCoro::Task<CommitMessageGenerator::PRText> CommitMessageGenerator::pullRequest(QString diff, QString stat,
                                                                                PRText fallback) const
{
    if (!provider || AgentText::isBlank(diff))
        co_return fallback;
    // Copied for the same reason as in commitMessage: `this` must not be used once the coroutine
    // has suspended.
    const CommitMessageGenerator self = *this;
    QString request = co_await prompt(pullRequestInstruction(), std::move(stat), std::move(diff));
    const QString reply = co_await self.complete(std::move(request));
    co_return parsePR(reply, fallback);
}

} // namespace pellox

/*
 * Shortens a conversation along two separate paths. The asynchronous one cuts the list at a user
 * message and turns everything before the cut into a single message, trying the helper model, then
 * the fallback model, then plain text built here. The trimming functions ask no model: they take
 * the list by value, rewrite contents in place and return it, so message indexes stay valid
 * throughout. Sizes are grapheme counts, which are remembered between calls along with folded tool
 * results. Both paths cut long texts with the same middle truncation, whose marker takes up part
 * of the limit.
 */
#include "AgentCore/ContextCompactor.h"

#include "AgentCore/AgentText.h"
#include "AgentCore/GraphemeCountCache.h"
#include "AgentCore/HelperPrompt.h"
#include "AgentCore/TextMemo.h"
#include "ModelKit/AppleIntelligence.h"
#include "ModelKit/FallbackChainProvider.h"
#include "ModelKit/Modality.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/ModelTier.h"
#include "Support/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Opens the message that stands for the older part. That message sits at index 0 and a split is at
// least 1, so if the list is compacted again the earlier summary is itself part of what gets
// summarised.
const auto summaryHeader = u"[Summary of earlier conversation]\n"_s;

QString roleWord(ChatMessage::Role role)
{
    return toString(role);
}

// One "role: content" entry per message, joined by line feeds. Tool calls are not written out, so
// the summarising model sees an assistant's text but not the arguments it passed to tools.
QString transcript(const QList<ChatMessage> &messages)
{
    QStringList lines;
    lines.reserve(messages.size());
    for (const ChatMessage &message : messages)
        lines.append(roleWord(message.role) + u": "_s + message.content);
    return lines.join(u'\n');
}

// The summary of `messages` by one provider, or none when it fails, times
// out or gives nothing usable.
QCoro::Task<std::optional<QString>> summarize(QList<ChatMessage> messages,
                                              std::shared_ptr<const ModelProvider> provider, QString model,
                                              std::chrono::milliseconds timeout)
{
    // The limit applies to the transcript alone; the instruction comes on top of it. Cutting in
    // the middle keeps both the opening request and the latest work.
    const QString prompt = ContextCompactor::summaryInstruction()
        + ContextCompactor::truncateMiddle(transcript(messages), ContextCompactor::maxTranscriptChars);
    const std::optional<QString> reply =
        co_await HelperPrompt::ask(std::move(provider), std::move(model), prompt, timeout);
    if (!reply)
        co_return std::nullopt;
    // A refusal or a reply made only of reasoning comes back empty here and is reported as none,
    // which lets the caller move on to its next source.
    const QString summary = ContextCompactor::sanitizeSummary(*reply);
    if (summary.isEmpty())
        co_return std::nullopt;
    co_return summary;
}

// A free coroutine that takes all its arguments by value, so its frame owns them across the
// awaits. Every early return hands the messages back as they came.
QCoro::Task<QList<ChatMessage>> compactWith(ContextCompactor compactor, QList<ChatMessage> messages,
                                            std::shared_ptr<const ModelProvider> fallback, QString fallbackModel)
{
    if (ContextCompactor::totalChars(messages) <= compactor.maxChars)
        co_return messages;
    const qsizetype n = messages.size();
    // Something must remain to summarise beyond the recent messages. With keepRecent = 6, a list
    // of 7 is returned as is and 8 is the shortest that can be split.
    if (compactor.keepRecent + 1 >= n)
        co_return messages;
    // The split walks back to a user message so that an assistant's tool calls and the results
    // after them stay on the same side. With 10 messages and keepRecent = 6 it starts at 4; if 4
    // is a tool result, 3 an assistant message and 2 a user message, it ends at 2 and 8 messages
    // stay verbatim. More than keepRecent may therefore be kept, never fewer.
    qsizetype split = std::max<qsizetype>(1, n - compactor.keepRecent);
    while (split >= 1 && messages[split].role != ChatMessage::Role::user)
        --split;
    // No user message was found at index 1 or later. A split at 0 would leave nothing to
    // summarise.
    if (split < 1)
        co_return messages;

    const QList<ChatMessage> older = messages.first(split);
    std::optional<QString> summary;
    if (compactor.helper)
        summary = co_await summarize(older, compactor.helper, compactor.helperModel, compactor.summaryTimeout);
    // Each attempt gets the whole summaryTimeout, so a helper and a fallback that both time out
    // are waited for one after the other: two minutes with the default of 60 seconds.
    if (!summary && fallback)
        summary = co_await summarize(older, fallback, fallbackModel, compactor.summaryTimeout);
    // The last resort needs no model, so from here on a summary exists and can be dereferenced.
    if (!summary)
        summary = ContextCompactor::deterministicSummary(older);

    QList<ChatMessage> result;
    // One summary plus the n − split messages kept: 9 for 10 messages split at 2.
    result.reserve(n - split + 1);
    result.append(ChatMessage{.role = ChatMessage::Role::user, .content = summaryHeader + *summary});
    result += messages.sliced(split);
    co_return result;
}

} // namespace

// A plain function that starts the coroutine, not a coroutine itself: a member coroutine's frame
// would hold only the `this` pointer, which could dangle after the first suspension.
QCoro::Task<QList<ChatMessage>> ContextCompactor::compact(QList<ChatMessage> messages,
                                                          std::shared_ptr<const ModelProvider> fallback,
                                                          QString fallbackModel) const
{
    // A copy of this value goes into the task: the compactor may be gone before it ends.
    return compactWith(*this, std::move(messages), std::move(fallback), std::move(fallbackModel));
}

// Picks at most one of the on-device and cloud models as the candidate, the on-device one winning,
// and then puts the system model before it if there is one. With none of the three the result has
// a null provider, which compact() reads as "no helper".
ContextCompactor::HelperChoice ContextCompactor::helperProvider(std::shared_ptr<const ModelProvider> mlx,
                                                                Backend backend, const QString &apiKey,
                                                                std::shared_ptr<const ModelProvider> appleIntelligence,
                                                                const ProviderFactory::Environment &environment)
{
    std::optional<HelperChoice> candidate;
    if (mlx) {
        candidate = HelperChoice{mlx, u"local"_s};
    } else if (!apiKey.isEmpty()) {
        const QString model = ModelCatalog::bestModel(backend, ModelTier::basic, {Modality::text}, true, false, 0, {});
        candidate = HelperChoice{
            ProviderFactory::makeCloud(model, backend, apiKey, ReasoningEffort::minimal, std::nullopt, environment),
            model};
    }
    const QString systemModel = AppleIntelligence::modelName.toString();
    if (appleIntelligence) {
        if (!candidate)
            return {std::move(appleIntelligence), systemModel};
        // Each rung carries its own model name, because the name returned beside the chain is the
        // system model's and would mean nothing to the second provider.
        auto chain = std::make_shared<FallbackChainProvider>(QList<FallbackChainProvider::Rung>{
            {std::move(appleIntelligence), systemModel},
            {candidate->provider, candidate->model},
        });
        return {std::move(chain), systemModel};
    }
    return candidate.value_or(HelperChoice{});
}

// Removes one block per pass until no opening tag of that kind is left. Each pass deletes at least
// the opening tag, so the loop ends even on unbalanced input.
QString ContextCompactor::stripThinking(const QString &text)
{
    QString result = text;
    for (const auto &[open, close] : {std::pair{u"<think>"_s, u"</think>"_s},
                                      std::pair{u"<thinking>"_s, u"</thinking>"_s}}) {
        while (true) {
            const qsizetype start = result.indexOf(open, 0, Qt::CaseInsensitive);
            if (start < 0)
                break;
            const qsizetype end = result.indexOf(close, start + open.size(), Qt::CaseInsensitive);
            // For "<think>a</think>B" the opening tag is at 0 and the closing one at 8, so 8 + 8 −
            // 0 = 16 units go and "B" remains. Without a closing tag everything from the opening
            // tag on is dropped.
            result.remove(start, end < 0 ? result.size() - start : end + close.size() - start);
        }
    }
    return AgentText::trimmedWithLineBreaks(result);
}

// The order matters: reasoning goes first, then the fences, so that the refusal test looks at the
// real start of the answer and not at a tag or a fence.
QString ContextCompactor::sanitizeSummary(const QString &text)
{
    const QString cleaned =
        AgentText::trimmedWithLineBreaks(HelperPrompt::withoutFenceMarkers(stripThinking(text), {u"markdown"}));
    if (HelperPrompt::opensWithRefusal(cleaned))
        return {};
    return cleaned;
}

// Receives only the older part of the conversation, so the message count in the note is the number
// of messages replaced, not the length of the whole history.
QString ContextCompactor::deterministicSummary(const QList<ChatMessage> &messages)
{
    QString intent = u"(unknown)"_s;
    for (const ChatMessage &message : messages) {
        if (message.role != ChatMessage::Role::user)
            continue;
        if (!message.content.isEmpty())
            intent = Text::leftGraphemes(message.content, 800);
        // Only the first user message is considered. If it is empty the intent stays "(unknown)";
        // later user messages are not tried.
        break;
    }
    return u"## User Intent\n"_s + intent + u"\n\n## Note\n["_s + QString::number(messages.size())
        + u" earlier messages could not be auto-summarized; older detail was omitted to fit the context window.]"_s;
}

const QString &ContextCompactor::summaryInstruction()
{
    static const QString instruction = uR"(Compress the earlier conversation below into a structured summary that keeps everything needed to continue the work seamlessly. Write it for the assistant's ability to keep working, not for a human reader.

Use exactly these sections, in this order; leave a section out only when it truly has no content:
## User Intent
The initial request in the user's own words, plus every later refinement or change of goal.
## Completed Work
Concrete actions already done: files created or edited (exact paths), commands run, tools called, outputs produced. Keep exact identifiers.
## Errors & Corrections
Problems met and how they were solved; approaches that failed, so they are not retried; user corrections and negative feedback quoted word for word. Never drop these.
## Active Work
The task in progress at the end of this part of the conversation and its precise state; quote the last thing being worked on.
## Pending Tasks
Requested work not yet started; mark each as explicit or implied.
## Key References
Exact file paths, identifiers, addresses, values, configuration and constraints discovered.

Rules:
- Keep exact file paths, error messages, user corrections, specific values and the precise state of unfinished work verbatim.
- Weight recent messages most; condense or drop older filler.
- Leave out pleasantries, acknowledgements and anything supplied separately (the system prompt, the tool list, the workspace listing).
- Be terse. No commentary before or after the sections.

Conversation to compress:

)"_s;
    return instruction;
}

// ---- Trimming ----

namespace {

// The tools whose calls matter for stale reads. "read_file" both makes results stale and has its
// own replaced; the others count only as changes to the path they name.
const QSet<QString> &supersedingTools()
{
    // Function-local static: built once, on first use, safely from any thread.
    static const QSet<QString> tools = {u"read_file"_s,   u"edit_file"_s,   u"multi_edit"_s,
                                        u"write_file"_s,  u"delete_file"_s, u"move_file"_s};
    return tools;
}

// read_file's own defaults: a read without an offset starts at line 1 and one
// without a limit returns up to 1000 lines.
constexpr qint64 readDefaultOffset = 1;
constexpr qint64 readDefaultLimit = 1000;

// Grapheme clusters, not UTF-16 units: an emoji joined from several code points counts as one.
// Never compare this with QString::size() except as an upper bound.
qsizetype chars(const QString &text)
{
    return GraphemeCountCache::count(text);
}

// A tool result's folded form (search hits or a JSON array) when that is
// shorter, remembered per text: the same results are trimmed again before
// every request.
TextMemo<std::optional<QString>> &foldMemo()
{
    static TextMemo<std::optional<QString>> memo;
    return memo;
}

// The search form is tried before the JSON form. The length test matters most for short arrays:
// "[1,2,3,4]" has 9 characters, but its folded form "[1, [… 2 elements omitted], 4]" has 30, so
// none is returned. That answer is remembered too, which spares parsing the text again.
std::optional<QString> foldNow(const QString &content)
{
    const qsizetype length = chars(content);
    if (auto dump = ContextCompactor::compressSearchDump(content); dump && chars(*dump) < length)
        return dump;
    if (auto array = ContextCompactor::compressJSONArray(content); array && chars(*array) < length)
        return array;
    return std::nullopt;
}

// The cuts below look for boundaries in a window of the text that doubles
// until it holds the characters asked for: a finder reads its whole text when
// it is set up, and a text of megabytes is cut to a few thousand characters.

// The first `count` characters, stepping over boundaries from the start only.
QString headChars(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    for (qsizetype window = count * 2 + 64;; window *= 2) {
        const bool whole = window >= text.size();
        const qsizetype length = whole ? text.size() : window;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), length);
        qsizetype position = 0;
        qsizetype found = 0;
        // The count is tested before the finder moves, so when enough characters are found
        // `position` holds the last boundary and not the −1 that marks the end.
        while (found < count && (position = finder.toNextBoundary()) >= 0)
            ++found;
        if (whole)
            return found < count ? text : text.first(position);
        // The window's end counts as a boundary only for being the end.
        if (found == count && position < length)
            return text.first(position);
    }
}

// The last `count` characters, stepping back from the end only. A window
// starts just after a line feed: the text always breaks there, and no
// boundary after it depends on what came before (pairs of flags, emoji
// sequences), so the window's boundaries are the whole text's.
QString tailChars(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    // The starting window assumes about two code units per character plus some slack; denser
    // clusters only cost another round with a doubled window.
    for (qsizetype window = count * 2 + 64;; window *= 2) {
        const qsizetype lineFeed = window >= text.size() ? -1 : text.lastIndexOf(u'\n', text.size() - window);
        const qsizetype start = lineFeed + 1;
        const qsizetype length = text.size() - start;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + start, length);
        finder.toEnd();
        qsizetype position = length;
        qsizetype found = 0;
        while (found < count && (position = finder.toPreviousBoundary()) >= 0)
            ++found;
        if (found == count)
            return text.sliced(start + position);
        if (start == 0)
            return text;
        // The window was stretched back to a line feed and may be far longer than asked for.
        // Doubling from its real length guarantees that the next round reaches further back
        // instead of scanning the same stretch again.
        window = std::max(window, length);
    }
}

// One offset or limit argument as a key part: the default when absent, the
// number when it is one, else its JSON text (so only the same text matches).
QString rangePart(const QJsonValue &value, qint64 fallback)
{
    // Filling in the default makes equal ranges share a key: a read without an offset and one with
    // offset 1 both give "1".
    if (value.isUndefined() || value.isNull())
        return QString::number(fallback);
    // 17 significant digits tell any two different doubles apart, while whole numbers such as 1000
    // still print like the default does.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    // QJsonDocument holds only an array or an object, hence the wrapping. The string "5" becomes
    // ["5"] and so does not match the number 5.
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

} // namespace

// Both stores have to go: folding measures its texts through the count cache, so clearing one
// alone would leave part of the work remembered.
void ContextCompactor::forgetRememberedTexts()
{
    GraphemeCountCache::clear();
    foldMemo().clear();
}

qint64 ContextCompactor::totalChars(const QList<ChatMessage> &messages)
{
    qint64 total = 0;
    for (const ChatMessage &message : messages)
        total += chars(message.content);
    return total;
}

// Works on the text alone, without looking at the file system or resolving links. "/a//b/../c"
// gives "/a/c", "../x" stays as it is because nothing precedes the "..", and an empty path gives
// ".". Paths from different calls can be compared only after this step.
QString ContextCompactor::normalizePath(const QString &path)
{
    const bool absolute = path.startsWith(u'/');
    QStringList stack;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (!stack.isEmpty() && stack.last() != u"..")
                stack.removeLast();
            else
                stack.append(part);
            continue;
        }
        stack.append(part);
    }
    const QString joined = stack.join(u'/');
    if (joined.isEmpty())
        return absolute ? u"/"_s : u"."_s;
    return absolute ? u'/' + joined : joined;
}

// The marker is paid for out of the limit. For 5000 characters and a limit of 1000 the marker
// takes 53, leaving 947: 662 from the head and 285 from the tail, 1000 in all.
QString ContextCompactor::truncateMiddle(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text; // no more characters than code units
    const qsizetype length = chars(text);
    if (limit >= length)
        return text;
    const QString marker = u"\n\n… ["_s + QString::number(length - limit) + u" chars elided to fit the context window] …\n\n"_s;
    // When the limit is smaller than the marker, room is 0 and the result is the marker alone,
    // which exceeds the limit. That is why the trimming functions compare lengths before they
    // accept a cut.
    const qsizetype room = std::max<qsizetype>(0, limit - marker.size());
    const qsizetype head = room * 7 / 10;
    return headChars(text, head) + marker + tailChars(text, room - head);
}

// Two passes: the first collects, from the assistant messages, what each call read or changed and
// where the latest such call stands; the second visits the tool results and stubs the reads that a
// later message has overtaken. The total is left unset, so a caller that needs it has to measure.
ContextCompactor::Trimmed ContextCompactor::evictSupersededReads(QList<ChatMessage> messages, qsizetype minElide)
{
    struct Call {
        bool isRead = false;
        QString path;
        QString range; // of a read: path, offset and limit
    };
    // Keyed by call id, the only link from a tool result back to the path and range it was asked
    // for.
    QHash<QString, Call> calls;
    QHash<QString, qsizetype> lastChange; // a path's latest edit, write, delete or move
    QHash<QString, qsizetype> lastRead;   // a range's latest read
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const ChatMessage &message = messages[i];
        if (message.role != ChatMessage::Role::assistant || !message.toolCalls)
            continue;
        for (const ToolCallRequest &call : *message.toolCalls) {
            if (!supersedingTools().contains(call.name))
                continue;
            const QJsonDocument arguments = QJsonDocument::fromJson(call.argumentsJSON.toUtf8());
            if (!arguments.isObject())
                continue;
            const QJsonObject object = arguments.object();
            const QJsonValue path = object.value(u"path"_s);
            // Calls with unreadable arguments or no usable path are not remembered, so their
            // results are left untouched.
            if (!path.isString() || path.toString().isEmpty())
                continue;
            Call remembered{.isRead = call.name == u"read_file", .path = normalizePath(path.toString()), .range = {}};
            if (remembered.isRead) {
                remembered.range = remembered.path + u'\n' + rangePart(object.value(u"offset"_s), readDefaultOffset)
                    + u'\n' + rangePart(object.value(u"limit"_s), readDefaultLimit);
                lastRead[remembered.range] = std::max(lastRead.value(remembered.range, 0), i);
            } else {
                lastChange[remembered.path] = std::max(lastChange.value(remembered.path, 0), i);
            }
            calls.insert(call.id, remembered);
        }
    }
    Trimmed result{std::move(messages), 0};
    if (calls.isEmpty())
        return result;
    for (qsizetype i = 0; i < result.messages.size(); ++i) {
        ChatMessage &message = result.messages[i];
        if (message.role != ChatMessage::Role::tool || !message.toolCallID)
            continue;
        const auto call = calls.constFind(*message.toolCallID);
        if (call == calls.constEnd() || !call->isRead || chars(message.content) <= minElide)
            continue;
        // Indexes are those of the calling assistant messages. A read called at 4 with its result
        // at 5 stays, since 4 ≤ 5; an edit of the path called at 8 makes it stale, since 8 > 5. A
        // read and an edit requested in the same message do not affect each other, as both calls
        // precede both results.
        if (lastChange.value(call->path, 0) <= i && lastRead.value(call->range, 0) <= i)
            continue;
        message.content = u"[stale read of "_s + call->path
            + u" evicted — a later read/edit superseded it; re-read if needed]"_s;
        ++result.count;
    }
    return result;
}

// Keeps each file's first and last hit and every line that is not a hit, and replaces the hits
// between them with a count. Thirty consecutive hits in one file become three lines: the first,
// "28 more matches", and the last.
std::optional<QString> ContextCompactor::compressSearchDump(const QString &text)
{
    const QStringList lines = text.split(u'\n');
    if (lines.size() < 21)
        return std::nullopt;
    // The path match is lazy, so it ends at the first ":digits:" in the line; "a:12:b:3:c" is a
    // hit in "a", whatever the matched text contains.
    static const QRegularExpression hit(u"^(.+?):(\\d+):(.*)$"_s);

    // Per line: the file of a hit, or none for a line kept as it is.
    QList<std::optional<QString>> fileOf(lines.size());
    QList<bool> kept(lines.size(), false);
    QStringList files; // in order of first appearance
    QHash<QString, QSet<QString>> distinct;
    bool duplicate = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = hit.match(lines[i]);
        if (!match.hasMatch())
            continue;
        const QString file = match.captured(1);
        auto seen = distinct.find(file);
        if (seen == distinct.end()) {
            files.append(file);
            seen = distinct.insert(file, {});
        }
        if (seen->contains(lines[i]))
            duplicate = true;
        else
            seen->insert(lines[i]);
        fileOf[i] = file;
    }
    // A file's first and last hit are kept anyway, so folding pays only where a line repeats or
    // some file has more than two distinct hits.
    const bool worthwhile = duplicate || std::any_of(distinct.cbegin(), distinct.cend(),
                                                     [](const QSet<QString> &hits) { return hits.size() > 2; });
    if (!worthwhile)
        return std::nullopt;
    QHash<QString, std::pair<qsizetype, qsizetype>> firstAndLast;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!fileOf[i])
            continue;
        auto found = firstAndLast.find(*fileOf[i]);
        if (found == firstAndLast.end())
            firstAndLast.insert(*fileOf[i], {i, i});
        else
            found->second = i;
    }
    // Iterating a QHash yields its values, here the pairs of line indexes. A file with a single
    // hit has the same index twice.
    for (const auto &[first, last] : std::as_const(firstAndLast)) {
        kept[first] = true;
        kept[last] = true;
    }

    QStringList output;
    qsizetype i = 0;
    while (i < lines.size()) {
        if (!fileOf[i] || kept[i]) {
            output.append(lines[i++]);
            continue;
        }
        const QString file = *fileOf[i];
        qsizetype run = 0;
        // A run ends at another file's hit, at a line that is no hit or at a kept line. One file
        // can thus get several markers, and output order follows the input.
        while (i < lines.size() && fileOf[i] == file && !kept[i]) {
            ++run;
            ++i;
        }
        output.append(u"[… "_s + QString::number(run) + u" more matches in "_s + file + u']');
    }
    const QString folded = output.join(u'\n');
    if (chars(folded) >= chars(text))
        return std::nullopt;
    return folded;
}

// The result is no longer valid JSON because of the marker, so a folded array fails the parse on a
// later trim and is not folded a second time.
std::optional<QString> ContextCompactor::compressJSONArray(const QString &text)
{
    const QString trimmed = AgentText::trimmedWithLineBreaks(text);
    if (!trimmed.startsWith(u'['))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    if (array.size() < 4)
        return std::nullopt;
    // Serialises any value, scalars included, by wrapping it in an array and then cutting off the
    // outer brackets.
    const auto compact = [](const QJsonValue &value) {
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(wrapped.sliced(1, wrapped.size() - 2));
    };
    return u'[' + compact(array.first()) + u", [… "_s + QString::number(array.size() - 2) + u" elements omitted], "_s
        + compact(array.last()) + u']';
}

// Three passes, from the least to the most information lost, each stopping as soon as the total
// fits. The total can still exceed the budget at the end, because messages of other roles and
// results at or below the size floors are not touched.
ContextCompactor::Trimmed ContextCompactor::trimToolResults(QList<ChatMessage> messages, qint64 budget,
                                                            int keepRecent, qsizetype minElide,
                                                            std::optional<qint64> knownTotal)
{
    Trimmed result{std::move(messages), 0};
    // A total passed in must equal totalChars() of these messages: from here on only differences
    // are added to it, so an error would persist to the returned total.
    qint64 total = knownTotal ? *knownTotal : totalChars(result.messages);
    result.total = total;
    if (budget <= 0 || total <= budget)
        return result;

    // Ascending indexes, hence oldest first. Replacing contents moves no message, so the list
    // serves all three passes.
    QList<qsizetype> tools;
    for (qsizetype i = 0; i < result.messages.size(); ++i) {
        if (result.messages[i].role == ChatMessage::Role::tool)
            tools.append(i);
    }
    // The single place where contents change, keeping the running total and the count in step with
    // them.
    const auto replace = [&](qsizetype index, qsizetype oldLength, QString content) {
        const qsizetype newLength = chars(content);
        result.messages[index].content = std::move(content);
        total += newLength - oldLength;
        ++result.count;
    };

    // Compression keeps the most information, so it goes first, oldest first.
    for (qsizetype index : std::as_const(tools)) {
        if (total <= budget)
            break;
        const QString &content = result.messages[index].content;
        const qsizetype length = chars(content);
        if (length <= minElide)
            continue;
        if (std::optional<QString> shorter = foldMemo().value(content, foldNow))
            replace(index, length, std::move(*shorter));
    }

    // Elision of all but the most recent results.
    if (keepRecent < tools.size()) {
        // The most recent keepRecent results are spared here. The length quoted in the stub is the
        // current one, so for a result folded in the pass before it is the folded length.
        for (qsizetype k = 0; k < tools.size() - keepRecent && total > budget; ++k) {
            const qsizetype index = tools[k];
            const qsizetype length = chars(result.messages[index].content);
            if (length > minElide)
                replace(index, length,
                        u"[earlier tool result elided to fit the context window — was "_s + QString::number(length)
                            + u" chars]"_s);
        }
    }

    // Truncation, longest first, the recent results included.
    if (total > budget) {
        // An even share of the budget per recent result, but not below minElide: a budget of 60000
        // with keepRecent = 6 gives 10000. The inner maximum avoids a division by zero.
        const qint64 cap = std::max<qint64>(minElide, budget / std::max(keepRecent, 1));
        QList<std::pair<qsizetype, qsizetype>> byLength; // (index, length)
        // Measured afresh, since the passes above may have changed these contents.
        for (qsizetype index : std::as_const(tools))
            byLength.append({index, chars(result.messages[index].content)});
        std::stable_sort(byLength.begin(), byLength.end(),
                         [](const auto &a, const auto &b) { return a.second > b.second; });
        for (const auto &[index, length] : std::as_const(byLength)) {
            if (total <= budget)
                break;
            if (length <= cap)
                continue;
            QString cut = truncateMiddle(result.messages[index].content, cap);
            if (chars(cut) < length)
                replace(index, length, std::move(cut));
        }
    }
    result.total = total;
    return result;
}

// Unlike the tool-result trimming this also cuts user and assistant messages. System messages
// count towards the total but are left whole, so the result may stay above the budget.
ContextCompactor::Trimmed ContextCompactor::hardTrim(QList<ChatMessage> messages, qint64 budget,
                                                     qsizetype minTruncate)
{
    Trimmed result{std::move(messages), 0};
    qint64 total = totalChars(result.messages);
    result.total = total;
    if (budget < 1 || budget >= total)
        return result;
    QList<std::pair<qsizetype, qsizetype>> byLength; // (index, length)
    for (qsizetype i = 0; i < result.messages.size(); ++i) {
        if (result.messages[i].role != ChatMessage::Role::system)
            byLength.append({i, chars(result.messages[i].content)});
    }
    // The stable sort keeps messages of equal length in conversation order, so the older one is
    // cut first.
    std::stable_sort(byLength.begin(), byLength.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    for (const auto &[index, length] : std::as_const(byLength)) {
        if (total <= budget)
            break;
        if (length <= minTruncate)
            continue;
        // What this message may keep if it alone absorbs the excess. With a total of 50000, a
        // budget of 40000 and a length of 30000, the others take 20000 and it is cut to 20000. If
        // minTruncate is larger, the remaining excess falls to the next longest message.
        const qint64 target = std::max<qint64>(minTruncate, budget - (total - length));
        if (target >= length)
            continue;
        QString cut = truncateMiddle(result.messages[index].content, target);
        const qsizetype cutLength = chars(cut);
        // A cut that saves nothing, because the marker outweighs what it removed, is discarded.
        if (cutLength >= length)
            continue;
        result.messages[index].content = std::move(cut);
        total += cutLength - length;
        ++result.count;
    }
    result.total = total;
    return result;
}

} // namespace pellox

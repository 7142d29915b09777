/*
 * Turns a list of rows into one prompt, sends it to a model and maps the reply back onto the rows.
 * judge and transform build their prompt and hand it to askPerRow, which sends it with complete
 * and reads the reply with parseNumberedLines; a second reply that fails to parse ends in a
 * BatchError. reduce calls complete directly, since its answer is one text with no rows to align.
 * The row numbers are the only link between input and output: numbered writes them from 1, and
 * parseNumberedLines puts the items in their order.
 */
#include "ModelKit/SemanticBatch.h"

#include "ModelKit/HelperReply.h"
#include "ModelKit/ModelCatalog.h"

#include <QMap>
#include <QRegularExpression>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::SemanticBatch {

namespace {

// Entries must be lower case with no punctuation or space at either end, because parseBool lowers
// and trims the answer before it looks here.
const QStringList &yesWords()
{
    static const QStringList words{u"yes"_s, u"y"_s, u"true"_s, u"1"_s, u"match"_s, u"matches"_s};
    return words;
}

const QStringList &noWords()
{
    static const QStringList words{u"no"_s, u"n"_s, u"false"_s, u"0"_s, u"no match"_s};
    return words;
}

// Any line break a reader could take for the end of a line.
const QRegularExpression &lineBreaks()
{
    // PCRE's \v: line feed, vertical tab, form feed, carriage return, NEL, U+2028, U+2029.
    static const QRegularExpression pattern(u"\\r\\n|\\v"_s);
    return pattern;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Only spaces and tabs go, at both ends. A text of nothing else gives an empty string, as start
// stops at end.
QString trimBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start).toString();
}

// The reply for a list of rows: parsed once, and once more after the stricter
// instruction when it missed rows.
QCoro::Task<QStringList> askPerRow(QString prompt, int rows, qint64 budget,
                                   std::shared_ptr<const ModelProvider> provider, QString model,
                                   std::chrono::milliseconds timeout)
{
    // An exception from complete, for a failed request or an empty reply, passes straight through:
    // only a reply that arrived but missed rows leads to the second request.
    const QString first = co_await complete(prompt, provider, model, budget, timeout);
    if (auto lines = parseNumberedLines(first, rows))
        co_return *lines;
    // The second request is a fresh one: it repeats the whole prompt with the suffix and does not
    // show the model its first reply.
    const QString second = co_await complete(prompt + retrySuffix(rows), provider, model, budget, timeout);
    if (auto lines = parseNumberedLines(second, rows))
        co_return *lines;
    throw BatchError::misaligned(rows);
}

} // namespace

BatchError BatchError::misaligned(int expected)
{
    return BatchError(u"the helper model's reply did not cover all "_s + QString::number(expected) + u" rows"_s,
                      expected);
}

BatchError BatchError::emptyReply()
{
    return BatchError(u"the helper model returned no output"_s, std::nullopt);
}

QString numbered(const QStringList &texts)
{
    QStringList lines;
    lines.reserve(texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QString text = texts[i];
        // The pattern tries \r\n before a single break, so a CRLF pair becomes one mark and not
        // two. A second row of "a", CRLF, "b" is written as 2. a\nb on one line.
        text.replace(lineBreaks(), u"\\n"_s);
        lines.append(QString::number(i + 1) + u". "_s + text);
    }
    return lines.join(u'\n');
}

// The example reply must stay in a form that parseNumberedLines reads, and the two words it asks
// for must stay in yesWords and noWords. Otherwise every obedient reply would be misread.
QString judgePrompt(const QStringList &rows, const QString &instruction)
{
    return u"You evaluate data rows one by one. For EACH numbered row below, decide whether it matches this "
           u"condition:\n\nCONDITION: "_s
        + instruction
        + u"\n\nReply with EXACTLY one line per row, numbered the same way, each line just \"yes\" or \"no\" — no "
          u"explanations, no extra lines. Example reply format:\n1. yes\n2. no\n\nRows:\n"_s
        + numbered(rows);
}

QString transformPrompt(const QStringList &rows, const QString &instruction)
{
    return u"You transform data rows one by one. For EACH numbered row below, apply this instruction and produce "
           u"one result:\n\nINSTRUCTION: "_s
        + instruction
        + u"\n\nReply with EXACTLY one line per row, numbered the same way: the row's result on a single line (no "
          u"explanations, no blank lines, never merge rows). Example reply format:\n1. first result\n2. second "
          u"result\n\nRows:\n"_s
        + numbered(rows);
}

// Here the numbers only keep the items apart for the model. The reply is asked for without
// numbering because reduce returns it unparsed.
QString reducePrompt(const QStringList &chunks, const QString &instruction)
{
    return u"Combine the numbered items below into ONE answer per this instruction (some items may themselves be "
           u"partial summaries of other items — merge them seamlessly):\n\nINSTRUCTION: "_s
        + instruction + u"\n\nReply with the combined answer only — no preamble, no numbering.\n\nItems:\n"_s
        + numbered(chunks);
}

QString retrySuffix(int expected)
{
    const QString n = QString::number(expected);
    return u"\n\nIMPORTANT: your reply MUST contain exactly "_s + n + u" numbered lines (1 through "_s + n
        + u"), one per row, and nothing else."_s;
}

// Lines that name no row are skipped rather than failing the reply, so a preamble or a code fence
// costs no retry. With 2 expected, "Sure:", "1) yes", "2. no" gives yes and no; "1. yes", "3. no"
// gives none, because 3 is out of range and only one item is left.
std::optional<QStringList> parseNumberedLines(const QString &reply, int expected)
{
    QMap<int, QString> items;
    for (QStringView rawLine : QStringView(reply).split(u'\n', Qt::SkipEmptyParts)) {
        // A reply with CRLF line ends reads like one with LF.
        if (rawLine.endsWith(u'\r'))
            rawLine.chop(1);
        const QString line = trimBlanks(rawLine);
        if (line.startsWith(u"```"_s))
            continue;
        qsizetype digits = 0;
        qint64 number = 0;
        bool usable = true;
        // The number stops growing once it is above expected, so a long run of digits cannot
        // overflow it, while the digits are still counted. With 12 expected, "1234." reads 1, 12,
        // 123 and then becomes unusable at the 4.
        while (digits < line.size() && line[digits].isDigit()) {
            const int value = line[digits].digitValue();
            // A number beyond every row count, or a digit without a decimal value, names no row.
            if (value < 0 || number > expected)
                usable = false;
            else
                number = number * 10 + value;
            ++digits;
        }
        // A line made of digits alone is dropped here, which also keeps line[digits] below within
        // the text.
        if (!usable || digits == 0 || digits == line.size() || number == 0 || number > expected)
            continue;
        const QChar separator = line[digits];
        if (separator != u'.' && separator != u')' && separator != u':' && separator != u'-')
            continue;
        const int k = int(number);
        // The first line for a number wins and a repeat is ignored. A line such as "2." with
        // nothing after it still covers row 2, with an empty result.
        if (!items.contains(k))
            items.insert(k, trimBlanks(QStringView(line).mid(digits + 1)));
    }
    // The keys are distinct and lie between 1 and expected, so a matching count proves that no row
    // is missing. QMap hands out its values by ascending key, so the item at position i belongs to
    // row i + 1 even when the reply was out of order.
    if (items.size() != expected)
        return std::nullopt;
    return items.values();
}

// What is left after trimming must be a listed word as a whole. "**Yes.**" becomes "yes" and is
// true, while "Yes, it does" keeps its inner text and gives none.
std::optional<bool> parseBool(const QString &answer)
{
    const QString lower = answer.toLower();
    qsizetype start = 0;
    qsizetype end = lower.size();
    const auto trimmable = [](QChar c) { return c.isPunct() || c.isSpace(); };
    while (start < end && trimmable(lower[start]))
        ++start;
    while (end > start && trimmable(lower[end - 1]))
        --end;
    const QString word = lower.mid(start, end - start);
    if (yesWords().contains(word))
        return true;
    if (noWords().contains(word))
        return false;
    return std::nullopt;
}

QString stripThinking(const QString &text)
{
    static const QString open = u"<think>"_s;
    static const QString close = u"</think>"_s;
    QString result = text;
    // Each pass removes at least one opening tag, so the loop ends. A reply cut off in the middle
    // of its reasoning keeps only the text before the tag, which complete may then find empty.
    for (;;) {
        const qsizetype start = result.indexOf(open, 0, Qt::CaseInsensitive);
        if (start < 0)
            return result;
        const qsizetype closeAt = result.indexOf(close, start + open.size(), Qt::CaseInsensitive);
        const qsizetype end = closeAt < 0 ? result.size() : closeAt + close.size();
        result.remove(start, end - start);
    }
}

// The parameters are taken by value so that they live in the coroutine and stay valid while it
// waits for the reply.
QCoro::Task<QString> complete(QString prompt, std::shared_ptr<const ModelProvider> provider, QString model,
                              qint64 maxTokens, std::chrono::milliseconds timeout)
{
    ModelRequest request;
    request.model = model;
    request.messages = {ChatMessage{ChatMessage::Role::user, prompt}};
    // The smaller value is chosen in 64 bits before the narrowing to int, so a large maxTokens is
    // first brought down to the model's limit.
    request.maxTokens = int(std::min(maxTokens, ModelCatalog::defaultRequestMaxTokens(model)));
    const HelperReply reply = co_await HelperReply::read(std::move(provider), std::move(request), timeout);
    // A failed request comes back inside the reply. Rethrowing the stored exception gives the
    // caller the original error instead of an empty-reply one.
    if (reply.failed())
        std::rethrow_exception(reply.error);
    const QString text = stripThinking(reply.text).trimmed();
    if (text.isEmpty())
        throw BatchError::emptyReply();
    co_return text;
}

// The token limit grows with the rows, 8 for each plus 64, so 10 rows ask for 144. complete may
// lower it to the model's own limit.
QCoro::Task<QList<bool>> judge(QStringList rows, QString instruction, std::shared_ptr<const ModelProvider> provider,
                               QString model, std::chrono::milliseconds timeout)
{
    if (rows.isEmpty())
        co_return QList<bool>{};
    const int n = int(rows.size());
    const QStringList lines =
        co_await askPerRow(judgePrompt(rows, instruction), n, 8 * qint64(n) + 64, provider, model, timeout);
    QList<bool> verdicts;
    verdicts.reserve(n);
    // The lines are in row order, so each verdict lands at its row's position. An unclear answer
    // is not asked for again, since the retry covers missing rows only.
    for (const QString &line : lines)
        verdicts.append(parseBool(line).value_or(false));
    co_return verdicts;
}

QCoro::Task<QStringList> transform(QStringList rows, QString instruction,
                                   std::shared_ptr<const ModelProvider> provider, QString model,
                                   std::chrono::milliseconds timeout)
{
    if (rows.isEmpty())
        co_return QStringList{};
    const int n = int(rows.size());
    // Results are free text, so the limit is wider than in judge: 128 for each row plus 256, or
    // 1536 for 10 rows. Widening n to 64 bits first keeps the product from overflowing an int.
    co_return co_await askPerRow(transformPrompt(rows, instruction), n, 128 * qint64(n) + 256, provider, model,
                                 timeout);
}

QCoro::Task<QString> reduce(QStringList chunks, QString instruction, std::shared_ptr<const ModelProvider> provider,
                            QString model, std::chrono::milliseconds timeout)
{
    // The limit is fixed and does not grow with the number of chunks. An empty list is not cut
    // short as in judge and transform: the request is still sent.
    co_return co_await complete(reducePrompt(chunks, instruction), provider, model, 2048, timeout);
}

} // namespace pellox::SemanticBatch

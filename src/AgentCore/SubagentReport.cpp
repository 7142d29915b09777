/*
 * Turns a model's own words into a SubagentReport, and moves reports to and from a strict JSON
 * form. On the lenient path, salvage strips a code fence, collects at most two candidate object
 * texts and gives them to parse in turn, which converts or drops odd field values instead of
 * failing on them. The strict path, toJson and fromJson, uses none of those helpers. Nothing is
 * kept between calls except constant word lists.
 */
#include "AgentCore/SubagentReport.h"

#include "AgentCore/AgentText.h"
#include "Support/RecordFields.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

constexpr const char *record = "SubagentReport";

// Accepts any scalar as text: 3.0 becomes "3", 0.1 becomes "0.10000000000000001", true becomes
// "1". Null, a missing key, an array or an object gives an empty string.
QString stringValue(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? u"1"_s : u"0"_s;
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The bound keeps the cast to qint64 in range; whole numbers from 1e15 up take the
        // 17-digit form below.
        if (number == std::floor(number) && std::abs(number) < 1e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', 17);
    }
    return {};
}

// A bare string counts as a list of one. Inside an array, empty strings, numbers, booleans, nulls
// and nested arrays are left out, and the rest keep their order.
QStringList stringList(const QJsonValue &value)
{
    if (value.isString()) {
        const QString text = value.toString();
        return text.isEmpty() ? QStringList() : QStringList{text};
    }
    if (!value.isArray())
        return {};
    QStringList list;
    for (const QJsonValue element : value.toArray()) {
        if (element.isString()) {
            if (!element.toString().isEmpty())
                list.append(element.toString());
        } else if (element.isObject()) {
            const QJsonObject object = element.toObject();
            QString text;
            // The first key with non-empty text wins, so {"text":"a","summary":"b"} gives "a". An
            // object with none of them is kept whole as compact JSON, so its content still reaches
            // the reader.
            for (const char *key : {"value", "text", "finding", "summary"}) {
                const QJsonValue candidate = object.value(QLatin1String(key));
                if (candidate.isString() && !candidate.toString().isEmpty()) {
                    text = candidate.toString();
                    break;
                }
            }
            if (text.isEmpty())
                text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
            list.append(text);
        }
    }
    return list;
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Acts only when the trimmed text opens with a fence; prose ahead of a fence is left for
// firstBalancedObject to skip. The whole first line goes, language tag included, and the cut is at
// the last fence, so backticks inside a JSON string survive when a closing fence follows.
QString strippingCodeFences(const QString &text)
{
    const QString trimmed = AgentText::trimmedWithLineBreaks(text);
    if (!trimmed.startsWith(u"```"))
        return text;
    QString rest = trimmed;
    if (const qsizetype newline = rest.indexOf(u'\n'); newline >= 0)
        rest = rest.sliced(newline + 1);
    if (const qsizetype fence = rest.lastIndexOf(u"```"); fence >= 0)
        rest = rest.first(fence);
    return rest;
}

// Returns the text from the first "{" to the brace that closes it, or none if it never closes.
// Braces inside strings don't count: {"a":"}"} is returned whole.
std::optional<QString> firstBalancedObject(const QString &text)
{
    const qsizetype start = text.indexOf(u'{');
    if (start < 0)
        return std::nullopt;
    int depth = 0;
    bool inString = false;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inString) {
            // Skips the escaped character too, so \" does not end the string.
            if (c == u'\\')
                ++i;
            else if (c == u'"')
                inString = false;
            continue;
        }
        if (c == u'"') {
            inString = true;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            if (--depth == 0)
                return text.sliced(start, i - start + 1);
        }
    }
    return std::nullopt;
}

QStringList jsonObjectCandidates(const QString &text)
{
    const QString s = AgentText::trimmedWithLineBreaks(text);
    QStringList candidates;
    if (s.startsWith(u'{'))
        candidates.append(s);
    // Helps when text follows the object: for {"a":1} done, the whole text fails to parse and
    // {"a":1} is tried next.
    if (const auto balanced = firstBalancedObject(s); balanced && *balanced != s)
        candidates.append(*balanced);
    return candidates;
}

} // namespace

QJsonObject SubagentReport::toJson() const
{
    return QJsonObject{
        {u"status"_s, toString(status)},
        {u"summary"_s, summary},
        {u"findings"_s, QJsonArray::fromStringList(findings)},
        {u"followups"_s, QJsonArray::fromStringList(followups)},
    };
}

SubagentReport SubagentReport::fromJson(const QJsonObject &object)
{
    return SubagentReport{
        .status = RecordFields::requiredCase<Status>(object, "status", record),
        .summary = RecordFields::requiredString(object, "summary", record),
        .findings = RecordFields::requiredStringList(object, "findings", record),
        .followups = RecordFields::requiredStringList(object, "followups", record),
    };
}

SubagentReport::Status SubagentReport::parseStatus(const std::optional<QString> &word)
{
    // Trims spaces and tabs and ignores case, so " Partial" followed by a tab reads as partial.
    QStringView text = word ? QStringView(*word) : QStringView();
    while (!text.isEmpty() && isSpaceOrTab(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isSpaceOrTab(text.back()))
        text.chop(1);
    const QString key = text.toString().toLower();
    static const QStringList partialWords = {u"partial"_s, u"incomplete"_s, u"partially"_s};
    static const QStringList failedWords = {u"failed"_s, u"fail"_s, u"error"_s};
    static const QStringList approvalWords = {u"needsapproval"_s, u"needs_approval"_s, u"needs-approval"_s,
                                              u"blocked"_s, u"approval"_s};
    if (partialWords.contains(key))
        return Status::partial;
    if (failedWords.contains(key))
        return Status::failed;
    if (approvalWords.contains(key))
        return Status::needsApproval;
    return Status::completed;
}

std::optional<SubagentReport> SubagentReport::parse(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue status = object.value(u"status"_s);
    SubagentReport report;
    report.status = parseStatus(status.isString() ? std::optional(status.toString()) : std::nullopt);
    report.summary = AgentText::trimmedWithLineBreaks(stringValue(object.value(u"summary"_s)));
    report.findings = stringList(object.value(u"findings"_s));
    // The alternative spelling is read only when "followups" is absent; a present but empty
    // "followups" still wins.
    report.followups = stringList(object.contains(u"followups"_s) ? object.value(u"followups"_s)
                                                                   : object.value(u"follow_ups"_s));
    return report;
}

std::optional<SubagentReport> SubagentReport::salvage(const QString &text)
{
    for (const QString &candidate : jsonObjectCandidates(strippingCodeFences(text))) {
        // parse accepts {} and calls it completed, so an object with neither summary nor findings
        // must be passed over here, or any stray braces would count as a finished report.
        if (auto report = parse(candidate); report && (!report->summary.isEmpty() || !report->findings.isEmpty()))
            return report;
    }
    return std::nullopt;
}

} // namespace pellox

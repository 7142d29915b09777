/*
 * Lays out a snapshot of a session as labelled plain-text lines. text() builds the whole report
 * from the Facts it is given, with kindCounts() tallying the rows by kind and bodyCharacters()
 * adding up their lengths through characters(). No state is kept between calls and the numbers are
 * written without regard to locale, so equal facts give equal text.
 */
#include "AppModel/Commands/CurrentSessionReport.h"

#include "Support/Ids.h"
#include "Support/Paths.h"
#include "Support/Text.h"

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace pellox::CurrentSessionReport {

namespace {

QString flag(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// A body's characters. Below U+0300 (where combining marks begin) every UTF-16
// unit is a cluster of its own, except a carriage return before a line feed;
// only texts with later characters need the boundary finder, which is far slower.
qint64 characters(const QString &body)
{
    qint64 count = 0;
    const QChar *unit = body.constData();
    const QChar *const end = unit + body.size();
    for (; unit != end; ++unit) {
        if (unit->unicode() >= 0x300)
            return Text::graphemeCount(body);
        // Counts a CR LF pair once, at its carriage return: "a\r\nb" gives 3. The test against the
        // start of the body keeps unit[-1] from reading before it.
        if (!(unit->unicode() == u'\n' && unit != body.constData() && unit[-1].unicode() == u'\r'))
            ++count;
    }
    return count;
}

QString kindCounts(const QList<TranscriptItem> &rows)
{
    constexpr auto kinds = rawValues(TranscriptItem::Kind{});
    // One counter per kind, indexed by the enum's numeric value, so the kinds must stay numbered
    // from 0 without gaps.
    std::array<qsizetype, kinds.size()> counts{};
    for (const TranscriptItem &row : rows)
        ++counts[size_t(row.kind)];
    // Kinds with no rows are left out. Counts of 2, 5, 0 and 2 in enum order list the second kind
    // first, then the first and the fourth.
    QList<std::pair<QString, qsizetype>> present;
    for (const auto &kind : kinds) {
        if (const qsizetype count = counts[size_t(kind.value)])
            present.append({kind.text.toString(), count});
    }
    // Equal counts keep the kinds' own order.
    std::stable_sort(present.begin(), present.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList parts;
    for (const auto &[name, count] : std::as_const(present))
        parts.append(name + u'=' + QString::number(count));
    return parts.join(u", "_s);
}

} // namespace

qint64 bodyCharacters(const QList<TranscriptItem> &rows)
{
    qint64 total = 0;
    for (const TranscriptItem &row : rows)
        total += characters(row.body);
    return total;
}

QString text(const Facts &facts)
{
    QString isolated = flag(facts.isIsolated);
    // The branch name is derived from the folder: a working folder ending in "/fix-1" gives "true
    // (branch pellox/fix-1)".
    if (facts.isIsolated)
        isolated += u" (branch pellox/"_s + Paths::lastPathComponent(facts.workingDir) + u')';
    const QStringList lines{
        u"pellox diagnostic — current session structure"_s,
        u"id:       "_s + Ids::uuidText(facts.sessionID),
        u"title:    \""_s + facts.title + u'"',
        u"model:    "_s + facts.model,
        u"tags:     "_s + facts.tags.join(u", "_s),
        u"home:     "_s + facts.homeDir,
        u"working:  "_s + facts.workingDir,
        u"isolated: "_s + isolated,
        QString(),
        u"transcript:      "_s + QString::number(facts.rows.size()) + u" items — "_s + kindCounts(facts.rows),
        u"transcript body: "_s + QString::number(bodyCharacters(facts.rows)) + u" chars"_s,
        u"history:         "_s + QString::number(facts.historyMessages) + u" messages"_s,
        u"notebook cells:  "_s + QString::number(facts.notebookCells),
        QString(),
        u"view state:"_s,
        u"  isRunning:        "_s + flag(facts.isRunning),
        u"  showFiles:        "_s + flag(facts.showFiles),
        u"  showArtifacts:    "_s + flag(facts.showArtifacts),
        u"  pendingApproval:  "_s + flag(facts.pendingApproval),
        u"  pendingQuestions: "_s + QString::number(facts.pendingQuestions),
        u"  activity:         "_s + facts.activity,
        u"  artifactCount:    "_s + QString::number(facts.artifactCount),
    };
    // join() puts line feeds only between lines, so the last one gets its own here.
    return lines.join(u'\n') + u'\n';
}

} // namespace pellox::CurrentSessionReport

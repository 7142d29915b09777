/*
 * Words the progress of a list of sub-agent lanes and packs the same lanes into a notebook cell's
 * metadata. The texts rest on countPhase, and cellMetadata stores the JSON that encodeLanes makes.
 */
#include "AppModel/Turn/SubagentCard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace pellox::SubagentCard {

using namespace Qt::StringLiterals;

namespace {

qsizetype countPhase(const QList<SubagentLane> &lanes, SubagentLane::Phase phase)
{
    return std::count_if(lanes.cbegin(), lanes.cend(), [phase](const SubagentLane &lane) { return lane.phase == phase; });
}

} // namespace

QString progressLine(const QList<SubagentLane> &lanes)
{
    // Whatever is not running counts as done, failed and partial lanes included: 5 lanes with 2
    // running read 3/5.
    const qsizetype done = lanes.size() - countPhase(lanes, SubagentLane::Phase::running);
    return QString::number(done) + u'/' + QString::number(lanes.size()) + u" sub-agent(s) done"_s;
}

QString tally(const QList<SubagentLane> &lanes)
{
    const qsizetype total = lanes.size();
    // With one lane completed, one failed and one partial this reads "3 sub-agents · 1 completed,
    // 1 failed".
    QString text = QString::number(total) + (total == 1 ? u" sub-agent"_s : u" sub-agents"_s) + u" \u00B7 "_s
                   + QString::number(countPhase(lanes, SubagentLane::Phase::completed)) + u" completed"_s;
    if (const qsizetype failed = countPhase(lanes, SubagentLane::Phase::failed); failed > 0)
        text += u", "_s + QString::number(failed) + u" failed"_s;
    return text;
}

std::optional<QString> encodeLanes(const QList<SubagentLane> &lanes)
{
    QJsonArray array;
    for (const SubagentLane &lane : lanes)
        array.append(lane.toJson());
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    if (bytes.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

JSONValue::Object cellMetadata(const JSONValue::Object &previous, const QList<SubagentLane> &lanes,
                               const QString &summary)
{
    // Starts empty, so keys of `previous` other than the collapse state are dropped. That state is
    // copied only when present, which keeps "never set" apart from a stored value.
    JSONValue::Object metadata;
    metadata.insert(summaryKey.toString(), JSONValue::string(summary));
    if (std::optional<QString> encoded = encodeLanes(lanes))
        metadata.insert(lanesKey.toString(), JSONValue::string(std::move(*encoded)));
    const QString collapsed = collapsedKey.toString();
    if (previous.contains(collapsed))
        metadata.insert(collapsed, previous.value(collapsed));
    return metadata;
}

} // namespace pellox::SubagentCard

#pragma once

#include "AppModel/Session/TranscriptItem.h"
#include "AppModel/Shell/ColorRole.h"

#include <QJsonValue>
#include <QList>
#include <QString>

// What the transcript draws for each item: the choice of row, the role style
// an item introduces itself with, the outputs a result row keeps, and the
// texts of the argument row and the code block.
namespace pellox::SessionPane {

// How one item is drawn.
enum class RowView {
    none,
    messageCard,
    collapsedSystemRow,
    expandedSystemRow,
    richOutputs,
    diffView,
    diffBody,
    contextStats,
    subagentsCard,
    usageStats,
};
// `streaming`: the item is the assistant reply being streamed.
RowView rowView(const TranscriptItem &item, bool streaming);

// The label, colour and symbol an item introduces itself with.
struct RoleStyle {
    QString name;
    ColorRole color = ColorRole::orange;
    QString symbol;
    bool operator==(const RoleStyle &) const = default;
};
RoleStyle roleStyle(const TranscriptItem &item);
// The badge's corner radius and symbol size for a side.
inline double badgeRadius(double size)
{
    return 0.3 * size;
}
inline double badgeSymbolSize(double size)
{
    return 0.52 * size;
}
inline constexpr double messageBadgeSize = 20;

// The outputs a result row shows as rich content, in order.
QList<Output> keptOutputs(const QList<Output> &outputs);
// The rich outputs' fixed height: taller with a chart.
double richOutputsHeight(const QList<Output> &kept);
inline constexpr double diffMaxHeight = 240;

// The label an assistant aside ends with.
inline constexpr QStringView asideNote = u"answered live — the run kept going";

// A code block's text: whole up to 12,000 characters, else the first 12,000
// and a truncation note.
inline constexpr qsizetype codeBlockLimit = 12000;
QString codeBlockText(const QString &text);

// One tool-call argument: its value beside the key, or as a block under it.
struct ArgRow {
    QString key;
    QString value;
    bool isBlock = false;
    bool operator==(const ArgRow &) const = default;
};
ArgRow argRow(const QString &key, const QJsonValue &value);

// The folded setup card's one line: a part per `meta` item, joined by " · ".
QString metaCardSummary(const QList<TranscriptItem> &items);
QString metaCardSummary(const QList<const TranscriptItem *> &items);
inline constexpr QStringView metaCardTitle = u"setup";
// The width the unfolded setup card gives each item's title.
inline constexpr double metaTitleWidth = 100;

} // namespace pellox::SessionPane

#pragma once

#include "AppModel/Session/TranscriptItem.h"

#include <QList>
#include <QString>
#include <QUuid>

// Which transcript items the scroller shows and how it folds them: a window
// of the last 40 items unless all are asked for, runs of meta items as one
// entry, and the key whose changes mean "new content at the end".
namespace pellox::TranscriptGroups {

inline constexpr qsizetype window = 40;

// One entry of the list: a single item, or a run of consecutive meta items.
// The items are the rows [first, first + count) of the transcript.
struct TranscriptGroup {
    QUuid id; // the first item's
    TranscriptItem::Kind kind = TranscriptItem::Kind::system;
    qsizetype first = 0;
    qsizetype count = 1;
    friend bool operator==(const TranscriptGroup &, const TranscriptGroup &) = default;
};

// The rows shown of `total`: all with `showAll`, else the last 40.
qsizetype windowStart(qsizetype total, bool showAll);
// How many items the window leaves out.
qsizetype hiddenCount(qsizetype total, bool showAll);
// "Show 1 earlier message", "Show 5 earlier messages".
QString showEarlierText(qsizetype hidden);

// `transcriptGroups`: the groups of items[from...], in order; a run cut by the
// window starts at `from`.
QList<TranscriptGroup> transcriptGroups(const QList<TranscriptItem> &items, qsizetype from = 0);

// `scrollKey(for:)`: changes when an item is added or the last one grows
// (text, outputs, steps, sub-agent progress). 0 for an empty transcript.
qint64 scrollKey(const QList<TranscriptItem> &items);

// No item of kind user (an empty transcript is fresh).
bool isFresh(const QList<TranscriptItem> &items);

} // namespace pellox::TranscriptGroups

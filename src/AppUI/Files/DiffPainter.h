#pragma once

#include "AppModel/Shell/ColorScheme.h"
#include "ToolKit/ChangePreview.h"
#include "ToolKit/LineDiff.h"

#include <QFont>
#include <QRect>

class QPainter;

// How a file change is drawn: the box, its header, the rows of the compact
// diff and the loading bars. The diff view's widget and the delegates that
// paint a change without a widget of their own both draw through these, so
// both look the same.
namespace pellox::DiffPainter {

// The fonts, metrics and sizes of one drawing (taken once per paint or layout).
struct Metrics {
    QFont caption;      // header texts
    QFont captionBold;  // the kind's word
    QFont mono;         // path and line rows
    QFont monoSmall;    // gap rows
    int headerHeight = 0;
    int lineHeight = 0;  // an unwrapped line row
    int gapHeight = 0;

    static Metrics current();
};

// Left of a line row's text: padding, two number columns, the sign, spacings.
int textLeft();
// The height of a row `width` wide; long lines wrap.
int rowHeight(const Metrics &m, const LineDiff::DisplayRow &row, int width);
// The height of the rows area: all rows when they are shorter than
// `maxHeight`, else `maxHeight` (the list scrolls); 0 for no rows.
int rowsHeight(const Metrics &m, const LineDiff::CachedDiff &diff, int width, int maxHeight);
// The height of the loading bars, at most `maxHeight`.
int placeholderHeight(int maxHeight);

// The rounded box filling `rect`.
void paintBox(QPainter &painter, const QRectF &rect, ColorScheme scheme);
// The header row in `rect` (its height is Metrics::headerHeight), with the
// divider under it; counts only when a diff exists.
void paintHeader(QPainter &painter, const QRect &rect, const Metrics &m, const ChangePreview &preview,
                 const LineDiff::CachedDiff *diff, ColorScheme scheme);
// One row in `rect`; `selected` tints it as a selection.
void paintRow(QPainter &painter, const QRect &rect, const Metrics &m, const LineDiff::DisplayRow &row,
              ColorScheme scheme, bool selected = false);
// The four loading bars at the top of `rect`.
void paintPlaceholder(QPainter &painter, const QRect &rect, ColorScheme scheme);

} // namespace pellox::DiffPainter

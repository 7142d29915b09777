#pragma once

#include "AppModel/Session/ContextStats.h"
#include "AppModel/Session/UsageStats.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QUrl>
#include <optional>

class QPainter;
class QWidget;

namespace pellox {

// The context and usage cards, painted into their transcript rows by the row
// delegate (no widget per row). Each draws at `rect`'s top in its width and
// returns the height used; without a painter it only measures.
namespace ContextStatsView {
int paint(QPainter *painter, const QRect &rect, const ContextStats &stats, const QWidget *widget);
// The help text of what lies under `point`, if any.
std::optional<QString> helpAt(const QRect &rect, const ContextStats &stats, const QPoint &point, const QWidget *widget);
} // namespace ContextStatsView

namespace UsageStatsView {
int paint(QPainter *painter, const QRect &rect, const UsageStats &stats, const QWidget *widget);
// The link under `point`: only web addresses are links.
std::optional<QUrl> linkAt(const QRect &rect, const UsageStats &stats, const QPoint &point, const QWidget *widget);
// Every link of the card in reading order, with where it lies.
QList<std::pair<QRect, QUrl>> links(const QRect &rect, const UsageStats &stats, const QWidget *widget);
std::optional<QString> helpAt(const QRect &rect, const UsageStats &stats, const QPoint &point, const QWidget *widget);
} // namespace UsageStatsView

} // namespace pellox

#pragma once

#include "AgentCore/SubagentLane.h"

#include <QList>
#include <QRect>
#include <QSet>
#include <QString>
#include <optional>

class QPainter;
class QWidget;

namespace pellox {

// The card of one sub-agent dispatch, painted into its transcript row (and,
// embedded, into a notebook cell): a header with the count done, one row per
// lane with its status, name, model, calls and detail line, and for an
// expanded running lane its last trace entries. `expanded` is the card
// instance's set of lane ids, kept by its host.
namespace SubagentsCardView {
int paint(QPainter *painter, const QRect &rect, const QList<SubagentLane> &runs, bool embedded,
          const QSet<QString> &expanded, const QWidget *widget);
// The running lane whose row lies under `point` (a tap toggles its trace).
std::optional<QString> laneAt(const QRect &rect, const QList<SubagentLane> &runs, bool embedded,
                              const QSet<QString> &expanded, const QPoint &point, const QWidget *widget);
} // namespace SubagentsCardView

} // namespace pellox

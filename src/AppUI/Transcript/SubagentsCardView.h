#pragma once

#include "AgentCore/SubagentLane.h"

#include <QElapsedTimer>
#include <QHash>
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

// The moving parts of the cards that one host paints: the spinners turn, and
// a running lane's detail line slides (easing out over 0.3 s) whenever the
// part of its text that does not fit changes, so that its newest end stays in
// view. The host repaints its running cards while `moving()` holds.
class Motion
{
public:
    Motion();
    // The spinners' turn now, in degrees; 0 while animations are off.
    qreal spinnerAngle() const;
    // How far the detail line of lane `key` is shifted left now, on its way
    // to `target`. A lane seen for the first time starts at its target.
    qreal shift(const QString &key, qreal target);
    // Whether a detail line is still sliding.
    bool sliding() const;

    static constexpr int slideMs = 300;

private:
    struct Slide {
        qreal from = 0;
        qreal to = 0;
        qint64 start = 0;
    };
    qreal at(const Slide &slide, qint64 now) const;
    QElapsedTimer m_clock;
    QHash<QString, Slide> m_slides;
};

// Paints the card (nothing is drawn without a painter) and returns its
// height. With `motion`, the spinners turn and the detail lines slide, each
// lane known by `card` and its id; without, they are drawn still, a long
// detail line shifted to show its end.
int paint(QPainter *painter, const QRect &rect, const QList<SubagentLane> &runs, bool embedded,
          const QSet<QString> &expanded, const QWidget *widget, Motion *motion = nullptr, const QString &card = {});
// Where the row of lane `id` lies.
std::optional<QRect> laneRect(const QRect &rect, const QList<SubagentLane> &runs, bool embedded,
                              const QSet<QString> &expanded, const QString &id, const QWidget *widget);
// The running lane whose row lies under `point` (a tap toggles its trace).
std::optional<QString> laneAt(const QRect &rect, const QList<SubagentLane> &runs, bool embedded,
                              const QSet<QString> &expanded, const QPoint &point, const QWidget *widget);
// The running lanes (those a tap toggles) in reading order, with where their rows lie.
QList<std::pair<QString, QRect>> runningLanes(const QRect &rect, const QList<SubagentLane> &runs, bool embedded,
                                              const QSet<QString> &expanded, const QWidget *widget);
} // namespace SubagentsCardView

} // namespace pellox

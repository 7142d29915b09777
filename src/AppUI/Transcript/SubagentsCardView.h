#pragma once

#include "AgentCore/SubagentLane.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QRect>
#include <QSet>
#include <QString>
#include <functional>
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

// The moving parts of the cards that one host paints, on one clock: the
// spinners turn; a running lane's detail line slides (easing out over 0.3 s)
// whenever the part of its text that does not fit changes, so that its
// newest end stays in view; a change of the count done eases in and out over
// 0.25 s (the counter's digits roll, the title, spinner and border change
// over); a lane's trace list opens and closes over 0.2 s, fading and moving
// in from its top edge. The host repaints its cards while `moving` holds and
// measures a card's height again while `resizing` holds. With animations off
// every change shows its end at once.
class Motion
{
public:
    // `rowsGrow`: whether the host measures a card's height again while a
    // trace list opens or closes; without, the list takes its room at once.
    explicit Motion(bool rowsGrow = true);
    // The spinners' turn now, in degrees; 0 while animations are off.
    qreal spinnerAngle() const;
    // How far the detail line of lane `key` is shifted left now, on its way
    // to `target`. A lane seen for the first time starts at its target.
    qreal shift(const QString &key, qreal target);
    // Whether a detail line is still sliding.
    bool sliding() const;

    // The count done of `card` and its number of lanes, on their way from
    // what they were: `progress` runs from 0 to 1 (eased) over the change.
    // A card seen for the first time starts settled.
    struct Count {
        qsizetype fromDone = 0;
        qsizetype fromLanes = 0;
        qsizetype done = 0;
        qsizetype lanes = 0;
        qreal progress = 1;
        bool wasRunning() const { return fromDone < fromLanes; }
        bool running() const { return done < lanes; }
    };
    Count count(const QString &card, qsizetype done, qsizetype lanes);
    // How far the trace list of lane `key` is open: 0 folded, 1 open, eased in
    // between. A lane seen for the first time starts where it is.
    qreal expansion(const QString &key, bool expanded);
    // Puts `key` where `expanded` has it at once (a change the user cannot see).
    void settle(const QString &key, bool expanded);
    bool rowsGrow() const { return m_rowsGrow; }

    // Whether anything of `card` (lane keys begin with the card and "/")
    // still moves; whether its height does.
    bool moving(const QString &card) const;
    bool resizing(const QString &card) const;
    // Runs when a change starts to move, so that the host repaints even a
    // card it would not tick otherwise (one whose lanes have all finished).
    std::function<void()> started;

    // A test holds the clock still (`pauseClock`), moves it on by hand
    // (`stepClock`) to look at a change midway, and lets it run on from there.
    void pauseClock();
    void stepClock(qint64 ms);
    void resumeClock();
    qint64 clockNow() const { return m_paused ? *m_paused : m_clock.elapsed() + m_offset; }

    static constexpr int slideMs = 300;
    static constexpr int countMs = 250;
    static constexpr int expandMs = 200;

private:
    struct Slide {
        qreal from = 0;
        qreal to = 0;
        qint64 start = 0;
    };
    struct Counting {
        Count count;
        qint64 start = 0;
    };
    qreal at(const Slide &slide, qint64 now) const;
    qreal openAt(const Slide &slide, qint64 now) const;
    qreal countAt(const Counting &counting, qint64 now) const;
    void start();
    QElapsedTimer m_clock;
    std::optional<qint64> m_paused;
    qint64 m_offset = 0;
    QHash<QString, Slide> m_slides;
    QHash<QString, Slide> m_expansions;
    QHash<QString, Counting> m_counts;
    bool m_rowsGrow = true;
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

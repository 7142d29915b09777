/*
 * Lays out and paints a card of subagent lanes, animates it, and finds lanes by position or id.
 * One routine, layout(), both measures and draws: without a painter it only advances its y
 * position, so heights and lane rectangles come from the same steps as the picture. paint()
 * measures first, because the card's background needs the height before the contents go on top.
 * Motion remembers, per card and per "card/lane" key, what was last shown, and eases towards each
 * new value as layout() asks for it. The lane lookups pass no Motion, so they answer for the
 * settled layout, not for one partway through opening or closing.
 */
#include "AppUI/Transcript/SubagentsCardView.h"

#include "AppModel/Transcript/SubagentsCardTexts.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <algorithm>
#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

using Kit::TextStyle;
namespace Texts = SubagentsCardTexts;

// Takes the system's fixed-pitch family but the point size of the given style, so that monospaced
// text sits beside ordinary text of that style at the same nominal size.
QFont mono(TextStyle style)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(Kit::font(style).pointSizeF());
    return font;
}

// Returns the height the text needs under `flags`, whether or not it paints; a null painter makes
// this a pure measurement. The height may be more than that of `r`, so callers that limit the
// number of lines clamp it themselves. The painter keeps the font and pen set here.
int drawText(QPainter *p, const QRect &r, const QString &s, const QFont &font, const QColor &color, int flags)
{
    const QRect bounds = QFontMetrics(font).boundingRect(r, flags, s);
    if (p) {
        p->setFont(font);
        p->setPen(color);
        p->drawText(r, flags, s);
    }
    return bounds.height();
}

// One line of a running lane's detail: shifted left by how much of it does
// not fit, so that its newest end shows at the trailing edge, clipped to the line.
void slidingLine(QPainter *p, const QRect &r, const QString &text, const QFont &font, const QColor &color,
                 SubagentsCardView::Motion *motion, const QString &key)
{
    // Leaving before the motion is asked means that a measuring pass neither records nor starts a
    // slide; only painting does.
    if (!p)
        return;
    const QFontMetricsF metrics(font);
    // A text 260 wide in a line of 200 gives a target of 60, so drawing starts 60 to the left and
    // the last 200 show. A text that fits gives 0 and stays at the leading edge.
    const qreal target = std::max<qreal>(0, metrics.horizontalAdvance(text) - r.width());
    const qreal shift = motion ? motion->shift(key, target) : target;
    p->save();
    p->setClipRect(r, Qt::IntersectClip);
    p->setFont(font);
    p->setPen(color);
    // Drawing at a point takes the baseline, not the top, hence the ascent added to the vertically
    // centred top of the line.
    p->drawText(QPointF(r.left() - shift, r.top() + (r.height() - metrics.height()) / 2 + metrics.ascent()), text);
    p->restore();
}

// A small ring with a quarter arc, turned by `angle` degrees.
void spinner(QPainter *p, const QRectF &r, const QColor &color, qreal angle, qreal opacity = 1)
{
    if (!p || opacity <= 0)
        return;
    p->save();
    // Multiplied into the present opacity rather than replacing it, so a spinner inside something
    // already fading fades along with it.
    p->setOpacity(p->opacity() * opacity);
    p->setRenderHint(QPainter::Antialiasing);
    QColor faint = color;
    faint.setAlphaF(0.25);
    p->setPen(QPen(faint, 1.5));
    p->drawEllipse(r.adjusted(1, 1, -1, -1));
    // The negative span runs clockwise. At angle 0 the arc goes from twelve o'clock to three; at
    // 90 it goes from three to six.
    p->setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles counter-clockwise in sixteenths of a degree.
    p->drawArc(r.adjusted(1, 1, -1, -1), qRound((90 - angle) * 16), -90 * 16);
    p->restore();
}

qreal easeInOut(qreal t)
{
    // Cubic ease, slow at both ends: 0.25 gives 0.0625, 0.5 gives 0.5 and 0.75 gives 0.9375. The
    // clamp lets callers pass the time of an animation long over and get exactly 1.
    t = std::clamp(t, qreal(0), qreal(1));
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

// The counter right-aligned in `r`, its digits rolling from `from` to `to`
// as `progress` goes from 0 to 1: each character that changes moves out
// upwards (downwards when the count falls) while its successor moves in.
void countingText(QPainter *p, const QRect &r, const QString &from, const QString &to, qreal progress,
                  const QFont &font, const QColor &color)
{
    if (!p)
        return;
    // At rest the whole string is drawn in one piece; the character-by-character path below is
    // only for a change under way.
    if (progress >= 1 || from == to) {
        drawText(p, r, to, font, color, Qt::AlignRight | Qt::AlignVCenter);
        return;
    }
    // A monospaced font: padded to one length, the characters line up.
    const qsizetype length = std::max(from.size(), to.size());
    // Padding goes on the left, as the text is right-aligned: "9" beside "10" becomes " 9", so the
    // units line up and the tens digit rolls in over a space.
    const QString before = from.rightJustified(length, u' ');
    const QString after = to.rightJustified(length, u' ');
    const QFontMetricsF metrics(font);
    const qreal advance = metrics.horizontalAdvance(u'0');
    const qreal lineHeight = metrics.height();
    const qreal baseline = r.top() + (r.height() - lineHeight) / 2 + metrics.ascent();
    // The direction comes from comparing strings, not numbers. A longer string counts as greater,
    // since plain string order would put "10" before "9"; equal lengths compare character by
    // character.
    const qreal sign = to.size() > from.size() || (to.size() == from.size() && to > from) ? 1 : -1;
    const qreal travel = lineHeight * progress * sign;
    p->save();
    p->setClipRect(r, Qt::IntersectClip);
    p->setFont(font);
    p->setPen(color);
    const qreal opacity = p->opacity();
    // QRect::right() is the last pixel inside the rectangle, so one is added to reach its true
    // edge before stepping back by the full width of the text.
    qreal x = r.right() + 1 - advance * length;
    for (qsizetype i = 0; i < length; ++i, x += advance) {
        if (before.at(i) == after.at(i)) {
            p->setOpacity(opacity);
            p->drawText(QPointF(x, baseline), QString(after.at(i)));
            continue;
        }
        // With a line height of 12, a rising count and progress 0.25, the old character is 3 above
        // the baseline at 75% opacity and the new one 9 below it at 25%. They stay one line height
        // apart, and the new one lands on the baseline at progress 1.
        p->setOpacity(opacity * (1 - progress));
        p->drawText(QPointF(x, baseline - travel), QString(before.at(i)));
        p->setOpacity(opacity * progress);
        p->drawText(QPointF(x, baseline - travel + lineHeight * sign), QString(after.at(i)));
    }
    p->restore();
}

// The last trace entries of a lane, from `y` down; their height.
int traceList(QPainter *p, int textLeft, int y, int textWidth, const SubagentLane &lane, const QColor &purple,
              const QColor &secondary)
{
    // Each row's 3 pixel gap lies above it and counts towards the returned height, so the caller
    // adds no spacing of its own. A lane with no rows to list gives 0.
    const int top = y;
    for (const SubagentTraceEntry &entry : SubagentsCardTexts::traceList(lane)) {
        y += 3;
        const QString shown = SubagentsCardTexts::traceRowText(entry);
        // Tool rows take exactly one line and are elided; the other rows wrap.
        if (entry.kind == SubagentTraceEntry::Kind::tool) {
            const QFont font = mono(TextStyle::caption2);
            const int lh = QFontMetrics(font).height();
            if (p)
                p->drawPixmap(QRect(textLeft, y + (lh - 8) / 2, 8, 8), Kit::icon(u"chevron.right"_s, purple, 8));
            // Not clipped to the line: an underscore sits below its descent.
            drawText(p, QRect(textLeft + 13, y, textWidth - 13, lh),
                     QFontMetrics(font).elidedText(shown, Qt::ElideRight, textWidth - 13), font, purple,
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip);
            y += lh;
        } else {
            const QFont font = Kit::font(TextStyle::caption2);
            // Wrapped rows are held to three lines. They are measured in a very tall rectangle to
            // learn their full height, then cut to the limit, and the clip below hides whatever
            // would run on past it.
            const int maxH = QFontMetrics(font).lineSpacing() * 3;
            const int rowH = std::min(maxH, drawText(nullptr, QRect(textLeft + 13, y, textWidth - 13, 100000), shown,
                                                     font, secondary, Qt::TextWordWrap));
            if (p) {
                p->save();
                p->setClipRect(QRect(textLeft + 13, y, textWidth - 13, rowH), Qt::IntersectClip);
                drawText(p, QRect(textLeft + 13, y, textWidth - 13, rowH), shown, font, secondary, Qt::TextWordWrap);
                p->restore();
            }
            y += rowH;
        }
    }
    return y - top;
}

// Where one lane was laid out: the full content width, from its name line to the end of its detail
// or trace, without the gap that follows it.
struct LaneRect {
    QString id;
    QRect rect;
    bool running;
};

// Returns the height used, padding included, and appends each lane's rectangle when `lanes` is
// given. What moves `y` must not depend on `p`, or the measured height would no longer match the
// drawing. Without a motion everything takes its final state. With one, even a measuring pass asks
// for the expansion, and so may start a trace list opening or closing.
int layout(QPainter *p, const QRect &rect, const QList<SubagentLane> &runs, bool embedded,
           const QSet<QString> &expanded, const QWidget *w, QList<LaneRect> *lanes,
           SubagentsCardView::Motion *motion = nullptr, const QString &card = {})
{
    const qreal angle = motion ? motion->spinnerAngle() : 0;
    const bool running = Texts::isRunning(runs);
    // An embedded card has neither padding nor header, so its lanes begin right at the edges of
    // `rect`.
    const int padH = embedded ? 0 : 12;
    const int padV = embedded ? 0 : 10;
    const int left = rect.left() + padH;
    const int width = rect.width() - 2 * padH;
    const QColor secondary = Kit::color(ColorRole::secondary, w);
    const QColor purple = Kit::color(ColorRole::purple, w);
    int y = rect.top() + padV;
    if (!embedded) {
        const QFont title = Kit::font(TextStyle::caption, QFont::Bold);
        const int h = QFontMetrics(title).height();
        if (p)
            p->drawPixmap(QRect(left, y, h, h), Kit::icon(u"person.2.wave.2.fill"_s, purple, h));
        const qsizetype done = Texts::done(runs);
        // Only painting moves the count on: a measure leaves it be.
        const SubagentsCardView::Motion::Count count = motion && p
            ? motion->count(card, done, runs.size())
            : SubagentsCardView::Motion::Count{done, runs.size(), done, runs.size(), 1};
        const qreal progress = count.progress;
        const QRect titleRect(left + h + 6, y, width, h);
        const auto titleAt = [&](bool whileRunning, qreal opacity) {
            if (!p || opacity <= 0)
                return;
            p->save();
            p->setOpacity(p->opacity() * opacity);
            drawText(p, titleRect, Texts::title(whileRunning), title, purple, Qt::AlignLeft | Qt::AlignVCenter);
            p->restore();
        };
        // The title and the spinner change over with the count.
        if (count.wasRunning() != running && progress < 1) {
            titleAt(count.wasRunning(), 1 - progress);
            titleAt(running, progress);
        } else {
            titleAt(running, 1);
        }
        // The spinner holds at full or at none while the running state is unchanged; otherwise it
        // fades in with the progress or out against it, in step with the title.
        const qreal spinning = count.wasRunning() == running ? (running ? 1 : 0) : (running ? progress : 1 - progress);
        // Placed after the width of the running title whichever title is showing, so that it does
        // not shift sideways while the two titles cross-fade.
        spinner(p,
                QRectF(left + h + 12 + QFontMetrics(title).horizontalAdvance(Texts::title(true)), y + (h - 10) / 2.0,
                       10, 10),
                purple, angle, spinning);
        countingText(p, QRect(left, y, width, h), Texts::counter(count.fromDone, count.fromLanes), Texts::counter(runs),
                     progress, mono(TextStyle::caption2), secondary);
        y += h + 9;
    }
    // Read once, so that all lanes work out their detail text for the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const SubagentLane &lane : runs) {
        const int top = y;
        // The text column starts after the 14 pixel status icon and a gap of 8.
        const int textLeft = left + 14 + 8;
        const int textWidth = width - 14 - 8;
        const QFont name = Kit::font(TextStyle::callout, QFont::DemiBold);
        const int nameH = QFontMetrics(name).height();
        const Texts::StatusIcon icon = Texts::laneStatusIcon(lane.phase);
        // A phase without a symbol gets the turning spinner in place of an icon.
        if (icon.symbol.isEmpty())
            spinner(p, QRectF(left, y + 1, 14, 14), purple, angle);
        else if (p)
            p->drawPixmap(QRect(left, y + 1, 14, 14), Kit::icon(icon.symbol, Kit::color(icon.color, w), 14));
        // Measured in fractions and rounded up, with a pixel spare: an integer
        // advance can come out a hair short and elide a name that fits.
        const int fullName = int(std::ceil(QFontMetricsF(name).horizontalAdvance(lane.name))) + 1;
        // The name may take at most half of the text column, which keeps room for the model and
        // the number of calls on the same line.
        const int nameWidth = std::min(fullName, textWidth / 2);
        drawText(p, QRect(textLeft, y, nameWidth, nameH),
                 fullName <= nameWidth ? lane.name : QFontMetrics(name).elidedText(lane.name, Qt::ElideRight, nameWidth),
                 name, Kit::color(ColorRole::primary, w), Qt::AlignLeft | Qt::AlignVCenter);
        const QString calls = Texts::calls(lane.toolCalls);
        const QFont small = Kit::font(TextStyle::caption2);
        const int callsWidth = calls.isEmpty() ? 0 : QFontMetrics(small).horizontalAdvance(calls);
        const QFont model = mono(TextStyle::caption2);
        // The model gets what is left between name and calls, with a gap of 6 on each side: of
        // 300, a name of 150 and calls of 50 leave 88. In a very narrow card this stops at 0
        // instead of going negative.
        const int modelWidth = std::max(0, textWidth - nameWidth - 6 - callsWidth - 6);
        drawText(p, QRect(textLeft + nameWidth + 6, y, modelWidth, nameH),
                 QFontMetrics(model).elidedText(lane.model, Qt::ElideRight, modelWidth), model, secondary,
                 Qt::AlignLeft | Qt::AlignVCenter);
        if (!calls.isEmpty())
            drawText(p, QRect(textLeft, y, textWidth, nameH), calls, small, secondary, Qt::AlignRight | Qt::AlignVCenter);
        y += nameH + 2;
        const QFont caption = Kit::font(TextStyle::caption);
        const QString detail = Texts::laneDetail(lane, now);
        if (lane.phase == SubagentLane::Phase::running) {
            // A running lane's detail keeps to one line however long it grows, so the rows below
            // do not jump as new text comes in.
            const int h = QFontMetrics(caption).height();
            slidingLine(p, QRect(textLeft, y, textWidth, h), detail, caption, secondary, motion, card + u'/' + lane.id);
            y += h;
            // The trace list opens and closes fading and moving in from its top edge.
            const bool isOpen = expanded.contains(lane.id);
            const qreal open = motion ? motion->expansion(card + u'/' + lane.id, isOpen) : (isOpen ? 1 : 0);
            // `open` drives the fade and the slide, `room` the height taken. When the motion lets
            // rows grow, both ease together; otherwise the full height is taken or given up at
            // once.
            const qreal room = motion && motion->rowsGrow() ? open : (isOpen ? 1 : 0);
            if ((open > 0 || room > 0) && !lane.trace.isEmpty()) {
                // The full height is measured even partway, as both the visible part and the
                // upward offset are fractions of it. With rows growing, a full height of 40 and
                // `open` at 0.25, 10 pixels are shown and the list is drawn 30 higher, so its
                // lowest 10 appear at a quarter of the opacity.
                const int full = traceList(nullptr, textLeft, y, textWidth, lane, purple, secondary);
                const int shown = int(std::ceil(full * room));
                if (p && open > 0 && shown > 0) {
                    p->save();
                    // Clipped only while it opens or closes: an underscore of
                    // the last row sits below the list's measured height.
                    if (shown < full)
                        p->setClipRect(QRect(left, y, width, shown), Qt::IntersectClip);
                    p->setOpacity(p->opacity() * open);
                    traceList(p, textLeft, y - qRound(full * (1 - open)), textWidth, lane, purple, secondary);
                    p->restore();
                }
                y += shown;
            }
        } else {
            // Once a lane is no longer running, its detail wraps, up to three lines, instead of
            // sliding along one.
            const int maxH = QFontMetrics(caption).lineSpacing() * 3;
            const int h = std::min(maxH, drawText(nullptr, QRect(textLeft, y, textWidth, 100000), detail, caption,
                                                  secondary, Qt::TextWordWrap));
            if (p) {
                p->save();
                p->setClipRect(QRect(textLeft, y, textWidth, h));
                drawText(p, QRect(textLeft, y, textWidth, maxH), detail, caption, secondary, Qt::TextWordWrap);
                p->restore();
            }
            y += h;
        }
        // Recorded before the gap is added, so the space between two lanes belongs to neither.
        if (lanes)
            lanes->append({lane.id, QRect(left, top, width, y - top), lane.phase == SubagentLane::Phase::running});
        y += 9;
    }
    // Takes back the gap after the last lane, or after the header when there are no lanes. An
    // embedded card without lanes has added no gap, so there is nothing to take back.
    if (!runs.isEmpty() || !embedded)
        y -= 9;
    return std::max(0, y + padV - rect.top());
}

} // namespace

SubagentsCardView::Motion::Motion(bool rowsGrow) : m_rowsGrow(rowsGrow)
{
    m_clock.start();
}

// Holds the time at its present reading; from here on it is moved by stepClock() until
// resumeClock() lets it run again.
void SubagentsCardView::Motion::pauseClock()
{
    m_paused = clockNow();
}

// Does nothing unless the clock is paused.
void SubagentsCardView::Motion::stepClock(qint64 ms)
{
    if (m_paused)
        *m_paused += ms;
}

// Sets the offset so that time goes on from the held reading without a jump: held at 600 with 2000
// elapsed, the offset becomes -1400. The exchange clears the pause in the same step.
void SubagentsCardView::Motion::resumeClock()
{
    if (m_paused)
        m_offset = *std::exchange(m_paused, std::nullopt) - m_clock.elapsed();
}

// Tells the host, if it has set a callback, that an animation has just begun. It is called from
// within a measure or a paint, and the callers go on using their map entry afterwards, so the
// callback must leave the motion's maps alone.
void SubagentsCardView::Motion::start()
{
    if (started)
        started();
}

qreal SubagentsCardView::Motion::openAt(const Slide &slide, qint64 now) const
{
    return slide.from + (slide.to - slide.from) * easeInOut(qreal(now - slide.start) / expandMs);
}

qreal SubagentsCardView::Motion::countAt(const Counting &counting, qint64 now) const
{
    return easeInOut(qreal(now - counting.start) / countMs);
}

// Gives the counts to show for a card and how far the change has got. Asking again with the same
// numbers does not restart it, so the border and the header can both ask during one paint.
SubagentsCardView::Motion::Count SubagentsCardView::Motion::count(const QString &card, qsizetype done,
                                                                  qsizetype lanes)
{
    const qint64 now = clockNow();
    const auto found = m_counts.find(card);
    if (found == m_counts.end() || !Kit::animationsEnabled()) {
        // A card seen for the first time, or with animations off, appears settled. Its start is
        // put a full duration back so that moving() does not take it for a change under way.
        Counting settled{Count{done, lanes, done, lanes, 1}, now - countMs};
        m_counts.insert(card, settled);
        return settled.count;
    }
    if (found->count.done != done || found->count.lanes != lanes) {
        // From what it showed last (a change midway starts from its end).
        *found = Counting{Count{found->count.done, found->count.lanes, done, lanes, 0}, now};
        start();
    }
    Count count = found->count;
    // The stored progress is only a starting value; the current one is worked out from the clock
    // at each call.
    count.progress = countAt(*found, now);
    return count;
}

// Returns how far a trace list is open, from 0 to 1, starting a slide when `expanded` differs from
// the last target. A key seen for the first time takes its state at once, so a list that is
// already open does not unfold when it first appears.
qreal SubagentsCardView::Motion::expansion(const QString &key, bool expanded)
{
    const qint64 now = clockNow();
    const qreal target = expanded ? 1 : 0;
    const auto found = m_expansions.find(key);
    if (found == m_expansions.end() || !Kit::animationsEnabled()) {
        m_expansions.insert(key, Slide{target, target, now - expandMs});
        return target;
    }
    if (found->to != target) {
        // A second tap midway turns back from where it has got to.
        *found = Slide{openAt(*found, now), target, now};
        start();
    }
    return openAt(*found, now);
}

// Puts a lane straight into its open or closed state, replacing any slide under way and without
// calling the host. The next expansion() with the same state then finds nothing to animate.
void SubagentsCardView::Motion::settle(const QString &key, bool expanded)
{
    const qreal target = expanded ? 1 : 0;
    m_expansions.insert(key, Slide{target, target, clockNow() - expandMs});
}

bool SubagentsCardView::Motion::resizing(const QString &card) const
{
    const qint64 now = clockNow();
    // The slash ends the card's id, so that card "c1" does not also match the keys of "c10".
    const QString prefix = card + u'/';
    for (auto it = m_expansions.cbegin(); it != m_expansions.cend(); ++it) {
        if (now - it->start < expandMs && it->from != it->to && it.key().startsWith(prefix))
            return true;
    }
    return false;
}

// Covers the counter, the trace lists and the sliding detail lines of one card. The spinner is not
// included: it turns for as long as a lane runs, whatever this returns.
bool SubagentsCardView::Motion::moving(const QString &card) const
{
    const qint64 now = clockNow();
    if (const auto found = m_counts.constFind(card); found != m_counts.cend() && now - found->start < countMs)
        return true;
    if (resizing(card))
        return true;
    const QString prefix = card + u'/';
    for (auto it = m_slides.cbegin(); it != m_slides.cend(); ++it) {
        // Both sides are raised by one because qFuzzyCompare() is of no use against zero, and a
        // line that fits has a shift of exactly 0.
        if (now - it->start < slideMs && !qFuzzyCompare(it->from + 1, it->to + 1) && it.key().startsWith(prefix))
            return true;
    }
    return false;
}

qreal SubagentsCardView::Motion::spinnerAngle() const
{
    // One turn in 0.9 s, as the widget spinner turns.
    return Kit::animationsEnabled() ? qreal(clockNow() % 900) * 360 / 900 : 0;
}

qreal SubagentsCardView::Motion::at(const Slide &slide, qint64 now) const
{
    // Cubic ease-out, fast at first and slow to settle: halfway through the time, a slide from 0
    // to 40 already stands at 35.
    const qreal t = std::clamp(qreal(now - slide.start) / slideMs, qreal(0), qreal(1));
    const qreal eased = 1 - std::pow(1 - t, 3);
    return slide.from + (slide.to - slide.from) * eased;
}

qreal SubagentsCardView::Motion::shift(const QString &key, qreal target)
{
    const qint64 now = clockNow();
    const auto found = m_slides.find(key);
    if (found == m_slides.end() || !Kit::animationsEnabled()) {
        m_slides.insert(key, Slide{target, target, now});
        return target;
    }
    // A new target starts from where the line stands now, so text that keeps growing moves on
    // without jumping back.
    if (!qFuzzyCompare(found->to + 1, target + 1)) {
        *found = Slide{at(*found, now), target, now};
        start();
    }
    return at(*found, now);
}

// Asks about the detail lines of all cards together; moving() answers for a single card.
bool SubagentsCardView::Motion::sliding() const
{
    const qint64 now = clockNow();
    for (const Slide &slide : m_slides) {
        if (now - slide.start < slideMs && !qFuzzyCompare(slide.from + 1, slide.to + 1))
            return true;
    }
    return false;
}

// Finds a lane in any phase, or nothing when the id is not among `runs`. `rect`, `embedded` and
// `expanded` must be those used for painting, or the rectangle will not match what is on screen.
std::optional<QRect> SubagentsCardView::laneRect(const QRect &rect, const QList<SubagentLane> &runs, bool embedded,
                                                 const QSet<QString> &expanded, const QString &id,
                                                 const QWidget *widget)
{
    QList<LaneRect> lanes;
    layout(nullptr, rect, runs, embedded, expanded, widget, &lanes);
    for (const LaneRect &lane : std::as_const(lanes)) {
        if (lane.id == id)
            return lane.rect;
    }
    return std::nullopt;
}

// Returns the card's height and draws only when there is a painter. Without one the counter's
// animation is left alone, but a given motion may still start a trace list opening or closing.
int SubagentsCardView::paint(QPainter *painter, const QRect &rect, const QList<SubagentLane> &runs, bool embedded,
                             const QSet<QString> &expanded, const QWidget *widget, Motion *motion, const QString &card)
{
    if (embedded && runs.isEmpty())
        return 0;
    // Measured on the host's clock too: a trace list that opens or closes
    // takes its room as it goes.
    const int height = layout(nullptr, rect, runs, embedded, expanded, widget, nullptr, motion, card);
    if (!painter)
        return height;
    painter->save();
    if (!embedded) {
        painter->setRenderHint(QPainter::Antialiasing);
        const bool running = SubagentsCardTexts::isRunning(runs);
        // The border eases from one strength to the other as the count changes.
        qreal stroke = running ? 0.30 : 0.18;
        if (motion) {
            const qsizetype done = SubagentsCardTexts::done(runs);
            const Motion::Count count = motion->count(card, done, runs.size());
            // Halfway from running to finished the border's strength is 0.30 + (0.18 - 0.30) * 0.5
            // = 0.24. The count is asked for with the same numbers as in the header, so both
            // follow one animation.
            const qreal was = count.wasRunning() ? 0.30 : 0.18;
            stroke = was + (stroke - was) * count.progress;
        }
        Kit::paintCard(*painter, QRectF(rect.left() + 0.5, rect.top() + 0.5, rect.width() - 1, height - 1),
                       Kit::color(ColorRole::purple, widget, 0.07), 10, Kit::color(ColorRole::purple, widget, stroke));
    }
    layout(painter, rect, runs, embedded, expanded, widget, nullptr, motion, card);
    painter->restore();
    return height;
}

// Only running lanes respond, as they alone have a trace list to open. A point in the header, in a
// gap or on a lane in another phase gives nothing.
std::optional<QString> SubagentsCardView::laneAt(const QRect &rect, const QList<SubagentLane> &runs, bool embedded,
                                                 const QSet<QString> &expanded, const QPoint &point,
                                                 const QWidget *widget)
{
    QList<LaneRect> lanes;
    layout(nullptr, rect, runs, embedded, expanded, widget, &lanes);
    for (const LaneRect &lane : std::as_const(lanes)) {
        if (lane.running && lane.rect.contains(point))
            return lane.id;
    }
    return std::nullopt;
}

// Lists the running lanes in the order of `runs`, each with the same rectangle that laneAt() tests
// against.
QList<std::pair<QString, QRect>> SubagentsCardView::runningLanes(const QRect &rect, const QList<SubagentLane> &runs,
                                                                 bool embedded, const QSet<QString> &expanded,
                                                                 const QWidget *widget)
{
    QList<LaneRect> lanes;
    layout(nullptr, rect, runs, embedded, expanded, widget, &lanes);
    QList<std::pair<QString, QRect>> running;
    for (const LaneRect &lane : std::as_const(lanes)) {
        if (lane.running)
            running.append({lane.id, lane.rect});
    }
    return running;
}

} // namespace pellox

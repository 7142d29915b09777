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

QFont mono(TextStyle style)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(Kit::font(style).pointSizeF());
    return font;
}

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
    if (!p)
        return;
    const QFontMetricsF metrics(font);
    const qreal target = std::max<qreal>(0, metrics.horizontalAdvance(text) - r.width());
    const qreal shift = motion ? motion->shift(key, target) : target;
    p->save();
    p->setClipRect(r, Qt::IntersectClip);
    p->setFont(font);
    p->setPen(color);
    p->drawText(QPointF(r.left() - shift, r.top() + (r.height() - metrics.height()) / 2 + metrics.ascent()), text);
    p->restore();
}

// A small ring with a quarter arc, turned by `angle` degrees.
void spinner(QPainter *p, const QRectF &r, const QColor &color, qreal angle)
{
    if (!p)
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QColor faint = color;
    faint.setAlphaF(0.25);
    p->setPen(QPen(faint, 1.5));
    p->drawEllipse(r.adjusted(1, 1, -1, -1));
    p->setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles counter-clockwise in sixteenths of a degree.
    p->drawArc(r.adjusted(1, 1, -1, -1), qRound((90 - angle) * 16), -90 * 16);
    p->restore();
}

struct LaneRect {
    QString id;
    QRect rect;
    bool running;
};

int layout(QPainter *p, const QRect &rect, const QList<SubagentLane> &runs, bool embedded,
           const QSet<QString> &expanded, const QWidget *w, QList<LaneRect> *lanes,
           SubagentsCardView::Motion *motion = nullptr, const QString &card = {})
{
    const qreal angle = motion ? motion->spinnerAngle() : 0;
    const bool running = Texts::isRunning(runs);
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
        const QString titleText = Texts::title(running);
        drawText(p, QRect(left + h + 6, y, width, h), titleText, title, purple, Qt::AlignLeft | Qt::AlignVCenter);
        if (running)
            spinner(p, QRectF(left + h + 12 + QFontMetrics(title).horizontalAdvance(titleText), y + (h - 10) / 2.0, 10, 10),
                    purple, angle);
        drawText(p, QRect(left, y, width, h), Texts::counter(runs), mono(TextStyle::caption2), secondary,
                 Qt::AlignRight | Qt::AlignVCenter);
        y += h + 9;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const SubagentLane &lane : runs) {
        const int top = y;
        const int textLeft = left + 14 + 8;
        const int textWidth = width - 14 - 8;
        const QFont name = Kit::font(TextStyle::callout, QFont::DemiBold);
        const int nameH = QFontMetrics(name).height();
        const Texts::StatusIcon icon = Texts::laneStatusIcon(lane.phase);
        if (icon.symbol.isEmpty())
            spinner(p, QRectF(left, y + 1, 14, 14), purple, angle);
        else if (p)
            p->drawPixmap(QRect(left, y + 1, 14, 14), Kit::icon(icon.symbol, Kit::color(icon.color, w), 14));
        // Measured in fractions and rounded up, with a pixel spare: an integer
        // advance can come out a hair short and elide a name that fits.
        const int fullName = int(std::ceil(QFontMetricsF(name).horizontalAdvance(lane.name))) + 1;
        const int nameWidth = std::min(fullName, textWidth / 2);
        drawText(p, QRect(textLeft, y, nameWidth, nameH),
                 fullName <= nameWidth ? lane.name : QFontMetrics(name).elidedText(lane.name, Qt::ElideRight, nameWidth),
                 name, Kit::color(ColorRole::primary, w), Qt::AlignLeft | Qt::AlignVCenter);
        const QString calls = Texts::calls(lane.toolCalls);
        const QFont small = Kit::font(TextStyle::caption2);
        const int callsWidth = calls.isEmpty() ? 0 : QFontMetrics(small).horizontalAdvance(calls);
        const QFont model = mono(TextStyle::caption2);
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
            const int h = QFontMetrics(caption).height();
            slidingLine(p, QRect(textLeft, y, textWidth, h), detail, caption, secondary, motion, card + u'/' + lane.id);
            y += h;
            if (expanded.contains(lane.id)) {
                for (const SubagentTraceEntry &entry : Texts::traceList(lane)) {
                    y += 3;
                    const QString shown = Texts::traceRowText(entry);
                    if (entry.kind == SubagentTraceEntry::Kind::tool) {
                        const QFont font = mono(TextStyle::caption2);
                        const int lh = QFontMetrics(font).height();
                        if (p)
                            p->drawPixmap(QRect(textLeft, y + (lh - 8) / 2, 8, 8), Kit::icon(u"chevron.right"_s, purple, 8));
                        drawText(p, QRect(textLeft + 13, y, textWidth - 13, lh),
                                 QFontMetrics(font).elidedText(shown, Qt::ElideRight, textWidth - 13), font, purple,
                                 Qt::AlignLeft | Qt::AlignVCenter);
                        y += lh;
                    } else {
                        const QFont font = Kit::font(TextStyle::caption2);
                        const int maxH = QFontMetrics(font).lineSpacing() * 3;
                        const int rowH = std::min(maxH, drawText(nullptr, QRect(textLeft + 13, y, textWidth - 13, 100000),
                                                                 shown, font, secondary, Qt::TextWordWrap));
                        if (p) {
                            p->save();
                            p->setClipRect(QRect(textLeft + 13, y, textWidth - 13, rowH));
                            drawText(p, QRect(textLeft + 13, y, textWidth - 13, rowH), shown, font, secondary, Qt::TextWordWrap);
                            p->restore();
                        }
                        y += rowH;
                    }
                }
            }
        } else {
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
        if (lanes)
            lanes->append({lane.id, QRect(left, top, width, y - top), lane.phase == SubagentLane::Phase::running});
        y += 9;
    }
    if (!runs.isEmpty() || !embedded)
        y -= 9;
    return std::max(0, y + padV - rect.top());
}

} // namespace

SubagentsCardView::Motion::Motion()
{
    m_clock.start();
}

qreal SubagentsCardView::Motion::spinnerAngle() const
{
    // One turn in 0.9 s, as the widget spinner turns.
    return Kit::animationsEnabled() ? qreal(m_clock.elapsed() % 900) * 360 / 900 : 0;
}

qreal SubagentsCardView::Motion::at(const Slide &slide, qint64 now) const
{
    const qreal t = std::clamp(qreal(now - slide.start) / slideMs, qreal(0), qreal(1));
    const qreal eased = 1 - std::pow(1 - t, 3);
    return slide.from + (slide.to - slide.from) * eased;
}

qreal SubagentsCardView::Motion::shift(const QString &key, qreal target)
{
    const qint64 now = m_clock.elapsed();
    const auto found = m_slides.find(key);
    if (found == m_slides.end() || !Kit::animationsEnabled()) {
        m_slides.insert(key, Slide{target, target, now});
        return target;
    }
    if (!qFuzzyCompare(found->to + 1, target + 1))
        *found = Slide{at(*found, now), target, now};
    return at(*found, now);
}

bool SubagentsCardView::Motion::sliding() const
{
    const qint64 now = m_clock.elapsed();
    for (const Slide &slide : m_slides) {
        if (now - slide.start < slideMs && !qFuzzyCompare(slide.from + 1, slide.to + 1))
            return true;
    }
    return false;
}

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

int SubagentsCardView::paint(QPainter *painter, const QRect &rect, const QList<SubagentLane> &runs, bool embedded,
                             const QSet<QString> &expanded, const QWidget *widget, Motion *motion, const QString &card)
{
    if (embedded && runs.isEmpty())
        return 0;
    const int height = layout(nullptr, rect, runs, embedded, expanded, widget, nullptr);
    if (!painter)
        return height;
    painter->save();
    if (!embedded) {
        painter->setRenderHint(QPainter::Antialiasing);
        const bool running = SubagentsCardTexts::isRunning(runs);
        Kit::paintCard(*painter, QRectF(rect.left() + 0.5, rect.top() + 0.5, rect.width() - 1, height - 1),
                       Kit::color(ColorRole::purple, widget, 0.07), 10,
                       Kit::color(ColorRole::purple, widget, running ? 0.30 : 0.18));
    }
    layout(painter, rect, runs, embedded, expanded, widget, nullptr, motion, card);
    painter->restore();
    return height;
}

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

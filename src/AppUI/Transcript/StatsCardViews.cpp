/*
 * Lays out and paints two cards of figures, one for context use and one for account use, and
 * answers what lies under a point in them. Each card has one layout function that walks down from
 * the top of the rectangle; without a painter it only measures, and with a list it also records
 * the regions that carry help or a link. Painting, hover help and links all run that same
 * function, so their geometry agrees as long as callers pass the same rectangle, figures and
 * widget. Nothing is kept between calls, so each query lays the card out afresh.
 */
#include "AppUI/Transcript/StatsCardViews.h"

#include "AppModel/Transcript/StatsCards.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "ModelKit/CreditThresholds.h"

#include <QFontDatabase>
#include <QPainter>
#include <functional>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

using Kit::TextStyle;

constexpr int pad = 12;
// Added after each row that is laid out; the layouts take the last one back when they return.
constexpr int spacing = 9;

QFont mono(TextStyle style, QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(Kit::font(style).pointSizeF());
    font.setWeight(weight);
    return font;
}

// A region of a card and what hovering or clicking it means.
struct Hit {
    QRect rect;
    QString help;
    // Stays invalid for regions that only explain something; linkAt, links and helpAt tell the two
    // kinds apart by this.
    QUrl link{};
};

// Draws (or measures) a line of text; returns its rectangle.
QRect text(QPainter *p, int x, int y, const QString &s, const QFont &font, const QColor &color, int maxWidth = 100000,
           Qt::Alignment align = Qt::AlignLeft)
{
    const QFontMetrics metrics(font);
    const QString shown = metrics.elidedText(s, Qt::ElideRight, maxWidth);
    const int width = std::min(metrics.horizontalAdvance(shown), maxWidth);
    // Right-aligned text gets the whole column of maxWidth, so x is the column's left edge and the
    // returned rectangle is wider than the glyphs. Such callers must pass a real maxWidth, not the
    // default.
    const QRect r(x, y, align & Qt::AlignRight ? maxWidth : width, metrics.height());
    if (p) {
        p->setFont(font);
        p->setPen(color);
        p->drawText(r, int(align | Qt::AlignVCenter), shown);
    }
    return r;
}

// Breaks the text at words within the width and returns the height used, without row spacing.
// Measuring and drawing use the same width and flags, so the painted lines fit the measured
// height.
int wrapped(QPainter *p, int x, int y, int width, const QString &s, const QFont &font, const QColor &color)
{
    const QFontMetrics metrics(font);
    const QRect bounds = metrics.boundingRect(QRect(x, y, width, 100000), Qt::TextWordWrap, s);
    if (p) {
        p->setFont(font);
        p->setPen(color);
        p->drawText(QRect(x, y, width, bounds.height()), Qt::TextWordWrap, s);
    }
    return bounds.height();
}

// The height comes separately because the card is as tall as its content, whatever the height of
// the rectangle.
void background(QPainter *p, const QRect &rect, int height, const QWidget *w)
{
    if (!p)
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    Kit::paintCard(*p, QRectF(rect.left(), rect.top(), rect.width(), height), Kit::color(ColorRole::secondary, w, 0.06), 10);
    p->restore();
}

// Takes no part in measuring: callers leave room for the symbol themselves, as with the lineH + 6
// before the header text.
void symbol(QPainter *p, int x, int y, int side, const QString &name, ColorRole role, const QWidget *w)
{
    if (p)
        p->drawPixmap(QRect(x, y, side, side), Kit::icon(name, role, w, side));
}

int layoutContext(QPainter *p, const QRect &rect, const ContextStats &stats, const QWidget *w, QList<Hit> *hits)
{
    const QColor secondary = Kit::color(ColorRole::secondary, w);
    const int left = rect.left() + pad;
    const int width = rect.width() - 2 * pad;
    int y = rect.top() + pad;
    // Header.
    const QFont caption = Kit::font(TextStyle::caption, QFont::Bold);
    const int lineH = QFontMetrics(caption).height();
    symbol(p, left, y, lineH, u"gauge.with.dots.needle.50percent"_s, ColorRole::secondary, w);
    const QRect header = text(p, left + lineH + 6, y, StatsCards::contextHeader(stats), caption, secondary);
    const QFont model = mono(TextStyle::caption2);
    // At most half the inner width, beyond which the name is elided. In a card 300 wide the inner
    // width is 276, so the name gets at most 138.
    const int modelWidth = std::min(QFontMetrics(model).horizontalAdvance(stats.model), width / 2);
    const QRect modelRect = text(p, left + width - modelWidth, y + (lineH - QFontMetrics(model).height()) / 2,
                                 stats.model, model, secondary, modelWidth);
    if (hits) {
        hits->append({header, u"Context shows how much of the model's token window this session is using. As it fills "
                              "up, older turns get summarized to stay within the limit."_s});
        hits->append({modelRect, u"The model currently handling this session. Different models have different context "
                                 "windows and costs."_s});
    }
    y += lineH + spacing;
    // Window line.
    const QFont caption2 = Kit::font(TextStyle::caption2);
    const int windowH = wrapped(p, left, y, width, StatsCards::windowLine(stats), caption2, secondary);
    if (hits)
        hits->append({QRect(left, y, width, windowH), StatsCards::windowHelp(stats)});
    y += windowH + spacing;
    // Gauges.
    const QFont label = Kit::font(TextStyle::caption);
    // At least 10, the thickness of the bar, so a small label font cannot make the bars of
    // neighbouring rows crowd each other.
    const int rowH = std::max(QFontMetrics(label).height(), 10);
    for (const StatsCards::Gauge &gauge : StatsCards::gauges(stats)) {
        text(p, left, y, gauge.label, label, secondary, 72);
        const int gaugeLeft = left + 72 + 8;
        // What the 72 label column, the 60 figure column and two gaps of 8 leave over: 276 - 148 =
        // 128 in a card 300 wide. A very narrow card gets 0 rather than a negative width.
        const int gaugeWidth = std::max(0, width - 72 - 8 - 8 - 60);
        const QRectF track(gaugeLeft, y + (rowH - 10) / 2.0, gaugeWidth, 10);
        if (p) {
            p->save();
            p->setRenderHint(QPainter::Antialiasing);
            Kit::paintCapsule(*p, track, Kit::color(ColorRole::secondary, w, 0.15));
            // The minimum keeps a tiny share visible. With 128 of track, a fraction of 0.5 fills
            // 64, while 0.01 would give 1.28 and yields to a larger minimumWidth.
            const double fill = std::max(gauge.minimumWidth, gauge.fraction * gaugeWidth);
            if (fill > 0)
                Kit::paintCapsule(*p, QRectF(track.left(), track.top(), fill, 10), Kit::color(gauge.color, w, 0.85));
            if (gauge.marker) {
                // The marker is 1.5 wide and centred on its place along the track, hence the 0.75
                // taken off below.
                const double x = track.left() + gaugeWidth * StatsCards::markerFraction(stats);
                p->fillRect(QRectF(x - 0.75, track.top(), 1.5, 10), Kit::color(ColorRole::orange, w, 0.85));
            }
            p->restore();
        }
        text(p, left + width - 60, y, StatsCards::tokens(gauge.value), mono(TextStyle::caption2), secondary, 60,
             Qt::AlignRight);
        if (hits)
            hits->append({QRect(left, y, width, rowH), gauge.help});
        y += rowH + spacing;
    }
    // y stands one spacing below the last row, so that is swapped for the bottom padding, and the
    // top is subtracted to turn a position into a height.
    return y - spacing + pad - rect.top();
}

int layoutUsage(QPainter *p, const QRect &rect, const UsageStats &stats, const QWidget *w, QList<Hit> *hits)
{
    const QColor secondary = Kit::color(ColorRole::secondary, w);
    const ColorRole credit = StatsCards::creditColor(stats.accountBalance);
    const int left = rect.left() + pad;
    const int width = rect.width() - 2 * pad;
    int y = rect.top() + pad;
    const QFont caption = Kit::font(TextStyle::caption, QFont::Bold);
    const int lineH = QFontMetrics(caption).height();
    symbol(p, left, y, lineH, u"creditcard.fill"_s, credit, w);
    text(p, left + lineH + 6, y, u"OpenRouter usage"_s, caption, secondary);
    const QFont labelFont = mono(TextStyle::caption2);
    const int labelWidth = std::min(QFontMetrics(labelFont).horizontalAdvance(stats.label), width / 2);
    text(p, left + width - labelWidth, y + (lineH - QFontMetrics(labelFont).height()) / 2, stats.label, labelFont,
         secondary, labelWidth);
    y += lineH + spacing;
    const QString topUp = CreditThresholds::topUpURL().toString();
    // Without a known balance the whole row is left out and the figures move up.
    if (stats.accountBalance) {
        const QFont big = mono(TextStyle::title3, QFont::Bold);
        const QRect amount = text(p, left, y, StatsCards::money(*stats.accountBalance), big, Kit::color(credit, w));
        const QFont small = Kit::font(TextStyle::caption);
        // Sets the small note on the baseline of the large amount: with ascents of 20 and 11 the
        // note's top lies 9 below the amount's.
        const int baseline = y + QFontMetrics(big).ascent();
        // QRect::right() is the last column inside the rectangle, so adding 6 leaves 5 clear
        // between the two texts.
        const QRect note = text(p, amount.right() + 6, baseline - QFontMetrics(small).ascent(), u"account credit left"_s,
                                small, secondary);
        if (hits)
            hits->append({amount.united(note), StatsCards::balanceHelp(topUp)});
        y += amount.height() + spacing;
    }
    // Figures.
    int x = left;
    int figuresH = 0;
    // The figures stand side by side in one row that does not wrap; x moves on by each one's wider
    // line, and figuresH keeps the tallest.
    for (const StatsCards::Figure &figure : StatsCards::figures(stats)) {
        const QRect title = text(p, x, y, figure.title, Kit::font(TextStyle::caption2), secondary);
        const QRect value = text(p, x, title.bottom() + 2, figure.value, mono(TextStyle::callout), secondary);
        const QRect whole = title.united(value);
        if (hits)
            hits->append({whole, figure.help});
        x = whole.right() + 12;
        figuresH = std::max(figuresH, whole.height());
    }
    // Continues the same row at the x the last figure left behind, centred on the height of the
    // figures.
    if (stats.isFreeTier) {
        const QFont tier = Kit::font(TextStyle::caption2);
        const QRect r = text(p, x, y + (figuresH - QFontMetrics(tier).height()) / 2, u"free tier"_s, tier, secondary);
        if (hits)
            hits->append({r, u"This API key is on OpenRouter's free tier, which has lower rate limits and restricted "
                             "model access."_s});
    }
    y += figuresH + spacing;
    if (StatsCards::isNearlyOut(stats.accountBalance)) {
        y += wrapped(p, left, y, width, u"⚠︎ You're nearly out of account credit, top up credits to fix it"_s,
                     Kit::font(TextStyle::caption2), Kit::color(ColorRole::orange, w)) +
             spacing;
    }
    // Links.
    x = left;
    // Stays 0 when there are no links, and then the row adds no spacing either.
    int linksH = 0;
    for (const StatsCards::Link &link : StatsCards::links(stats, topUp)) {
        const QFont font = Kit::font(TextStyle::caption, link.emphasized ? QFont::DemiBold : QFont::Medium);
        const QColor accent = Kit::color(ColorRole::accent, w);
        const QRect label = text(p, x, y, link.title, font, accent);
        const int side = QFontMetrics(Kit::font(TextStyle::caption2)).height();
        if (p)
            p->drawPixmap(QRect(label.right() + 4, y + (label.height() - side) / 2, side, side),
                          Kit::icon(u"arrow.up.right"_s, accent, side));
        // One region for title and arrow, so a click on the arrow counts as a click on the link.
        const QRect whole(label.left(), y, label.width() + 4 + side, label.height());
        // The valid link makes linkAt and links report this region, and makes helpAt pass over its
        // help text.
        if (hits)
            hits->append({whole, link.url.toString(), link.url});
        x = whole.right() + 14;
        linksH = std::max(linksH, whole.height());
    }
    if (linksH > 0)
        y += linksH + spacing;
    return y - spacing + pad - rect.top();
}

// Measures first, because the background lies beneath the content and has to be painted before it,
// yet needs the height that only the layout knows. The outer save and restore keep the pen and
// font set by the texts from reaching whatever the caller paints next.
template<typename Layout, typename Stats>
int paintCard(QPainter *p, const QRect &rect, const Stats &stats, const QWidget *w, Layout layout)
{
    const int height = layout(nullptr, rect, stats, w, nullptr);
    if (p) {
        p->save();
        background(p, rect, height, w);
        layout(p, rect, stats, w, nullptr);
        p->restore();
    }
    return height;
}

// Collects the regions without painting and returns the first, in layout order, that contains the
// point; padding and gaps between regions give nothing.
template<typename Layout, typename Stats>
std::optional<Hit> hitAt(const QRect &rect, const Stats &stats, const QPoint &point, const QWidget *w, Layout layout)
{
    QList<Hit> hits;
    layout(nullptr, rect, stats, w, &hits);
    for (const Hit &hit : std::as_const(hits)) {
        if (hit.rect.contains(point))
            return hit;
    }
    return std::nullopt;
}

} // namespace

int ContextStatsView::paint(QPainter *painter, const QRect &rect, const ContextStats &stats, const QWidget *widget)
{
    return paintCard(painter, rect, stats, widget, layoutContext);
}

std::optional<QString> ContextStatsView::helpAt(const QRect &rect, const ContextStats &stats, const QPoint &point,
                                                const QWidget *widget)
{
    const auto hit = hitAt(rect, stats, point, widget, layoutContext);
    return hit ? std::optional(hit->help) : std::nullopt;
}

int UsageStatsView::paint(QPainter *painter, const QRect &rect, const UsageStats &stats, const QWidget *widget)
{
    return paintCard(painter, rect, stats, widget, layoutUsage);
}

std::optional<QUrl> UsageStatsView::linkAt(const QRect &rect, const UsageStats &stats, const QPoint &point,
                                           const QWidget *widget)
{
    const auto hit = hitAt(rect, stats, point, widget, layoutUsage);
    // A region that only explains is a hit too, so the link has to be checked as well.
    return hit && hit->link.isValid() ? std::optional(hit->link) : std::nullopt;
}

// The regions come in the order they were laid out, so filtering them keeps the links from left to
// right.
QList<std::pair<QRect, QUrl>> UsageStatsView::links(const QRect &rect, const UsageStats &stats, const QWidget *widget)
{
    QList<Hit> hits;
    layoutUsage(nullptr, rect, stats, widget, &hits);
    QList<std::pair<QRect, QUrl>> found;
    for (const Hit &hit : std::as_const(hits)) {
        if (hit.link.isValid())
            found.append({hit.rect, hit.link});
    }
    return found;
}

std::optional<QString> UsageStatsView::helpAt(const QRect &rect, const UsageStats &stats, const QPoint &point,
                                              const QWidget *widget)
{
    const auto hit = hitAt(rect, stats, point, widget, layoutUsage);
    // Over a link this gives nothing, so one point never yields both a help text and a link.
    return hit && !hit->link.isValid() ? std::optional(hit->help) : std::nullopt;
}

} // namespace pellox

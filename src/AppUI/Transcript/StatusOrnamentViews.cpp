/*
 * Shows that a run is in progress: a row whose lead is either a shimmering acknowledgment or a
 * rainbow phrase with a blinking cursor, followed by the time spent. RunStatusRow::read is the
 * entry point; it takes the state from the session model, hands it to the child widgets and
 * cross-fades the lead when its form changes. The moving ornaments share a looping base that
 * animates only between show and hide events, and repaint from its phase. The two texts that
 * change with time use single-shot timers, re-armed at each tick for the next boundary and stopped
 * while hidden.
 */
#include "AppUI/Transcript/StatusOrnamentViews.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Transcript/StatusOrnaments.h"
#include "AppUI/Kit/Easing.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

using Kit::TextStyle;

// Turns text into an outline, so that it can be filled with a gradient and serve as a clip. The
// point is the left end of the baseline, not the top left corner.
QPainterPath textPath(const QString &text, const QFont &font, const QPointF &baseline)
{
    QPainterPath path;
    path.addText(baseline, font, text);
    return path;
}

// Shared by sizeHint and paintEvent, which must measure with the same font. It is built on first
// use and kept from then on.
const QFont &acknowledgmentFont()
{
    static const QFont font = Kit::font(TextStyle::callout, QFont::Medium);
    return font;
}

const QList<ColorRole> &acknowledgmentPalette()
{
    static const QList<ColorRole> palette{ColorRole::purple, ColorRole::pink, ColorRole::orange, ColorRole::blue};
    return palette;
}

} // namespace

// -- LoopingOrnament

LoopingOrnament::LoopingOrnament(int periodMs, qreal from, qreal to, QEasingCurve curve, bool reversing,
                                 QWidget *parent)
    : QWidget(parent), m_from(from), m_phase(from)
{
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(periodMs);
    m_animation->setStartValue(from);
    // The period covers the whole way there and back: with 1100 ms the far value is reached after
    // 550 ms.
    if (reversing) {
        m_animation->setKeyValueAt(0.5, to);
        m_animation->setEndValue(from);
    } else {
        m_animation->setEndValue(to);
    }
    // Qt applies the curve to the whole loop, not to each stretch between key values. A reversing
    // ornament that should ease both ways therefore needs a curve shaped for each half, as the
    // cursor passes.
    m_animation->setEasingCurve(curve);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_phase = value.toReal();
        update();
    });
}

// With animations off the phase rests at its starting value, so that value has to look right
// standing still: the shimmer lies outside the text, the rainbow is unturned and the cursor is
// opaque.
void LoopingOrnament::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (Kit::animationsEnabled() && m_animation->state() != QAbstractAnimation::Running)
        m_animation->start();
}

void LoopingOrnament::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_animation->stop();
    // stop() leaves the last phase in place, so it is put back here for the next showing.
    m_phase = m_from;
}

// -- WorkingAcknowledgment

WorkingAcknowledgment::WorkingAcknowledgment(QWidget *parent)
    : LoopingOrnament(2400, -1, 1, QEasingCurve::Linear, false, parent)
{
    setObjectName(u"WorkingAcknowledgment"_s);
    m_pulse = new Kit::Pulse(this, 0.4, 1000);
}

void WorkingAcknowledgment::showEvent(QShowEvent *event)
{
    LoopingOrnament::showEvent(event);
    m_pulse->setRunning(true);
}

void WorkingAcknowledgment::hideEvent(QHideEvent *event)
{
    LoopingOrnament::hideEvent(event);
    m_pulse->setRunning(false);
}

void WorkingAcknowledgment::setText(const QString &text)
{
    // Stores the new text and compares the old one in one step; an unchanged text causes neither
    // layout nor repaint.
    if (std::exchange(m_text, text) != text) {
        updateGeometry();
        update();
    }
}

// The symbol is a square as high as the line, followed by a gap of 7. paintEvent uses the same
// numbers, so change both together.
QSize WorkingAcknowledgment::sizeHint() const
{
    const QFontMetrics metrics(acknowledgmentFont());
    return {metrics.height() + 7 + metrics.horizontalAdvance(m_text), metrics.height()};
}

void WorkingAcknowledgment::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(acknowledgmentFont());
    const int side = metrics.height();
    {
        // The symbol's shape filled top to bottom from purple to pink, at the pulse's opacity.
        const QPixmap glyph = Kit::icon(u"sparkles"_s, ColorRole::purple, this, side);
        QPixmap filled(glyph.size());
        // Lets the tint painter work in logical units: at a ratio of 2, a side of 16 covers 32
        // pixels. It must be set before the painter opens.
        filled.setDevicePixelRatio(glyph.devicePixelRatio());
        // A new pixmap has undefined content, so it is cleared before the glyph is drawn on it.
        filled.fill(Qt::transparent);
        QPainter tint(&filled);
        tint.drawPixmap(0, 0, glyph);
        // From here on painting keeps the glyph's alpha and replaces its colour, so the gradient
        // shows only within the symbol.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QLinearGradient gradient(0, 0, 0, side);
        gradient.setColorAt(0, Kit::color(ColorRole::purple, this));
        gradient.setColorAt(1, Kit::color(ColorRole::pink, this));
        tint.fillRect(QRectF(0, 0, side, side), gradient);
        tint.end();
        painter.setOpacity(m_pulse->opacity());
        painter.drawPixmap(QRect(0, (height() - side) / 2, side, side), filled);
        // Only the symbol pulses; the text is painted at full opacity.
        painter.setOpacity(1);
    }
    const qreal left = side + 7;
    const qreal textWidth = metrics.horizontalAdvance(m_text);
    const QPointF baseline(left, (height() - metrics.height()) / 2.0 + metrics.ascent());
    const QPainterPath path = textPath(m_text, acknowledgmentFont(), baseline);
    QLinearGradient fill(left, 0, left + textWidth, 0);
    const QList<ColorRole> &palette = acknowledgmentPalette();
    // Spreads the colours evenly over the text: four of them fall at 0, 1/3, 2/3 and 1.
    for (qsizetype i = 0; i < palette.size(); ++i)
        fill.setColorAt(qreal(i) / qreal(palette.size() - 1), Kit::color(palette.at(i), this));
    painter.fillPath(path, fill);
    // The shimmer: a light band crossing the glyphs only.
    const qreal bandWidth = 0.35 * textWidth;
    // The phase runs from -1 to 1, so the band travels from 1.5 text widths before the text to 1.5
    // after its start. For a text 200 wide the band is 70 wide and touches the glyphs from about
    // phase -0.23 to 0.67, roughly 1.1 s of the 2.4 s loop; the rest is a pause.
    const qreal bandLeft = left + phase() * textWidth * 1.5;
    QLinearGradient band(bandLeft, 0, bandLeft + bandWidth, 0);
    band.setColorAt(0, QColor(255, 255, 255, 0));
    band.setColorAt(0.5, QColor(255, 255, 255, 217));
    band.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setClipPath(path);
    // Adds the band's light to the colours beneath instead of covering them, so the gradient
    // brightens towards white.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.fillRect(QRectF(bandLeft, 0, bandWidth, height()), band);
}

// -- RainbowText

RainbowText::RainbowText(const QFont &font, QWidget *parent)
    : LoopingOrnament(3000, 0, 1, QEasingCurve::Linear, false, parent)
{
    // A new phrase keeps the running hue: only a fresh showing starts at 0.
    setFont(font);
}

void RainbowText::setText(const QString &text)
{
    if (std::exchange(m_text, text) != text) {
        updateGeometry();
        update();
    }
}

QSize RainbowText::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The outline of a slanted glyph can reach past its advance width; the extra 2 gives it some
    // room.
    return {metrics.horizontalAdvance(m_text) + 2, metrics.height()};
}

void RainbowText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(font());
    const qreal width = metrics.horizontalAdvance(m_text);
    const QPainterPath path = textPath(m_text, font(), QPointF(0, (height() - metrics.height()) / 2.0 + metrics.ascent()));
    // An empty text has no width, and the minimum of 1 keeps the gradient's two ends apart.
    QLinearGradient fill(0, 0, std::max<qreal>(width, 1), 0);
    const QList<ColorRole> stops{ColorRole::red, ColorRole::orange, ColorRole::yellow, ColorRole::green,
                                 ColorRole::blue, ColorRole::purple, ColorRole::red};
    for (qsizetype i = 0; i < stops.size(); ++i) {
        QColor color = Kit::color(stops.at(i), this);
        float h = 0, s = 0, l = 0, a = 0;
        color.getHslF(&h, &s, &l, &a);
        // Turns each hue by the phase, wrapping at 1: 0.9 at phase 0.25 becomes 0.15. A full loop
        // is a full turn, so the restart does not jump. Qt reports a hue of -1 for greys, which
        // are left as they are.
        if (h >= 0)
            color = QColor::fromHslF(std::fmod(h + float(phase()), 1.0f), s, l, a);
        fill.setColorAt(qreal(i) / qreal(stops.size() - 1), color);
    }
    painter.fillPath(path, fill);
}

// -- RunningPhraseText

RunningPhraseText::RunningPhraseText(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"RunningPhraseText"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QFont font = Kit::font(TextStyle::callout, QFont::DemiBold);
    font.setItalic(true);
    m_text = new RainbowText(font, this);
    layout->addWidget(m_text);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // A coarse timer may fire some percent early, which would find the old phrase still current
    // and need a second, short wait.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &RunningPhraseText::tick);
}

QString RunningPhraseText::phrase(const QDateTime &start, const QDateTime &at)
{
    return StatusOrnaments::phrase(start, at);
}

void RunningPhraseText::setStart(const QDateTime &start)
{
    // Reading the same start again changes nothing, and the pending timer keeps its aim. The check
    // for an empty text lets the first call through even when the start is equal.
    if (m_start == start && !m_text->text().isEmpty())
        return;
    m_start = start;
    tick();
}

QString RunningPhraseText::text() const
{
    return m_text->text();
}

// Sets the phrase for the present moment even while hidden, but arms the timer only when visible;
// showEvent calls it again to catch up and resume.
void RunningPhraseText::tick()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime start = m_start.isValid() ? m_start : now;
    m_text->setText(phrase(start, now));
    if (!isVisible())
        return;
    // The next entry falls on a whole multiple of 6 s after the start.
    const qint64 period = StatusOrnaments::phrasePeriodSeconds * 1000;
    // The double remainder keeps the result at or above 0 even if the clock stands before the
    // start. With a period of 6000, 14500 ms gives 2500 and a wait of 3500, while -1000 gives 5000
    // and a wait of 1000. The wait is thus between 1 and the full period.
    const qint64 into = ((start.msecsTo(now) % period) + period) % period;
    m_timer->start(int(period - into));
}

void RunningPhraseText::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    tick();
}

void RunningPhraseText::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

// -- BlinkingCursor

BlinkingCursor::BlinkingCursor(int height, QWidget *parent)
    : LoopingOrnament(1100, 1, 0, Kit::eachHalf<QEasingCurve::InOutSine>(), true, parent)
{
    setObjectName(u"BlinkingCursor"_s);
    setFixedSize(2, height);
}

void BlinkingCursor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The phase is the opacity itself, going from 1 to 0 and back.
    painter.setOpacity(phase());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Kit::color(ColorRole::primary, this, 0.75));
    painter.drawRoundedRect(QRectF(rect()), 1, 1);
}

// -- ElapsedTimeText

ElapsedTimeText::ElapsedTimeText(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"ElapsedTimeText"_s);
    setToolTip(u"Time spent on the current request"_s);
    // Digits of one width, so the text does not jitter as it ticks.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(Kit::font(TextStyle::caption).pointSizeF());
    setFont(font);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &ElapsedTimeText::tick);
}

QString ElapsedTimeText::format(double seconds)
{
    return StatusOrnaments::elapsed(seconds);
}

// Calling this repeatedly with one start does not shift the ticking, since each tick aims at the
// next whole second after that start.
void ElapsedTimeText::setStart(const QDateTime &start)
{
    m_start = start;
    tick();
}

// Measures a fixed five-character pattern instead of the current text, so the row does not shift
// as the digits change.
QSize ElapsedTimeText::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(u"00:00"_s), metrics.height()};
}

void ElapsedTimeText::tick()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 ms = m_start.isValid() ? m_start.msecsTo(now) : 0;
    const QString text = format(double(ms) / 1000.0);
    if (std::exchange(m_text, text) != text) {
        updateGeometry();
        update();
    }
    // Waits for the rest of the current second: 12340 ms elapsed leaves 660, and -300 leaves 300.
    // Without a valid start nothing is armed and the text stays as it is.
    if (isVisible() && m_start.isValid())
        m_timer->start(int(1000 - ((ms % 1000) + 1000) % 1000));
}

void ElapsedTimeText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Kit::color(ColorRole::secondary, this));
    painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, m_text);
}

void ElapsedTimeText::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    tick();
}

void ElapsedTimeText::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

// -- RunStatusRow

RunStatusRow::RunStatusRow(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"runStatusRow"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Both forms of the lead share one cell, so that they can cross-fade.
    auto *lead = new QWidget(this);
    auto *cell = new QGridLayout(lead);
    cell->setContentsMargins(0, 0, 0, 0);
    m_ack = new WorkingAcknowledgment(lead);
    m_phrasePage = new QWidget(lead);
    auto *phraseRow = new QHBoxLayout(m_phrasePage);
    phraseRow->setContentsMargins(0, 0, 0, 0);
    phraseRow->setSpacing(6);
    m_phrase = new RunningPhraseText(m_phrasePage);
    m_cursor = new BlinkingCursor(15, m_phrasePage);
    phraseRow->addWidget(m_phrase);
    phraseRow->addWidget(m_cursor);
    phraseRow->addStretch(1);
    phraseRow->addSpacing(8 - 6);
    cell->addWidget(m_ack, 0, 0);
    cell->addWidget(m_phrasePage, 0, 0);
    // The lead takes all spare width, which keeps the elapsed time at the right end.
    layout->addWidget(lead, 1);
    m_elapsed = new ElapsedTimeText(this);
    layout->addWidget(m_elapsed);
    m_switch = new QVariantAnimation(this);
    m_switch->setObjectName(u"runStatusSwitch"_s);
    m_switch->setDuration(switchMs);
    m_switch->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_switch, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // The animated value is the progress towards the form now wanted, while showForm takes the
        // acknowledgment's opacity, so it is inverted for the phrase. read sets m_acknowledging
        // before starting the switch, so it holds a value here.
        showForm(*m_acknowledging ? value.toReal() : 1 - value.toReal());
    });
    connect(m_switch, &QVariantAnimation::finished, this, &RunStatusRow::settleForm);
    hide();
    // The composer's rows below it move down or up as it comes and goes.
    m_fade = &Kit::SlideFade::of(this, Kit::SlideFade::Motion::slideFade, 200, QEasingCurve::InOutCubic);
}

// How far the acknowledgment is visible right now, also in the middle of a switch. Before the
// first running read there is no form yet, which counts as 0.
qreal RunStatusRow::acknowledgmentOpacity() const
{
    if (m_switch->state() == QAbstractAnimation::Running)
        return *m_acknowledging ? m_switch->currentValue().toReal() : 1 - m_switch->currentValue().toReal();
    return m_acknowledging.value_or(false) ? 1 : 0;
}

void RunStatusRow::read(const AgentViewModel &model)
{
    const bool running = model.isRunning();
    // Has to be taken before setShown, which changes what isShown reports.
    const bool entering = running && !m_fade->isShown();
    m_fade->setShown(running);
    // Leaving, it fades out as it last read.
    if (!running)
        return;
    const bool acknowledging = !model.workingMessage().isEmpty();
    if (acknowledging)
        m_ack->setText(model.workingMessage());
    else
        m_phrase->setStart(model.runStartedAt().value_or(QDateTime::currentDateTimeUtc()));
    m_elapsed->setVisible(model.runStartedAt().has_value());
    if (model.runStartedAt())
        m_elapsed->setStart(*model.runStartedAt());

    // m_acknowledging is empty until the first running read, and an empty optional differs from
    // both values, so that read counts as a change.
    const bool changed = m_acknowledging != acknowledging;
    // Must come before m_acknowledging is overwritten: a running switch's value means progress
    // towards the old form.
    const qreal from = acknowledgmentOpacity();
    m_acknowledging = acknowledging;
    if (!changed)
        return;
    m_switch->stop();
    // A row coming in shows its form at once: the row's own fade is the transition.
    if (entering || !Kit::animationsEnabled() || !window()->isVisible()) {
        settleForm();
        return;
    }
    // Both forms have to be visible in their shared cell during the cross-fade; settleForm hides
    // the one that lost.
    m_ack->setVisible(true);
    m_phrasePage->setVisible(true);
    if (!m_ackEffect) {
        m_ackEffect = new QGraphicsOpacityEffect(m_ack);
        m_ack->setGraphicsEffect(m_ackEffect);
    }
    if (!m_phraseEffect) {
        m_phraseEffect = new QGraphicsOpacityEffect(m_phrasePage);
        m_phrasePage->setGraphicsEffect(m_phraseEffect);
    }
    // Turned midway, it goes back from where it had got to.
    const qreal reached = acknowledging ? from : 1 - from;
    // Sets both opacities before the next paint, since a new effect starts at Qt's own default. If
    // the acknowledgment had faded to 0.3 when it is wanted again, the switch runs from 0.3 to 1;
    // if the phrase is wanted, reached is 0.7 and the acknowledgment goes on down from 0.3.
    showForm(from);
    m_switch->setStartValue(reached);
    m_switch->setEndValue(1.0);
    m_switch->start();
}

// The two opacities add up to 1. Settled forms have no effects, and then this does nothing.
void RunStatusRow::showForm(qreal acknowledgment)
{
    if (m_ackEffect)
        m_ackEffect->setOpacity(acknowledgment);
    if (m_phraseEffect)
        m_phraseEffect->setOpacity(1 - acknowledgment);
}

void RunStatusRow::settleForm()
{
    // Settled forms paint without an effect, as they would without the switch.
    m_ack->setGraphicsEffect(nullptr);
    m_phrasePage->setGraphicsEffect(nullptr);
    // Removing an effect from its widget deletes it, so the pointers are cleared with it; showForm
    // and read take null to mean that no effect is installed.
    m_ackEffect = nullptr;
    m_phraseEffect = nullptr;
    const bool acknowledging = m_acknowledging.value_or(false);
    m_ack->setVisible(acknowledging);
    m_phrasePage->setVisible(!acknowledging);
}

} // namespace pellox

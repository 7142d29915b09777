#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "AppUI/Kit/Pulse.h"
#include "AppUI/Kit/SlideFade.h"
#include "AppUI/Notebook/MarkdownText.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QFont>
#include <QWidget>
#include <optional>

class QTimer;
class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace pellox {

class AgentViewModel;

// The small self-animating views of a running session. Each animation runs
// only while its view is shown and animations are on, and repaints only that
// view; the timelines are anchored at the run's start.

// A view with one animation that loops while it is shown (and animations are
// on) and starts over from its first value each time it is shown again.
class LoopingOrnament : public QWidget
{
    Q_OBJECT
protected:
    // `reversing`: from `from` to `to` and back within `periodMs`.
    LoopingOrnament(int periodMs, qreal from, qreal to, QEasingCurve curve, bool reversing, QWidget *parent);
    // The animated value now.
    qreal phase() const { return m_phase; }
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    qreal m_from;
    qreal m_phase;
    QVariantAnimation *m_animation = nullptr;
};

// A one-line acknowledgement with pulsing sparkles, gradient text and a
// shimmer that crosses it every 2.4 s.
class WorkingAcknowledgment : public LoopingOrnament
{
    Q_OBJECT
public:
    explicit WorkingAcknowledgment(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    // The sparkles' pulse: running while the view shows and animations are on.
    const Kit::Pulse &sparklesPulse() const { return *m_pulse; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QString m_text;
    Kit::Pulse *m_pulse = nullptr;
};

// Text filled with a rainbow whose hue runs round once every 3 s.
class RainbowText : public LoopingOrnament
{
    Q_OBJECT
public:
    RainbowText(const QFont &font, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// A playful phrase that steps on every 6 s of the run, as rainbow text.
class RunningPhraseText : public QWidget
{
    Q_OBJECT
public:
    explicit RunningPhraseText(QWidget *parent = nullptr);
    void setStart(const QDateTime &start);
    QString text() const;
    // `phrase(at:)` of a run that began at `start`.
    static QString phrase(const QDateTime &start, const QDateTime &at);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void tick();
    QDateTime m_start;
    RainbowText *m_text = nullptr;
    QTimer *m_timer = nullptr;
};

// A thin caret fading out and in over 1.1 s, easing out of and into each
// end of its 0.55 s way.
class BlinkingCursor : public LoopingOrnament
{
    Q_OBJECT
public:
    explicit BlinkingCursor(int height, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The elapsed time of the current request as minutes:seconds, every second.
class ElapsedTimeText : public QWidget
{
    Q_OBJECT
public:
    explicit ElapsedTimeText(QWidget *parent = nullptr);
    void setStart(const QDateTime &start);
    QString text() const { return m_text; }
    static QString format(double seconds);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void tick();
    QDateTime m_start;
    QString m_text;
    QTimer *m_timer = nullptr;
};

// Assistant markdown: a MarkdownText bounded as the row it lies over is.
class StreamingMarkdownView : public MarkdownText
{
    Q_OBJECT
public:
    explicit StreamingMarkdownView(const QString &markdown, QWidget *parent = nullptr) : MarkdownText(markdown, parent)
    {
        setBounded(true);
    }
};

// The input bar's status row while a turn runs: the acknowledgement when
// there is a working message, else the running phrase and the caret; then
// the elapsed time when the run has a start. It fades in and out with the
// turn, and one form of its lead gives way to the other in a cross-fade.
class RunStatusRow : public QWidget
{
    Q_OBJECT
public:
    explicit RunStatusRow(QWidget *parent = nullptr);
    void read(const AgentViewModel &model);
    WorkingAcknowledgment *acknowledgment() const { return m_ack; }
    RunningPhraseText *phrase() const { return m_phrase; }
    ElapsedTimeText *elapsed() const { return m_elapsed; }
    // The row's own fade as turns start and end.
    const Kit::SlideFade &fade() const { return *m_fade; }
    // The cross-fade between the acknowledgement and the phrase, and how far
    // the acknowledgement shows now (0 … 1; the phrase shows the rest).
    QVariantAnimation *formSwitch() const { return m_switch; }
    qreal acknowledgmentOpacity() const;

    static constexpr int switchMs = 280;

private:
    void showForm(qreal acknowledgment);
    void settleForm();
    WorkingAcknowledgment *m_ack = nullptr;
    QWidget *m_phrasePage = nullptr;
    RunningPhraseText *m_phrase = nullptr;
    BlinkingCursor *m_cursor = nullptr;
    ElapsedTimeText *m_elapsed = nullptr;
    Kit::SlideFade *m_fade = nullptr;
    QVariantAnimation *m_switch = nullptr;
    QGraphicsOpacityEffect *m_ackEffect = nullptr;
    QGraphicsOpacityEffect *m_phraseEffect = nullptr;
    // Which form shows (or is on its way in); unset before the first read.
    std::optional<bool> m_acknowledging;
};

} // namespace pellox

#pragma once

#include "AppModel/Session/TranscriptItem.h"
#include "AppModel/Shell/ColorRole.h"
#include "AppUI/Kit/TextStyle.h"

#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QTextEdit;
class QVBoxLayout;

namespace pellox {

// The views the sidebar drawer embeds: the turn's activity card with its
// step rows, the live thinking box and the plan checklist. Each is built from
// plain values and rebuilt by the drawer when they change; none keeps state
// beyond what Qt's own widgets keep (scroll positions, selections).

// A run of text in a style and colour role of the UI kit.
QLabel *styledLabel(const QString &text, Kit::TextStyle style, QFont::Weight weight, ColorRole role, qreal opacity,
                    QWidget *parent);
// A symbol of the icon set at a text style's height.
QLabel *symbolLabel(const QString &symbol, Kit::TextStyle style, ColorRole role, qreal opacity, QWidget *parent);

// A thin line in the separator colour of the scheme shown.
class SeparatorLine : public QWidget
{
    Q_OBJECT
public:
    explicit SeparatorLine(qreal opacity = 1.0, QWidget *parent = nullptr) : QWidget(parent), m_opacity(opacity) {}

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_opacity;
};

// One step: a summary line that folds the step's arguments and result (or
// its reasoning) in and out.
class ActivityStepRow : public QWidget
{
    Q_OBJECT
public:
    // `justFlipped`: a click has just folded or unfolded it; folded, it
    // still has its detail, to ease out.
    ActivityStepRow(const ActivityStep &step, bool isExpanded, std::function<void()> toggle, QWidget *parent = nullptr,
                    bool justFlipped = false);
    // What unfolding shows under the summary; none while folded.
    QWidget *detail() const { return m_detail; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_toggle;
    QWidget *m_summaryRow = nullptr;
    QWidget *m_detail = nullptr;
};

// A tool call's arguments as key and value rows, or the text as a code block.
class ToolArgumentRowsView : public QWidget
{
    Q_OBJECT
public:
    explicit ToolArgumentRowsView(const QString &json, QWidget *parent = nullptr);
};

// A caption over a monospaced block, both in `tint` when given.
class LabeledBlock : public QWidget
{
    Q_OBJECT
public:
    LabeledBlock(const QString &label, const QString &text, std::optional<ColorRole> tint = std::nullopt,
                 QWidget *parent = nullptr);
};

// What the click that led to a card's build flipped: one step's fold, or
// with no step the card's own.
struct ActivityFlip {
    std::optional<QUuid> step;
};

// The activity item of the running turn: a header that folds the card, and
// its steps newest first (only the running one while folded). Built after a
// click's flip, the rows the flip shows or hides ease in or out over 0.2 s
// once the card is on screen (at once with animations off).
class SessionActivityCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int easeMs = 200;

    SessionActivityCard(const TranscriptItem &item, bool isCollapsed, std::function<void()> toggle,
                        std::function<void(const QUuid &)> toggleStep, const QSet<QUuid> &expandedSteps,
                        const std::optional<ActivityFlip> &flip = std::nullopt, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void ease(QWidget *row, bool shown);

    std::function<void()> m_toggle;
    QWidget *m_header = nullptr;
    struct Easing {
        QPointer<QWidget> row;
        bool shown = false;
    };
    QList<Easing> m_easing;
};

// The streamed text of the running turn: its latest line in a panel marked
// "latest", what came before in a short area kept scrolled to its end.
class ThinkingStreamBox : public QWidget
{
    Q_OBJECT
public:
    explicit ThinkingStreamBox(QWidget *parent = nullptr);
    void setText(const QString &text, const std::optional<QString> &effortLabel);
    QString current() const;
    QString history() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void tintHistory();
    QLabel *m_effort = nullptr;
    QWidget *m_current = nullptr;
    QWidget *m_divider = nullptr;
    // A read-only text view lays out only what it shows: the history is
    // replaced at every flush of the stream.
    QTextEdit *m_history = nullptr;
    QString m_historyText;
    QString m_text;
};

// The agent's to-do list as a checklist with its progress.
class SessionPlanCard : public QWidget
{
    Q_OBJECT
public:
    explicit SessionPlanCard(const QList<TodoItem> &todos, QWidget *parent = nullptr);
};

} // namespace pellox

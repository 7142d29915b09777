#include "AppUI/Transcript/ActivityViews.h"

#include "AppModel/SessionPane/TranscriptRows.h"
#include "AppModel/Transcript/ActivityCardLabels.h"
#include "AppModel/Transcript/DrawerLabels.h"
#include "AppModel/Transcript/ThinkingStream.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/SlideFade.h"
#include "AppUI/Kit/Spinner.h"
#include "AppUI/Kit/Theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

using Kit::TextStyle;

// Colours follow the widget's scheme: set again when the palette changes.
class RoleLabel : public QLabel
{
public:
    RoleLabel(const QString &text, ColorRole role, qreal opacity, QWidget *parent)
        : QLabel(text, parent), m_role(role), m_opacity(opacity)
    {
        setTextFormat(Qt::PlainText);
        tint();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
            tint();
    }

private:
    void tint()
    {
        QPalette p = palette();
        const QColor color = Kit::color(m_role, parentWidget() ? parentWidget() : this, m_opacity);
        if (p.color(QPalette::WindowText) == color)
            return;
        p.setColor(QPalette::WindowText, color);
        p.setColor(QPalette::Text, color);
        setPalette(p);
    }

    ColorRole m_role;
    qreal m_opacity;
};

// A monospaced block on a faint rounded fill.
class CodeBlock : public RoleLabel
{
public:
    CodeBlock(const QString &text, ColorRole role, QWidget *parent)
        : RoleLabel(SessionPane::codeBlockText(text), role, 1.0, parent)
    {
        QFont font = Kit::font(TextStyle::caption);
        font.setFamily(u"monospace"_s);
        font.setStyleHint(QFont::Monospace);
        setFont(font);
        setWordWrap(true);
        setContentsMargins(8, 6, 8, 6);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Kit::paintCard(painter, QRectF(rect()), Kit::color(ColorRole::secondary, this, 0.08), 6);
        painter.end();
        QLabel::paintEvent(event);
    }
};

QHBoxLayout *row(QWidget *parent, int spacing, Qt::Alignment align = Qt::AlignVCenter)
{
    auto *layout = new QHBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(align);
    return layout;
}

QVBoxLayout *column(QWidget *parent, int spacing, const QMargins &margins = {})
{
    auto *layout = new QVBoxLayout(parent);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

Kit::Spinner *smallSpinner(QWidget *parent, int diameter, ColorRole role)
{
    auto *spinner = new Kit::Spinner(parent, diameter, role);
    spinner->setFixedSize(diameter, diameter);
    return spinner;
}

} // namespace

QLabel *styledLabel(const QString &text, Kit::TextStyle style, QFont::Weight weight, ColorRole role, qreal opacity,
                    QWidget *parent)
{
    auto *label = new RoleLabel(text, role, opacity, parent);
    label->setFont(Kit::font(style, weight));
    return label;
}

QLabel *symbolLabel(const QString &symbol, Kit::TextStyle style, ColorRole role, qreal opacity, QWidget *parent)
{
    auto *label = new QLabel(parent);
    const int side = QFontMetrics(Kit::font(style)).height();
    label->setPixmap(Kit::icon(symbol, Kit::color(role, parent, opacity), side));
    label->setFixedSize(side, side);
    return label;
}

void SeparatorLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Kit::color(ColorRole::separator, this, m_opacity));
}

// -- ToolArgumentRows and LabeledBlock

ToolArgumentRowsView::ToolArgumentRowsView(const QString &json, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"ToolArgumentRows"_s);
    auto *layout = column(this, 6);
    const ToolArgumentRows shown = ToolArgumentRows::from(json);
    if (shown.codeBlock) {
        layout->addWidget(new CodeBlock(*shown.codeBlock, ColorRole::primary, this));
        return;
    }
    for (const SessionPane::ArgRow &arg : shown.rows) {
        auto *line = new QWidget(this);
        if (arg.isBlock) {
            auto *stack = column(line, 3);
            stack->addWidget(styledLabel(arg.key, TextStyle::caption2, QFont::DemiBold, ColorRole::secondary, 1, line));
            stack->addWidget(new CodeBlock(arg.value, ColorRole::primary, line));
        } else {
            auto *pair = row(line, 6, Qt::AlignLeft | Qt::AlignTop);
            pair->addWidget(styledLabel(arg.key, TextStyle::caption2, QFont::DemiBold, ColorRole::secondary, 1, line));
            auto *value = styledLabel(arg.value, TextStyle::caption, QFont::Normal, ColorRole::primary, 1, line);
            value->setWordWrap(true);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            pair->addWidget(value, 1);
        }
        layout->addWidget(line);
    }
}

LabeledBlock::LabeledBlock(const QString &label, const QString &text, std::optional<ColorRole> tint, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"LabeledBlock"_s);
    auto *layout = column(this, 3);
    layout->addWidget(styledLabel(label, TextStyle::caption2, QFont::DemiBold, tint.value_or(ColorRole::secondary), 1, this));
    layout->addWidget(new CodeBlock(text, tint.value_or(ColorRole::primary), this));
}

// -- ActivityStepRow

ActivityStepRow::ActivityStepRow(const ActivityStep &step, bool isExpanded, std::function<void()> toggle,
                                 bool justFlipped, QWidget *parent)
    : QWidget(parent), m_toggle(std::move(toggle))
{
    setObjectName(u"ActivityStepRow"_s);
    auto *layout = column(this, 3, QMargins(4, 0, 0, 0));
    m_summaryRow = new QWidget(this);
    m_summaryRow->setCursor(Qt::PointingHandCursor);
    auto *line = row(m_summaryRow, 6, Qt::AlignLeft | Qt::AlignTop);
    const bool reasoning = step.kind == ActivityStep::Kind::reasoning;
    const QString symbol = reasoning ? u"brain"_s : step.isError ? u"xmark.octagon"_s : u"wrench.and.screwdriver"_s;
    const ColorRole tint = step.isError ? ColorRole::red : reasoning ? ColorRole::indigo : ColorRole::purple;
    line->addWidget(symbolLabel(symbol, TextStyle::caption2, tint, 1, m_summaryRow));
    auto *summary = styledLabel(ActivityCardLabels::stepSummary(step), TextStyle::caption, QFont::Normal,
                                ColorRole::secondary, 1, m_summaryRow);
    summary->setObjectName(u"stepSummary"_s);
    summary->setWordWrap(isExpanded);
    if (!isExpanded)
        summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(summary, 1);
    if (step.running)
        line->addWidget(smallSpinner(m_summaryRow, 12, ColorRole::secondary));
    layout->addWidget(m_summaryRow);
    // Just folded by a click, the row keeps its detail while it eases out.
    if (!isExpanded && !justFlipped)
        return;
    m_detail = new QWidget(this);
    m_detail->setObjectName(u"stepDetail"_s);
    auto *detail = column(m_detail, 3);
    layout->addWidget(m_detail);
    if (reasoning) {
        auto *text = styledLabel(step.detail, TextStyle::callout, QFont::Normal, ColorRole::secondary, 1, m_detail);
        QFont italic = text->font();
        italic.setItalic(true);
        text->setFont(italic);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        detail->addWidget(text);
        return;
    }
    detail->addWidget(new ToolArgumentRowsView(step.detail, m_detail));
    if (!step.result.isEmpty())
        detail->addWidget(new LabeledBlock(u"result"_s, step.result,
                                           step.isError ? std::optional(ColorRole::red) : std::nullopt, m_detail));
}

void ActivityStepRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_summaryRow->geometry().contains(event->position().toPoint()) &&
        m_toggle) {
        m_toggle();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// -- SessionActivityCard

SessionActivityCard::SessionActivityCard(const TranscriptItem &item, bool isCollapsed, std::function<void()> toggle,
                                         std::function<void(const QUuid &)> toggleStep,
                                         const QSet<QUuid> &expandedSteps, const std::optional<ActivityFlip> &flip,
                                         QWidget *parent)
    : QWidget(parent), m_toggle(std::move(toggle))
{
    setObjectName(u"SessionActivityCard"_s);
    const bool running = std::any_of(item.steps.cbegin(), item.steps.cend(), [](const ActivityStep &s) { return s.running; });
    auto *layout = column(this, 5);
    m_header = new QWidget(this);
    m_header->setObjectName(u"activityHeader"_s);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->installEventFilter(this);
    auto *line = row(m_header, 6);
    auto *chevron = symbolLabel(isCollapsed ? u"chevron.right"_s : u"chevron.down"_s, TextStyle::caption2,
                                ColorRole::secondary, 1, m_header);
    chevron->setFixedWidth(9);
    chevron->setScaledContents(true);
    line->addWidget(chevron);
    line->addWidget(symbolLabel(u"wand.and.snowflake"_s, TextStyle::caption2, ColorRole::purple, 1, m_header));
    if (running)
        line->addWidget(smallSpinner(m_header, 10, ColorRole::purple));
    auto *title = styledLabel(ActivityCardLabels::header(item, running), TextStyle::caption, QFont::Normal,
                              running ? ColorRole::purple : ColorRole::secondary, 1, m_header);
    title->setObjectName(u"activityHeaderText"_s);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(title, 1);
    layout->addWidget(m_header);

    const auto addStep = [&](const ActivityStep &step) {
        const QUuid id = step.id;
        const bool expanded = expandedSteps.contains(id);
        const bool stepFlipped = flip && flip->step == id;
        auto *row = new ActivityStepRow(step, expanded, [toggleStep, id] {
            if (toggleStep)
                toggleStep(id);
        }, stepFlipped, this);
        layout->addWidget(row);
        if (stepFlipped && row->detail())
            ease(row->detail(), expanded);
        return row;
    };
    // While folded only the running step shows; the click that folds or
    // unfolds the card eases the others out or in.
    const auto last =
        std::find_if(item.steps.crbegin(), item.steps.crend(), [](const ActivityStep &s) { return s.running; });
    const bool cardFlipped = flip && !flip->step;
    if (!isCollapsed || cardFlipped) {
        for (auto it = item.steps.crbegin(); it != item.steps.crend(); ++it) {
            ActivityStepRow *row = addStep(*it);
            if (cardFlipped && it != last)
                ease(row, !isCollapsed);
        }
    } else if (running) {
        addStep(*last);
    }
}

void SessionActivityCard::ease(QWidget *row, bool shown)
{
    // Shown from nothing: it stays out until the motion brings it in.
    if (shown)
        row->hide();
    m_easing.append({row, shown});
}

void SessionActivityCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // On screen only: a motion started before that would jump to its end.
    if (m_easing.isEmpty())
        return;
    if (QLayout *outer = parentWidget() ? parentWidget()->layout() : nullptr)
        outer->activate();
    layout()->activate();
    for (const auto &[row, shown] : std::exchange(m_easing, {})) {
        if (!row)
            continue;
        Kit::SlideFade &motion =
            Kit::SlideFade::of(row, Kit::SlideFade::Motion::slideFade, easeMs, QEasingCurve::InOutQuad);
        if (shown)
            motion.show();
        else
            motion.hide([row] {
                if (row)
                    row->deleteLater();
            });
    }
}

bool SessionActivityCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_toggle) {
        m_toggle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// -- ThinkingStreamBox

namespace {

// The current line's panel: a rounded indigo tint behind the text.
class CurrentPanel : public RoleLabel
{
public:
    explicit CurrentPanel(QWidget *parent) : RoleLabel({}, ColorRole::primary, 0.82, parent)
    {
        setObjectName(u"thinkingCurrent"_s);
        setFont(Kit::font(TextStyle::callout, QFont::Medium));
        setWordWrap(true);
        setContentsMargins(8, 8, 8, 8);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        // At most four lines.
        setMaximumHeight(QFontMetrics(font()).lineSpacing() * 4 + 3 * 3 + 16);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Kit::paintCard(painter, QRectF(rect()), Kit::color(ColorRole::indigo, this, 0.08), 7);
        painter.end();
        QLabel::paintEvent(event);
    }
};

// How `after` follows from `before` when a window slid along a growing
// text: the first `keep` characters stay, the `drop` after them go and `add`
// comes at the end. None when `after` is not of that form.
struct Slide {
    qsizetype keep = 0;
    qsizetype drop = 0;
    QString add;
};

std::optional<Slide> slideOf(const QString &before, const QString &after)
{
    qsizetype keep = 0;
    const qsizetype common = std::min(before.size(), after.size());
    while (keep < common && before.at(keep) == after.at(keep))
        ++keep;
    if (keep == 0 || keep == before.size())
        return std::nullopt;
    const QStringView rest = QStringView(after).mid(keep);
    const QStringView probe = rest.left(64);
    if (probe.isEmpty())
        return std::nullopt;
    // Where the rest of `after` begins inside `before`: the end of `before` from there on is
    // the start of the rest.
    for (qsizetype at = before.indexOf(probe, keep + 1); at >= 0; at = before.indexOf(probe, at + 1)) {
        const QStringView tail = QStringView(before).mid(at);
        if (rest.startsWith(tail))
            return Slide{keep, at - keep, rest.mid(tail.size()).toString()};
    }
    return std::nullopt;
}

} // namespace

ThinkingStreamBox::ThinkingStreamBox(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"ThinkingStreamBox"_s);
    setMaximumHeight(200 + 20);
    auto *layout = column(this, 8, QMargins(10, 10, 10, 10));
    auto *header = new QWidget(this);
    auto *line = row(header, 6);
    line->addWidget(symbolLabel(u"brain"_s, TextStyle::caption, ColorRole::indigo, 1, header));
    line->addWidget(styledLabel(u"Thinking"_s, TextStyle::caption, QFont::DemiBold, ColorRole::indigo, 1, header));
    m_effort = styledLabel({}, TextStyle::caption, QFont::Normal, ColorRole::indigo, 0.65, header);
    m_effort->setObjectName(u"thinkingEffort"_s);
    line->addWidget(m_effort);
    line->addStretch(1);
    auto *latest = styledLabel(u"latest"_s, TextStyle::caption2, QFont::Medium, ColorRole::secondary, 1, header);
    latest->setContentsMargins(5, 1, 5, 1);
    latest->setStyleSheet(u"background: %1; border-radius: 6px;"_s.arg(Kit::color(ColorRole::indigo, this, 0.10).name(QColor::HexArgb)));
    line->addWidget(latest);
    layout->addWidget(header);
    m_current = new CurrentPanel(this);
    layout->addWidget(m_current);
    m_divider = new SeparatorLine(0.45, this);
    m_divider->setFixedHeight(1);
    layout->addWidget(m_divider);
    m_history = new QPlainTextEdit(this);
    m_history->setObjectName(u"thinkingHistory"_s);
    m_history->setReadOnly(true);
    m_history->setFrameShape(QFrame::NoFrame);
    m_history->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_history->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_history->setFixedHeight(86);
    m_history->setFont(Kit::font(TextStyle::callout));
    m_history->viewport()->setAutoFillBackground(false);
    m_history->setBackgroundVisible(false);
    tintHistory();
    m_history->document()->setDocumentMargin(0);
    layout->addWidget(m_history);
    m_divider->hide();
    m_history->hide();
}

void ThinkingStreamBox::setText(const QString &text, const std::optional<QString> &effortLabel)
{
    m_effort->setVisible(effortLabel.has_value());
    if (effortLabel)
        m_effort->setText(u"· effort "_s + *effortLabel);
    if (text == m_text)
        return;
    m_text = text;
    const ThinkingStream::DisplayParts parts = ThinkingStream::displayParts(text);
    if (m_current->text() != parts.current)
        m_current->setText(parts.current);
    const bool hasHistory = !parts.history.isEmpty();
    const bool wasShown = !m_history->isHidden();
    m_divider->setVisible(hasHistory);
    m_history->setVisible(hasHistory);
    if (m_historyText == parts.history)
        return;
    const bool grew = !m_historyText.isEmpty() && parts.history.startsWith(m_historyText);
    if (grew) {
        // The common flush: more of the same line; the view lays out only the end.
        QTextCursor end(m_history->document());
        end.movePosition(QTextCursor::End);
        end.insertText(parts.history.mid(m_historyText.size()));
    } else if (const std::optional<Slide> slide = slideOf(m_historyText, parts.history)) {
        // A long stream: its shown tail moved on, so the history lost some of
        // its beginning and gained at its end. Only those two places change;
        // setting the whole text again would lay all of it out anew.
        QTextCursor cursor(m_history->document());
        cursor.beginEditBlock();
        cursor.setPosition(int(slide->keep));
        cursor.setPosition(int(slide->keep + slide->drop), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(slide->add);
        cursor.endEditBlock();
    } else {
        m_history->setPlainText(parts.history);
    }
    m_historyText = parts.history;
    // Each change keeps the newest history in view; a first showing stays at its top.
    if (wasShown && hasHistory) {
        QScrollBar *bar = m_history->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

void ThinkingStreamBox::tintHistory()
{
    QPalette palette = m_history->palette();
    const QColor text = Kit::color(ColorRole::primary, this, 0.72);
    if (palette.color(QPalette::Text) == text && palette.color(QPalette::Base) == Qt::transparent)
        return;
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, text);
    m_history->setPalette(palette);
}

void ThinkingStreamBox::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The scheme is known once the box is in its window, and changes with it.
    if (m_history && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
        tintHistory();
}

QString ThinkingStreamBox::current() const
{
    return m_current->text();
}

QString ThinkingStreamBox::history() const
{
    return m_historyText;
}

void ThinkingStreamBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, Kit::color(ColorRole::indigo, this, 0.08));
    gradient.setColorAt(1, Kit::color(ColorRole::purple, this, 0.045));
    painter.setPen(QPen(Kit::color(ColorRole::indigo, this, 0.18), 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(box, 10, 10);
}

// -- SessionPlanCard

SessionPlanCard::SessionPlanCard(const QList<TodoItem> &todos, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"SessionPlanCard"_s);
    auto *layout = column(this, 7);
    auto *header = new QWidget(this);
    auto *line = row(header, 6);
    line->addWidget(symbolLabel(u"checklist"_s, TextStyle::caption, ColorRole::teal, 1, header));
    line->addWidget(styledLabel(u"Plan"_s, TextStyle::caption, QFont::Bold, ColorRole::teal, 1, header));
    line->addStretch(1);
    auto *progress = styledLabel(DrawerLabels::planProgress(todos), TextStyle::caption2, QFont::Normal,
                                 ColorRole::secondary, 1, header);
    progress->setObjectName(u"planProgress"_s);
    QFont mono = progress->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(u"monospace"_s);
    progress->setFont(mono);
    line->addWidget(progress);
    layout->addWidget(header);
    for (const TodoItem &todo : todos) {
        auto *entry = new QWidget(this);
        entry->setObjectName(u"planRow"_s);
        auto *cells = row(entry, 8, Qt::AlignLeft | Qt::AlignTop);
        QString symbol = u"circle"_s;
        ColorRole tint = ColorRole::secondary;
        if (todo.status == TodoItem::Status::inProgress) {
            symbol = u"circle.lefthalf.filled"_s;
            tint = ColorRole::teal;
        } else if (todo.status == TodoItem::Status::completed) {
            symbol = u"checkmark.circle.fill"_s;
            tint = ColorRole::green;
        }
        cells->addWidget(symbolLabel(symbol, TextStyle::caption, tint, 1, entry));
        auto *texts = new QWidget(entry);
        auto *stack = column(texts, 2);
        const bool done = todo.status == TodoItem::Status::completed;
        auto *content = styledLabel(todo.content, TextStyle::callout,
                                    todo.status == TodoItem::Status::inProgress ? QFont::DemiBold : QFont::Normal,
                                    done ? ColorRole::secondary : ColorRole::primary, 1, texts);
        content->setObjectName(u"planContent"_s);
        QFont font = content->font();
        font.setStrikeOut(done);
        content->setFont(font);
        content->setWordWrap(true);
        stack->addWidget(content);
        if (todo.note && !todo.note->isEmpty()) {
            auto *note = styledLabel(*todo.note, TextStyle::caption, QFont::Normal, ColorRole::secondary, 1, texts);
            note->setObjectName(u"planNote"_s);
            note->setWordWrap(true);
            stack->addWidget(note);
        }
        cells->addWidget(texts, 1);
        layout->addWidget(entry);
    }
}

} // namespace pellox

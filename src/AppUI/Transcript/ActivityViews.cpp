/*
 * Supplies the widgets that show an agent's activity: foldable cards of steps, tool arguments and
 * results, the live thinking text and the plan. Cards and step rows take their data and folded
 * state when they are built. A click only calls the toggle they were given, and an optional flip
 * tells a new card which part to ease in or out once it is on screen. ThinkingStreamBox instead
 * lives on while its text grows: setText() splits the text into a current line and a history and
 * edits the history's document only where it changed.
 */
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
#include "AppUI/SessionPane/TranscriptRowDelegate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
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
        // The colour is looked up through the parent, so a move to another parent can change it
        // just as a new palette can.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
            tint();
    }

private:
    void tint()
    {
        QPalette p = palette();
        // Asks the parent where there is one, since this label's own palette already carries the
        // colour set below.
        const QColor color = Kit::color(m_role, parentWidget() ? parentWidget() : this, m_opacity);
        // setPalette() sends another PaletteChange, which leads back here. Returning on an equal
        // colour ends that round after one pass.
        if (p.color(QPalette::WindowText) == color)
            return;
        p.setColor(QPalette::WindowText, color);
        p.setColor(QPalette::Text, color);
        setPalette(p);
    }

    ColorRole m_role;
    qreal m_opacity;
};

// One argument row or code block, drawn by the transcript's own painters so
// that the drawer and the transcript show them alike. A press into its text
// lends a read-only text view over the text, which selects and copies.
class PaintedArgument : public QWidget
{
public:
    PaintedArgument(const SessionPane::ArgRow &row, QWidget *parent) : QWidget(parent), m_row(row) { init(); }
    PaintedArgument(const QString &block, std::optional<ColorRole> tint, QWidget *parent)
        : QWidget(parent), m_block(block), m_tint(tint)
    {
        init();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return draw(nullptr, width, nullptr); }
    // Before a layout has given it a width, the height is worked out for an assumed width of 200.
    QSize sizeHint() const override { return {200, heightForWidth(width() > 0 ? width() : 200)}; }
    // The height follows the width the layout gives (heightForWidth).
    QSize minimumSizeHint() const override { return {60, 0}; }
    // Where the selectable text lies, and what it says.
    TranscriptRowDelegate::SelectableText shownText() const
    {
        TranscriptRowDelegate::SelectableText text;
        draw(nullptr, width(), &text);
        return text;
    }
    QPlainTextEdit *lentView() const { return m_lent; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        draw(&painter, width(), nullptr);
    }
    // The press that lends the view is also passed on to it, so a drag selects from the first
    // press on. Qt keeps sending the moves and the release to the widget that took the press,
    // which is this one, so those are forwarded too. Presses beside the text or with another
    // button go to the base class.
    void mousePressEvent(QMouseEvent *event) override
    {
        const TranscriptRowDelegate::SelectableText text = shownText();
        if (event->button() != Qt::LeftButton || !text.rect.contains(event->position().toPoint())) {
            QWidget::mousePressEvent(event);
            return;
        }
        lend(text);
        forward(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override { forward(event); }
    void mouseReleaseEvent(QMouseEvent *event) override { forward(event); }
    void resizeEvent(QResizeEvent *event) override
    {
        // The text's rectangle depends on the width, so a lent view has to be laid over it again.
        QWidget::resizeEvent(event);
        if (m_lent)
            m_lent->setGeometry(shownText().rect.adjusted(0, 0, 0, 4));
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The view goes back when the focus leaves it; the painted text shows again.
        if (watched == m_lent && event->type() == QEvent::FocusOut) {
            // The view is still handling this very event, so it is only marked for deletion.
            // Clearing m_lent at once lets draw() paint the text again and lets the next press
            // make a new view.
            m_lent->hide();
            m_lent->deleteLater();
            m_lent = nullptr;
            update();
        }
        // The view still gets its own events, the loss of focus included.
        return false;
    }

private:
    void init()
    {
        setObjectName(m_row ? u"argumentRow"_s : u"codeBlock"_s);
        // As tall as its text at the width it is given, no taller.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setCursor(Qt::IBeamCursor);
    }
    // Measuring, painting and finding the selectable text go through the same call, so the three
    // cannot disagree. Without a painter nothing is drawn, with `text` the rectangle and the
    // characters are reported, and the result is the height.
    int draw(QPainter *painter, int width, TranscriptRowDelegate::SelectableText *text) const
    {
        // A layout may ask with a width of 0 or less. It is answered as for 40.
        width = std::max(width, 40);
        // m_row decides the form: an argument row when it is set, else a code block. The last
        // argument is false while a lent view lies over the text, which would otherwise show
        // twice.
        if (m_row)
            return TranscriptRowDelegate::argRow(painter, {}, width, *m_row, this, text, !m_lent);
        const std::optional<QColor> tint = m_tint ? std::optional(Kit::color(*m_tint, this)) : std::nullopt;
        return TranscriptRowDelegate::codeBlock(painter, {}, width, m_block, tint, this, text, !m_lent);
    }
    void lend(const TranscriptRowDelegate::SelectableText &text)
    {
        if (!m_lent) {
            m_lent = new QPlainTextEdit(this);
            m_lent->setObjectName(u"argumentTextView"_s);
            m_lent->setReadOnly(true);
            m_lent->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            m_lent->setFrameShape(QFrame::NoFrame);
            m_lent->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_lent->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_lent->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            // No margin of its own, so the view's text starts where the painted text does.
            m_lent->document()->setDocumentMargin(0);
            m_lent->setBackgroundVisible(false);
            m_lent->viewport()->setAutoFillBackground(false);
            // Reached by the pointer only, so the view does not become a stop for Tab.
            m_lent->setFocusPolicy(Qt::ClickFocus);
            m_lent->installEventFilter(this);
        }
        // Font, colour and place come from what was painted, so the text does not jump when the
        // view covers it. The base is transparent to let the painted background show through.
        m_lent->setFont(text.font);
        QPalette colors = m_lent->palette();
        colors.setColor(QPalette::Text, text.color);
        colors.setColor(QPalette::Base, Qt::transparent);
        m_lent->setPalette(colors);
        m_lent->setPlainText(text.text);
        m_lent->setGeometry(text.rect.adjusted(0, 0, 0, 4));
        m_lent->show();
        // Needed for the view's end as well as for copying: eventFilter() takes the view back when
        // it loses the focus, so it must have had it.
        m_lent->setFocus(Qt::MouseFocusReason);
        update();
    }
    void forward(QMouseEvent *event)
    {
        if (!m_lent)
            return;
        // A text edit handles the mouse in its viewport, so the event goes there with its position
        // mapped. sendEvent() delivers before it returns, so an event on the stack will do.
        QWidget *target = m_lent->viewport();
        QMouseEvent moved(event->type(), target->mapFrom(this, event->position()), event->scenePosition(),
                          event->globalPosition(), event->button(), event->buttons(), event->modifiers());
        QCoreApplication::sendEvent(target, &moved);
    }

    std::optional<SessionPane::ArgRow> m_row;
    QString m_block;
    std::optional<ColorRole> m_tint;
    QPlainTextEdit *m_lent = nullptr;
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
    // As tall as a line of the given text style, so the symbol stands level with a label in that
    // style.
    const int side = QFontMetrics(Kit::font(style)).height();
    label->setPixmap(Kit::icon(symbol, Kit::color(role, parent, opacity), side));
    label->setFixedSize(side, side);
    return label;
}

void SeparatorLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Looked up at each painting, so the line follows a change of scheme without handling it.
    painter.fillRect(rect(), Kit::color(ColorRole::separator, this, m_opacity));
}

// -- ToolArgumentRows and LabeledBlock

ToolArgumentRowsView::ToolArgumentRowsView(const QString &json, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"ToolArgumentRows"_s);
    auto *layout = column(this, 6);
    // Yields a code block or a list of rows. When there is a block, the rows are not looked at.
    const ToolArgumentRows shown = ToolArgumentRows::from(json);
    if (shown.codeBlock) {
        layout->addWidget(new PaintedArgument(*shown.codeBlock, std::nullopt, this));
        return;
    }
    for (const SessionPane::ArgRow &arg : shown.rows)
        layout->addWidget(new PaintedArgument(arg, this));
}

LabeledBlock::LabeledBlock(const QString &label, const QString &text, std::optional<ColorRole> tint, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"LabeledBlock"_s);
    auto *layout = column(this, 3);
    // Without a tint the caption falls back to the secondary colour, while the block below is
    // given the empty optional as it is.
    layout->addWidget(styledLabel(label, TextStyle::caption2, QFont::DemiBold, tint.value_or(ColorRole::secondary), 1, this));
    layout->addWidget(new PaintedArgument(text, tint, this));
}

// -- ActivityStepRow

ActivityStepRow::ActivityStepRow(const ActivityStep &step, bool isExpanded, std::function<void()> toggle,
                                 QWidget *parent, bool justFlipped)
    : QWidget(parent), m_toggle(std::move(toggle))
{
    setObjectName(u"ActivityStepRow"_s);
    auto *layout = column(this, 3, QMargins(4, 0, 0, 0));
    m_summaryRow = new QWidget(this);
    m_summaryRow->setCursor(Qt::PointingHandCursor);
    auto *line = row(m_summaryRow, 6, Qt::AlignLeft | Qt::AlignTop);
    const bool reasoning = step.kind == ActivityStep::Kind::reasoning;
    // The kind is tested first for the symbol and the error first for the colour, so a reasoning
    // step that failed shows the brain in red.
    const QString symbol = reasoning ? u"brain"_s : step.isError ? u"xmark.octagon"_s : u"wrench.and.screwdriver"_s;
    const ColorRole tint = step.isError ? ColorRole::red : reasoning ? ColorRole::indigo : ColorRole::purple;
    line->addWidget(symbolLabel(symbol, TextStyle::caption2, tint, 1, m_summaryRow));
    auto *summary = styledLabel(ActivityCardLabels::stepSummary(step), TextStyle::caption, QFont::Normal,
                                ColorRole::secondary, 1, m_summaryRow);
    summary->setObjectName(u"stepSummary"_s);
    // Unfolded, the summary wraps. Folded, it stays on one line, and the ignored width lets it be
    // cut off where a long summary would otherwise widen the whole card.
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
    // m_detail is made only past the return above, so a plainly folded row has none. That is why
    // SessionActivityCard tests detail() before it eases it.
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
    // A tool step without a result, such as one still running, shows its arguments alone.
    if (!step.result.isEmpty())
        detail->addWidget(new LabeledBlock(u"result"_s, step.result,
                                           step.isError ? std::optional(ColorRole::red) : std::nullopt, m_detail));
}

void ActivityStepRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release over the summary toggles, so a click or a selection in the detail below does
    // not fold the step. With no callback the event takes its normal way.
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
    // The header is a plain widget without a click signal, so the card watches its mouse releases
    // in eventFilter().
    m_header->installEventFilter(this);
    auto *line = row(m_header, 6);
    auto *chevron = symbolLabel(isCollapsed ? u"chevron.right"_s : u"chevron.down"_s, TextStyle::caption2,
                                ColorRole::secondary, 1, m_header);
    // Both chevrons get the same width, so the symbol and title after them do not move when the
    // card folds.
    chevron->setFixedWidth(9);
    chevron->setScaledContents(true);
    line->addWidget(chevron);
    line->addWidget(symbolLabel(u"wand.and.snowflake"_s, TextStyle::caption2, ColorRole::purple, 1, m_header));
    if (running)
        line->addWidget(smallSpinner(m_header, 10, ColorRole::purple));
    auto *title = styledLabel(ActivityCardLabels::header(item, running), TextStyle::caption, QFont::Normal,
                              running ? ColorRole::purple : ColorRole::secondary, 1, m_header);
    title->setObjectName(u"activityHeaderText"_s);
    // Lets a long title be cut off at the card's edge, where its full width would otherwise become
    // the card's minimum.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(title, 1);
    layout->addWidget(m_header);

    // Adds one row below those already there. The row's callback copies toggleStep and the id,
    // because the constructor's references are no longer valid when a click comes.
    const auto addStep = [&](const ActivityStep &step) {
        const QUuid id = step.id;
        const bool expanded = expandedSteps.contains(id);
        // An empty flip->step means that the card itself was flipped. An empty optional equals no
        // id, so then no single step counts as flipped.
        const bool stepFlipped = flip && flip->step == id;
        auto *row = new ActivityStepRow(step, expanded, [toggleStep, id] {
            if (toggleStep)
                toggleStep(id);
        }, this, stepFlipped);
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
    // A card just folded still builds all its rows, because they have to be there to ease out.
    if (!isCollapsed || cardFlipped) {
        // Walks the steps from the back, so the last one in the list stands at the top.
        for (auto it = item.steps.crbegin(); it != item.steps.crend(); ++it) {
            ActivityStepRow *row = addStep(*it);
            // The running step shows folded and unfolded alike, so it does not move. With steps A,
            // B and C and only B running, folding eases C and A out and leaves B. When nothing
            // runs, `last` is the end iterator and every row eases.
            if (cardFlipped && it != last)
                ease(row, !isCollapsed);
        }
    } else if (running) {
        // `running` being true guarantees that the search found a step, so `last` may be
        // dereferenced here.
        addStep(*last);
    }
}

void SessionActivityCard::ease(QWidget *row, bool shown)
{
    // Shown from nothing: it stays out until the motion brings it in.
    if (shown)
        row->hide();
    // Only noted here. The motion itself starts in showEvent(), once the card is on screen.
    m_easing.append({row, shown});
}

void SessionActivityCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // On screen only: a motion started before that would jump to its end.
    if (m_easing.isEmpty())
        return;
    // The outer layout goes first to give the card its width, then the card's own layout places
    // the rows, so the motions start from settled sizes.
    if (QLayout *outer = parentWidget() ? parentWidget()->layout() : nullptr)
        outer->activate();
    layout()->activate();
    // The exchange empties the list before any motion starts, so showing the card again does not
    // play the same motions twice.
    for (const auto &[row, shown] : std::exchange(m_easing, {})) {
        if (!row)
            continue;
        Kit::SlideFade &motion =
            Kit::SlideFade::of(row, Kit::SlideFade::Motion::slideFade, easeMs, QEasingCurve::InOutQuad);
        // A row that eases in stays. One that eases out is deleted at the end of its motion, which
        // leaves the card as if it had been built folded.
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
    // Other events of the header pass through untouched. The release that toggles is consumed, so
    // it goes no further.
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_toggle) {
        m_toggle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// -- ThinkingStreamBox

namespace {

// Three points of extra room between the lines of the box's texts.
constexpr int thinkingLineGap = 3;

void spaceLines(QTextDocument &document)
{
    QTextCursor all(&document);
    all.select(QTextCursor::Document);
    QTextBlockFormat format;
    // This line-height type adds the gap to a line's natural height and does not replace it. Text
    // inserted later through a cursor takes on the format of the block around it, so
    // ThinkingStreamBox::setText() need not call this after its small edits.
    format.setLineHeight(thinkingLineGap, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(format);
}

// A read-only text whose lines stand `thinkingLineGap` apart; it selects and copies.
class SpacedText : public QTextEdit
{
public:
    explicit SpacedText(QWidget *parent) : QTextEdit(parent)
    {
        setReadOnly(true);
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Selected with the pointer; no insertion point shows in it.
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setFocusPolicy(Qt::ClickFocus);
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
    }
    // `whole` is what was written when `text` shows only its start and an
    // ellipsis; `cut` is where the two part.
    void setText(const QString &text, const QString &whole = {}, qsizetype cut = 0)
    {
        m_whole = whole;
        m_cut = cut;
        // Setting the text drops the earlier block formats, so the spacing has to be applied again
        // after it.
        setPlainText(text);
        spaceLines(*document());
    }

protected:
    // A selection that reaches the ellipsis copies the rest of what was written too.
    QMimeData *createMimeDataFromSelection() const override
    {
        const QTextCursor selection = textCursor();
        // characterCount() includes the document's closing separator: for "abc" it is 4, and a
        // selection reaches the end at position 3. A selection that stops earlier, or a text shown
        // in full, is copied in the usual way.
        if (m_whole.isEmpty() || selection.selectionEnd() < document()->characterCount() - 1)
            return QTextEdit::createMimeDataFromSelection();
        // Before the cut the shown text is what was written; after it the
        // shortened line no longer maps onto it, so the copy starts at the cut.
        // (The editor's own data would fill its plain text in from the shown
        // text when it is read: plain data instead.)
        auto *data = new QMimeData;
        // With the cut at 50, a selection from 10 to the end copies the written text from 10 on.
        // One that starts at 60, within the shortened line, copies from 50.
        data->setText(m_whole.mid(std::min<qsizetype>(selection.selectionStart(), m_cut)));
        return data;
    }

public:
    void tint(const QColor &color)
    {
        QPalette p = palette();
        if (p.color(QPalette::Text) == color && p.color(QPalette::Base) == Qt::transparent)
            return;
        // The transparent base lets the tint that the widget behind paints show through the text.
        p.setColor(QPalette::Base, Qt::transparent);
        p.setColor(QPalette::Text, color);
        setPalette(p);
    }

private:
    QString m_whole;
    qsizetype m_cut = 0;
};

// The current line's panel: at most four lines, the fourth cut off at its
// end, on a rounded indigo tint.
class CurrentPanel : public QWidget
{
public:
    static constexpr int maxLines = 4;
    static constexpr int pad = 8;

    explicit CurrentPanel(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"thinkingCurrent"_s);
        m_view = new SpacedText(this);
        m_view->setObjectName(u"thinkingCurrentText"_s);
        m_view->setFont(Kit::font(TextStyle::callout, QFont::Medium));
        m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        tint();
    }
    QString text() const { return m_text; }
    void setText(const QString &text)
    {
        m_text = text;
        fit();
    }
    bool hasHeightForWidth() const override { return true; }
    // The text is laid out in the width less the padding on both sides, and the same padding is
    // added back above and below, as fit() does when it places the view.
    int heightForWidth(int width) const override { return laidOut(width - 2 * pad).height + 2 * pad; }
    QSize sizeHint() const override { return {200, heightForWidth(std::max(width(), 200))}; }
    void tint() { m_view->tint(Kit::color(ColorRole::primary, this, 0.82)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Kit::paintCard(painter, QRectF(rect()), Kit::color(ColorRole::indigo, this, 0.08), 7);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        fit();
    }

private:
    struct Shown {
        QString text;
        int height = 0;
        qsizetype cut = -1; // where the ellipsis takes over, when there is one
    };
    // What the panel shows in `width`: the whole text, or its first four
    // lines with the fourth ended by an ellipsis.
    Shown laidOut(int width) const
    {
        // Wraps with the same font and wrap mode as the view, so the lines counted here are the
        // ones the view shows. Widths below 20 are treated as 20.
        width = std::max(width, 20);
        const QFont font = m_view->font();
        const QFontMetricsF metrics(font);
        QTextLayout layout(m_text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<QTextLine> lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines.append(line);
            // A fifth line is enough to know that the text does not fit, so a long text is not
            // broken into lines to its end.
            if (lines.size() > maxLines)
                break;
        }
        layout.endLayout();
        // At least one line, so an empty text keeps the panel one line high.
        const int shownLines = int(std::clamp<qsizetype>(lines.size(), 1, maxLines));
        // The gap lies between the lines only. With a line height of 16, two lines make 2 * 16 + 3
        // + 1 = 36 and four make 64 + 9 + 1 = 74.
        const int height = int(std::ceil(shownLines * metrics.height() + (shownLines - 1) * thinkingLineGap)) + 1;
        if (lines.size() <= maxLines)
            return {m_text, height};
        const QTextLine last = lines.at(maxLines - 1);
        const QString start = m_text.left(last.textStart());
        // Everything from the fourth line on is squeezed into one line with single spaces and then
        // cut to the width. From there on the shown text no longer matches the written one
        // character by character, so the cut reported is the start of that line.
        const QString rest = m_text.mid(last.textStart()).simplified();
        return {start + metrics.elidedText(rest, Qt::ElideRight, width), height, start.size()};
    }
    void fit()
    {
        const Shown shown = laidOut(width() - 2 * pad);
        // Setting the text again would lose a selection, so an unchanged one is left alone. That
        // matters because each resize comes through here.
        if (m_view->toPlainText() != shown.text)
            m_view->setText(shown.text, shown.cut >= 0 ? m_text : QString(), std::max<qsizetype>(0, shown.cut));
        m_view->setGeometry(pad, pad, std::max(0, width() - 2 * pad), shown.height);
        // Asks for a new layout only when the height is off. The resize that follows calls fit()
        // again, finds the height right and stops there.
        if (height() != shown.height + 2 * pad)
            updateGeometry();
    }

    SpacedText *m_view = nullptr;
    QString m_text;
};

// Over the history's bottom edge: a strip that fades into indigo, through
// which clicks and the wheel reach the history.
class HistoryFade : public QWidget
{
public:
    static constexpr int height = 18;
    // A child of the text edit itself and not of its viewport, so the strip stays put while the
    // text scrolls. It watches its parent's events to follow its size.
    explicit HistoryFade(QWidget &history) : QWidget(&history)
    {
        setObjectName(u"thinkingHistoryFade"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        history.installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            place();
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient fade(0, 0, 0, height);
        fade.setColorAt(0, Kit::color(ColorRole::indigo, this, 0));
        fade.setColorAt(1, Kit::color(ColorRole::indigo, this, 0.075));
        painter.fillRect(rect(), fade);
    }

private:
    void place()
    {
        const QWidget *history = parentWidget();
        // `height` is the constant above, which hides QWidget::height(). In a history 86 high the
        // strip starts at 86 - 18 = 68. raise() keeps it above the viewport.
        setGeometry(0, history->height() - height, history->width(), height);
        raise();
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

// Suppose `before` is a mark and 1000 characters, and `after` has the same mark, lacks the next
// 100 characters and ends with 50 new ones. The common start gives keep = 1, the rest is found at
// 101, so drop = 100, and what follows the 900 shared characters is `add`.
std::optional<Slide> slideOf(const QString &before, const QString &after)
{
    qsizetype keep = 0;
    const qsizetype common = std::min(before.size(), after.size());
    while (keep < common && before.at(keep) == after.at(keep))
        ++keep;
    // With no common start the text was replaced. When all of `before` is common the text only
    // grew or stayed the same, which setText() deals with before it asks here.
    if (keep == 0 || keep == before.size())
        return std::nullopt;
    const QStringView rest = QStringView(after).mid(keep);
    // Searching for the first 64 characters finds the candidates. If the texts share fewer than
    // that and more follows, nothing is found, and the caller sets the whole text.
    const QStringView probe = rest.left(64);
    if (probe.isEmpty())
        return std::nullopt;
    // Where the rest of `after` begins inside `before`: the end of `before` from there on is
    // the start of the rest.
    for (qsizetype at = before.indexOf(probe, keep + 1); at >= 0; at = before.indexOf(probe, at + 1)) {
        // The probe may occur more than once, so each hit is checked: all of `before` from there
        // to its end must open the rest.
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
    // The content may take 200, and the other 20 are the layout's margins above and below.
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
    auto *history = new SpacedText(this);
    // Kept as the base type, like m_current. The static_casts in the methods below rely on these
    // two being a SpacedText and a CurrentPanel.
    m_history = history;
    m_history->setObjectName(u"thinkingHistory"_s);
    m_history->setFixedHeight(86);
    m_history->setFont(Kit::font(TextStyle::callout));
    tintHistory();
    // The history is its parent and deletes it, so no pointer is kept.
    new HistoryFade(*m_history);
    layout->addWidget(m_history);
    layout->addStretch(1);
    // Both stay hidden until setText() finds a history. The same hidden state tells it later
    // whether the history is showing for the first time.
    m_divider->hide();
    m_history->hide();
}

void ThinkingStreamBox::setText(const QString &text, const std::optional<QString> &effortLabel)
{
    // Comes before the return below, because the effort can change while the text stays the same.
    m_effort->setVisible(effortLabel.has_value());
    if (effortLabel)
        m_effort->setText(u"· effort "_s + *effortLabel);
    if (text == m_text)
        return;
    m_text = text;
    const ThinkingStream::DisplayParts parts = ThinkingStream::displayParts(text);
    if (auto *current = static_cast<CurrentPanel *>(m_current); current->text() != parts.current)
        current->setText(parts.current);
    const bool hasHistory = !parts.history.isEmpty();
    // Must be read before setVisible() changes it. isHidden() tells whether this widget was hidden
    // itself, so it gives the right answer even while the box is off screen.
    const bool wasShown = !m_history->isHidden();
    m_divider->setVisible(hasHistory);
    m_history->setVisible(hasHistory);
    if (m_historyText == parts.history)
        return;
    // Every text starts with an empty one, so an empty history is ruled out here. The first text
    // then reaches SpacedText::setText(), which applies the line spacing.
    const bool grew = !m_historyText.isEmpty() && parts.history.startsWith(m_historyText);
    if (grew) {
        // The common flush: more of the same line; the view lays out only the end.
        QTextCursor end(m_history->document());
        // A cursor of its own and not the view's, so the insertion does not reset what is selected
        // in the view.
        end.movePosition(QTextCursor::End);
        end.insertText(parts.history.mid(m_historyText.size()));
    } else if (const std::optional<Slide> slide = slideOf(m_historyText, parts.history)) {
        // A long stream: its shown tail moved on, so the history lost some of
        // its beginning and gained at its end. Only those two places change;
        // setting the whole text again would lay all of it out anew.
        QTextCursor cursor(m_history->document());
        // The edit block joins the removal and the insertion into one change of the document.
        // Offsets in the string serve as positions, since a "\n" takes one position in the
        // document too.
        cursor.beginEditBlock();
        cursor.setPosition(int(slide->keep));
        cursor.setPosition(int(slide->keep + slide->drop), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(slide->add);
        cursor.endEditBlock();
    } else {
        // The cast matters: QTextEdit::setText() is not virtual and would skip the spacing and the
        // record of the whole text.
        static_cast<SpacedText *>(m_history)->setText(parts.history);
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
    static_cast<SpacedText *>(m_history)->tint(Kit::color(ColorRole::primary, this, 0.72));
    if (m_current)
        static_cast<CurrentPanel *>(m_current)->tint();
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
    return static_cast<CurrentPanel *>(m_current)->text();
}

QString ThinkingStreamBox::history() const
{
    return m_historyText;
}

void ThinkingStreamBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen of width 1 is centred on the outline. Half a point of inset keeps its outer half
    // within the widget, where it would otherwise be cut off.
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
    // The hint guides the font matching when no family of the name set below is installed.
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(u"monospace"_s);
    progress->setFont(mono);
    line->addWidget(progress);
    layout->addWidget(header);
    for (const TodoItem &todo : todos) {
        auto *entry = new QWidget(this);
        entry->setObjectName(u"planRow"_s);
        auto *cells = row(entry, 8, Qt::AlignLeft | Qt::AlignTop);
        // The starting values serve every status other than the two tested below: an empty circle
        // in the secondary colour.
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
        // An empty note counts as none, since its label would still add a blank line and the
        // spacing above it.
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

/*
 * Four parts of the card sheet: the plan with its step editor, the comment thread with an agent's
 * question and the pull-request box, the activity list, and the composer. The first three take the
 * card through refresh(), store what they need and end in readState() or readHeight(), which alone
 * turns state into visibility and also runs when a toggle is clicked. What the user enters goes
 * the other way, to the boards model or the sheet. The thread is built in steps: at most a first
 * screen of rows before the sheet's first paint, then short timed slices until every comment has
 * its row.
 */
#include "AppUI/CardDetail/CardDetailSections.h"

#include "AppModel/CardDetail/CardActivityModel.h"
#include "AppModel/SessionPane/PRControls.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/CardDetail/CardDetailBlocks.h"
#include "AppUI/CardDetail/CardDetailView.h"
#include "AppUI/Kit/FocusAfterAction.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Notebook/MarkdownText.h"
#include "AppUI/Transcript/ActivityViews.h"
#include "ToolKit/TodoItem.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// A colour as text for a style sheet. The #AARRGGBB form keeps the opacity, which the plain
// #RRGGBB name would drop.
QString colorText(ColorRole role, const QWidget *widget, qreal opacity = 1.0)
{
    return Kit::color(role, widget, opacity).name(QColor::HexArgb);
}

// The first line of an agent's block: its symbol, "pellox" and a badge.
QHBoxLayout *agentLine(const QString &symbolName, ColorRole tint, CapsuleBadge *badge)
{
    // The new labels become children of the badge's parent, so the badge must already have been
    // built inside its box. The layout returned has no parent until the caller adds it to one.
    QWidget *owner = badge->parentWidget();
    auto *line = new QHBoxLayout;
    line->setSpacing(5);
    line->addWidget(symbolLabel(symbolName, tint, 11, owner));
    auto *agent = new QLabel(u"pellox"_s, owner);
    agent->setFont(Kit::font(Kit::TextStyle::caption, QFont::Medium));
    line->addWidget(agent);
    line->addWidget(badge);
    line->addStretch(1);
    return line;
}

QWidget *roundedBox(const QString &objectName, ColorRole tint, qreal fill, std::optional<qreal> stroke, QWidget *parent)
{
    auto *box = new TintedBox(tint, fill, stroke, 8, parent);
    box->setObjectName(objectName);
    return box;
}

// A plain-text field growing with its lines from `minLines` to `maxLines`, then scrolling.
void fitLines(QPlainTextEdit *field, int minLines, int maxLines)
{
    // QPlainTextEdit's document layout gives its height in lines, not in pixels, and counts
    // wrapped lines. That is why the value is compared with line limits and multiplied by the line
    // height only at the end.
    const int needed = int(field->document()->documentLayout()->documentSize().height());
    const int lines = std::clamp(needed, minLines, maxLines);
    const int lineHeight = field->fontMetrics().lineSpacing();
    const QMargins margins = field->contentsMargins();
    // Everything around the text: with a document margin of 4 and no contents margins this is 8 +
    // 2 = 10, so three lines of 16 px make a field 58 px high.
    const int frame = int(field->document()->documentMargin() * 2) + margins.top() + margins.bottom() + 2;
    field->setVerticalScrollBarPolicy(needed > maxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    field->setFixedHeight(lines * lineHeight + frame);
}

// The field does not size itself: the caller runs fitLines() once at the start and again whenever
// the text or its wrapping changes.
QPlainTextEdit *growingField(const QString &objectName, const QString &placeholder, QWidget *parent)
{
    auto *field = new QPlainTextEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(placeholder);
    // Tab leaves the field instead of typing a tab character. The composer's event filter sees the
    // key first and may use it for a mention.
    field->setTabChangesFocus(true);
    field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return field;
}

// One activity row, 18 px high: the kind's symbol, the detail cut with an
// ellipsis, and the actor's label at the end.
class ActivityDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {100, 18}; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QWidget *view = option.widget;
        const QRect r = option.rect;
        const QFont caption = Kit::font(Kit::TextStyle::caption);
        const QFont small = Kit::font(Kit::TextStyle::caption2);
        const QColor secondary = Kit::color(ColorRole::secondary, view);
        const QColor tertiary = Kit::color(ColorRole::tertiary, view);
        // The view paints its rows with one painter, so the font and pen set here must not leak
        // into the next row.
        painter->save();
        const int iconSize = 11;
        painter->drawPixmap(r.left(), r.top() + (r.height() - iconSize) / 2,
                            Kit::icon(index.data(CardActivityModel::SymbolRole).toString(), secondary, iconSize,
                                      view ? view->devicePixelRatioF() : 1));
        const QString actor = index.data(CardActivityModel::ActorRole).toString();
        const int actorWidth = QFontMetrics(small).horizontalAdvance(actor);
        painter->setFont(small);
        painter->setPen(tertiary);
        // QRect::right() is the last pixel inside the rectangle, hence the added 1. In a row from
        // 0 to 299 with an actor 40 px wide, the label covers 259 to 299.
        painter->drawText(QRect(r.right() - actorWidth, r.top(), actorWidth + 1, r.height()),
                          Qt::AlignRight | Qt::AlignVCenter, actor);
        const int left = r.left() + iconSize + 6;
        // The actor keeps its full width and the detail gets the rest: in the same row 299 - 40 -
        // 6 - 17 = 236 px, which leaves a gap of 6 px before the label.
        const int width = r.right() - actorWidth - 6 - left;
        painter->setFont(caption);
        painter->setPen(secondary);
        const QString detail = index.data(Qt::DisplayRole).toString();
        // simplified() turns line breaks into spaces, so a detail of several lines still fits on
        // the single line of the row.
        painter->drawText(QRect(left, r.top(), width, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(caption).elidedText(detail.simplified(), Qt::ElideRight, width));
        painter->restore();
    }
};

// One comment's box: its author line over its body. It places the two
// itself and keeps its height for each width it is asked about: the thread's
// layout asks every row on each pass, at the sheet's minimum width as well as
// at its own, and laying each body's text out again for both would make every
// pass over a long thread cost its whole text.
class CommentRow : public TintedBox
{
public:
    static constexpr int kMargin = 8;
    static constexpr int kSpacing = 2;
    static constexpr int kScrollHeight = 200;

    explicit CommentRow(QWidget *parent) : TintedBox(ColorRole::quaternaryFill, 1.0, std::nullopt, 8, parent)
    {
        setObjectName(u"commentRow"_s);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // The parts must already be children of the row, because place() sets their geometry in the
    // row's coordinates. `body` is the widget to place and `text` the one to measure: they differ
    // when the text stands in a scroll box.
    void setParts(QWidget *author, QWidget *body, MarkdownText *text, bool scrolls)
    {
        m_author = author;
        m_body = body;
        m_text = text;
        m_scrolls = scrolls;
        forgetHeights();
    }

    // The body's text changed: its heights are asked for again.
    void forgetHeights()
    {
        // Cache first, then the layout's request, then the parts: updateGeometry() makes the
        // thread ask for heights again, and a stale entry would answer with the old one.
        m_heights.clear();
        updateGeometry();
        place();
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        // Widths must match exactly, since a narrower row may wrap onto more lines. The list holds
        // four entries at most, so a plain search will do.
        for (const QSize &known : m_heights)
            if (known.width() == width)
                return known.height();
        // The text is measured at the width place() gives it, 464 px in a row 480 px wide. Without
        // a text the body counts as 0.
        int body = m_text ? m_text->heightForWidth(std::max(0, width - 2 * kMargin)) : 0;
        if (m_scrolls)
            body = std::min(body, kScrollHeight);
        // A 14 px author line over a 300 px body that scrolls gives 8 + 14 + 2 + 200 + 8 = 232;
        // without scrolling it would be 332. place() takes the same sum apart again.
        const int height = kMargin + (m_author ? m_author->sizeHint().height() : 0) + kSpacing + body + kMargin;
        // The entry measured first makes room, even if it was asked for again since.
        if (m_heights.size() == 4)
            m_heights.removeFirst();
        m_heights.append(QSize(width, height));
        return height;
    }

    QSize sizeHint() const override
    {
        // A row not yet laid out takes the width its siblings have.
        const int width = s_lastWidth;
        return {width, heightForWidth(width)};
    }

    // The minimum height is left at 0 because the real one depends on the width and comes from
    // heightForWidth(). The minimum width leaves 80 px for the text between the margins.
    QSize minimumSizeHint() const override { return {80 + 2 * kMargin, 0}; }

protected:
    // The row has no QLayout, so a visible child's request for a new layout is posted to the row
    // itself. Without this handler a changed author line would keep its old place and the cached
    // heights would stay wrong.
    bool event(QEvent *event) override
    {
        // A part asked to be laid out again (its text or font changed).
        if (event->type() == QEvent::LayoutRequest)
            forgetHeights();
        return TintedBox::event(event);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        TintedBox::resizeEvent(event);
        // Only a width the thread's layout gave: a row shown before it joins
        // the layout first has a widget's default size, and its siblings
        // would be measured at that width for nothing.
        if (testAttribute(Qt::WA_Resized))
            s_lastWidth = width();
        place();
    }

private:
    void place()
    {
        // Not before the thread's layout has given the row its size: a body
        // laid out at the default width would be laid out for nothing.
        if (!m_author || !m_body || !testAttribute(Qt::WA_Resized))
            return;
        const int inner = std::max(0, width() - 2 * kMargin);
        const int authorHeight = m_author->sizeHint().height();
        m_author->setGeometry(kMargin, kMargin, inner, authorHeight);
        const int top = kMargin + authorHeight + kSpacing;
        // The body takes whatever the row's actual height leaves: in a row 232 px high with a 14
        // px author line the body starts at 24 and gets 232 - 24 - 8 = 200. The clamp covers a row
        // still lower than its header.
        m_body->setGeometry(kMargin, top, inner, std::max(0, height() - top - kMargin));
    }

    // Shared by all rows of all threads. The value 480 serves only until a layout has sized a
    // first row.
    static inline int s_lastWidth = 480;
    QWidget *m_author = nullptr;
    QWidget *m_body = nullptr;
    MarkdownText *m_text = nullptr;
    bool m_scrolls = false;
    // Pairs of width and height, filled from the const heightForWidth(), hence mutable.
    mutable QList<QSize> m_heights;
};

} // namespace

// ---- plan ----

CardPlanSection::CardPlanSection(CardDetailView &sheet, QWidget *parent) : QWidget(parent), m_sheet(sheet)
{
    // The section is a header row over a stack of three pages: the checklist, the note for an
    // empty plan, and the editor. readState() picks the page from m_editing and m_shown, so the
    // code that changes either has to call it afterwards.
    setObjectName(u"planSection"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *headerRow = new QHBoxLayout;
    headerRow->setSpacing(6);
    m_toggle = new SectionToggle(u"Plan"_s, this);
    m_toggle->setObjectName(u"planToggle"_s);
    m_liveBadge = new CapsuleBadge(u"live"_s, ColorRole::teal, 0.15, this);
    m_liveBadge->setObjectName(u"planLiveBadge"_s);
    m_toggle->trailing()->addWidget(m_liveBadge);
    m_edit = captionButton(u"planEdit"_s, u"Edit"_s, this);
    m_edit->setAccessibleName(u"Edit plan"_s);
    m_save = captionButton(u"planSave"_s, u"Save"_s, this);
    m_cancel = captionButton(u"planCancel"_s, u"Cancel"_s, this);
    // The buttons stand beside the toggle and not in its trailing layout, so a click on one never
    // reaches the row that collapses the section.
    headerRow->addWidget(m_toggle, 1);
    headerRow->addWidget(m_save);
    headerRow->addWidget(m_cancel);
    headerRow->addWidget(m_edit);
    column->addLayout(headerRow);
    connect(m_toggle, &SectionToggle::toggled, this, [this] { readState(); });
    connect(m_edit, &QPushButton::clicked, this, &CardPlanSection::startEditing);
    connect(m_save, &QPushButton::clicked, this, &CardPlanSection::savePlan);
    connect(m_cancel, &QPushButton::clicked, this, &CardPlanSection::cancelEditing);

    m_body = new QStackedWidget(this);
    m_checklistHost = new QWidget(m_body);
    auto *hostLayout = new QVBoxLayout(m_checklistHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    m_placeholder = new QLabel(CardDetail::emptyPlanNote(), m_body);
    m_placeholder->setObjectName(u"planPlaceholder"_s);
    m_placeholder->setWordWrap(true);
    m_placeholder->setFont(Kit::font(Kit::TextStyle::callout));
    m_placeholder->setCursor(Qt::PointingHandCursor);
    m_placeholder->installEventFilter(this);
    m_editor = new QWidget(m_body);
    m_editor->setObjectName(u"planEditor"_s);
    auto *editorColumn = new QVBoxLayout(m_editor);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    editorColumn->setSpacing(6);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(6);
    editorColumn->addLayout(m_rows);
    auto *addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    addRow->addWidget(symbolLabel(u"plus.circle"_s, ColorRole::secondary, 12, m_editor));
    m_newStep = new QLineEdit(m_editor);
    m_newStep->setObjectName(u"planNewStep"_s);
    m_newStep->setPlaceholderText(u"Add a step…"_s);
    m_addStep = new QToolButton(m_editor);
    m_addStep->setObjectName(u"planAddStep"_s);
    m_addStep->setAutoRaise(true);
    m_addStep->setIcon(Kit::symbolIcon(u"plus"_s, Kit::color(ColorRole::primary, this)));
    // The line starts empty. From then on textChanged keeps the button in step with what the draft
    // would accept, also when the code clears the line.
    m_addStep->setEnabled(false);
    m_addStep->setAccessibleName(u"Add step"_s);
    connect(m_newStep, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_addStep->setEnabled(CardDetail::PlanDraft::canAdd(text)); });
    connect(m_newStep, &QLineEdit::returnPressed, this, &CardPlanSection::addStep);
    connect(m_addStep, &QToolButton::clicked, this, &CardPlanSection::addStep);
    addRow->addWidget(m_newStep, 1);
    addRow->addWidget(m_addStep);
    editorColumn->addLayout(addRow);
    m_body->addWidget(m_checklistHost);
    m_body->addWidget(m_placeholder);
    m_body->addWidget(m_editor);
    column->addWidget(m_body);
    // The placeholder's click starts editing as Edit does.
    m_placeholder->setProperty("clickable", true);
}

bool CardPlanSection::collapsed() const
{
    return m_toggle->collapsed();
}

// A live plan takes precedence over the one stored on the card. Neither m_draft nor m_editing is
// written here, so a refresh in the middle of editing leaves the user's steps alone.
void CardPlanSection::refresh(const BoardsViewModel::CardPlace &place)
{
    WorkspaceViewModel *workspace = m_sheet.workspace();
    m_live = workspace ? CardDetail::livePlan(place.card, workspace->live()) : std::nullopt;
    m_shown = m_live ? *m_live : place.card.resolvedPlan();
    // The checklist is rebuilt only for a different plan. For an empty plan the old widget stays,
    // hidden behind the placeholder, and is used again if the same plan comes back.
    if (!m_shown.isEmpty() && m_checklistShows != m_shown) {
        // Deleting the widget also takes it out of the host's layout; on the first pass the
        // pointer is null and nothing happens.
        delete m_checklist;
        m_checklist = new SessionPlanCard(m_shown, m_checklistHost);
        m_checklist->setObjectName(u"planChecklist"_s);
        m_checklistHost->layout()->addWidget(m_checklist);
        m_checklistShows = m_shown;
    }
    setStyleSheetIfChanged(m_placeholder, u"color: %1;"_s.arg(colorText(ColorRole::tertiary, this)));
    readState();
}

void CardPlanSection::readState()
{
    const bool expanded = !m_toggle->collapsed();
    m_liveBadge->setVisible(m_live.has_value());
    m_save->setVisible(expanded && m_editing);
    m_cancel->setVisible(expanded && m_editing);
    m_edit->setVisible(expanded && !m_editing);
    SectionToggle::reveal(m_body, expanded);
    // An open editor wins over everything, so a plan that becomes empty or changes during editing
    // does not throw the user out of it.
    QWidget *page = m_editing ? m_editor : m_shown.isEmpty() ? static_cast<QWidget *>(m_placeholder) : m_checklistHost;
    // Page policies and sizes are worked out only when the page changes; refreshes and toggles
    // that keep the page end here.
    if (m_laidOutPage == page)
        return;
    // A stacked layout sizes itself by its largest page but counts a page with an ignored policy
    // as nothing. That is why the policies below have to be set again at each change of page.
    m_laidOutPage = page;
    m_body->setCurrentWidget(page);
    // The stack takes the height of the page shown, not of its tallest page.
    for (int i = 0; i < m_body->count(); ++i)
        m_body->widget(i)->setSizePolicy(QSizePolicy::Preferred, m_body->widget(i) == m_body->currentWidget()
                                                                     ? QSizePolicy::Preferred
                                                                     : QSizePolicy::Ignored);
    // Sizes the stack to the new page straight away, after the policies have changed, since its
    // size hint depends on them.
    m_body->adjustSize();
}

void CardPlanSection::startEditing()
{
    // The draft starts from the plan on show, which may be the live one. Save then stores those
    // steps as the card's own plan.
    m_draft = CardDetail::PlanDraft(m_shown);
    m_newStep->clear();
    m_editing = true;
    rebuildEditor();
    readState();
    // Editing starts where a step is typed.
    Kit::focusAfterAction(m_newStep);
}

// m_shown is not written here: the checklist shows the saved steps once a refresh() brings the
// card back with them.
void CardPlanSection::savePlan()
{
    m_sheet.boards().setCardPlan(m_sheet.cardID(), m_draft.saved());
    m_editing = false;
    readState();
}

// The draft is left in place without effect, because startEditing() replaces it before it is shown
// again.
void CardPlanSection::cancelEditing()
{
    m_editing = false;
    readState();
}

void CardPlanSection::addStep()
{
    // A text the draft refuses stays in the line, and the rows are left as they are.
    if (!m_draft.addStep(m_newStep->text()))
        return;
    m_newStep->clear();
    rebuildEditor();
}

// Throws all step rows away and builds them again from m_draft. The slots of a row hold its index,
// so after a step is added or removed every row has to be renewed, or edits would go to the wrong
// step. Changes to a status or a text keep the indexes and need no rebuild.
void CardPlanSection::rebuildEditor()
{
    // takeAt() hands the item over to the caller. Deleting a layout does not delete the widgets in
    // it, so the inner loop deletes them one by one before the row's layout itself goes.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QLayout *inner = item->layout()) {
            while (QLayoutItem *child = inner->takeAt(0)) {
                delete child->widget();
                delete child;
            }
        }
        // Null for a row, which is a layout item, so this delete does nothing there.
        delete item->widget();
        delete item;
    }
    const QList<TodoItem> &steps = m_draft.steps();
    for (qsizetype i = 0; i < steps.size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *status = new QToolButton(m_editor);
        status->setObjectName(u"planStepStatus"_s);
        status->setAutoRaise(true);
        status->setToolTip(u"Click to cycle status"_s);
        const auto paintStatus = [this, status](TodoItem::Status value) {
            status->setIcon(Kit::symbolIcon(CardDetail::planStatusSymbol(value),
                                            Kit::color(CardDetail::planStatusTint(value), this)));
            status->setProperty("symbol", CardDetail::planStatusSymbol(value));
        };
        paintStatus(steps.at(i).status);
        // The status is repainted in place, and only if the draft took the change. A rebuild would
        // destroy the button while it is still delivering its click.
        connect(status, &QToolButton::clicked, this, [this, i, paintStatus] {
            if (m_draft.cycleStatus(i))
                paintStatus(m_draft.steps().at(i).status);
        });
        // Wraps a long step, growing from one line to three, then scrolls.
        QPlainTextEdit *text = growingField(u"planStepText"_s, u"Step"_s, m_editor);
        // Filled before textChanged is connected, so setting the text does not write back into the
        // draft that is being read.
        text->setPlainText(steps.at(i).content);
        fitLines(text, 1, 3);
        connect(text, &QPlainTextEdit::textChanged, this, [this, i, text] { m_draft.setText(i, text->toPlainText()); });
        // This signal also comes when a new width wraps the text differently, which textChanged
        // would miss. The field is the connection's context, so the connection ends with it.
        connect(text->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, text,
                [text] { fitLines(text, 1, 3); });
        auto *remove = new QToolButton(m_editor);
        remove->setObjectName(u"planStepRemove"_s);
        remove->setAutoRaise(true);
        remove->setIcon(Kit::symbolIcon(u"minus.circle"_s, Kit::color(ColorRole::secondary, this)));
        connect(remove, &QToolButton::clicked, this, [this, i] {
            // Rebuilt after the click has been delivered: the button is one of the rows.
            if (m_draft.remove(i))
                QMetaObject::invokeMethod(this, [this] { rebuildEditor(); }, Qt::QueuedConnection);
        });
        row->addWidget(status);
        row->addWidget(text, 1);
        row->addWidget(remove);
        m_rows->addLayout(row);
    }
}

bool CardPlanSection::eventFilter(QObject *watched, QEvent *event)
{
    // Only the left button starts editing. The release is consumed here; other events go on to the
    // label.
    if (watched == m_placeholder && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        startEditing();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- comments ----

CardCommentsSection::CardCommentsSection(CardDetailView &sheet, QWidget *parent) : QWidget(parent), m_sheet(sheet)
{
    // The body stacks the note for an empty thread, the comment rows, the agent's question and the
    // pull-request box. All are created once here except the rows, which syncRows() puts into
    // m_list as the card calls for them.
    setObjectName(u"commentsSection"_s);
    // Its first paint starts filling in a long thread.
    m_sheet.installEventFilter(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_toggle = new SectionToggle(u"Comments (0)"_s, this);
    m_toggle->setObjectName(u"commentsToggle"_s);
    connect(m_toggle, &SectionToggle::toggled, this, [this] { readState(); });
    column->addWidget(m_toggle);

    m_body = new QWidget(this);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(8);
    m_empty = new QLabel(m_body);
    m_empty->setObjectName(u"commentsEmpty"_s);
    m_empty->setTextFormat(Qt::MarkdownText);
    m_empty->setText(CardDetail::emptyCommentsNote());
    m_empty->setWordWrap(true);
    m_empty->setFont(Kit::font(Kit::TextStyle::callout));
    body->addWidget(m_empty);
    m_list = new QVBoxLayout;
    m_list->setSpacing(8);
    body->addLayout(m_list);

    // The question an agent waits on.
    m_question = roundedBox(u"pendingQuestion"_s, ColorRole::orange, 0.08, 0.30, m_body);
    auto *question = new QVBoxLayout(m_question);
    question->setContentsMargins(12, 12, 12, 12);
    question->setSpacing(6);
    question->addLayout(agentLine(u"questionmark.circle.fill"_s, ColorRole::orange,
                                  new CapsuleBadge(u"needs your answer"_s, ColorRole::orange, 0.15, m_question)));
    m_questionText = new QLabel(m_question);
    m_questionText->setObjectName(u"questionText"_s);
    // An agent's question is shown literally, so asterisks or angle brackets in it are not read as
    // markup.
    m_questionText->setTextFormat(Qt::PlainText);
    m_questionText->setWordWrap(true);
    m_questionText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_questionText->setFont(Kit::font(Kit::TextStyle::callout));
    question->addWidget(m_questionText);
    auto *answerRow = new QHBoxLayout;
    answerRow->setSpacing(8);
    m_answer = growingField(u"answerField"_s, QString(), m_question);
    // Sized by hand this once, because no textChanged has come yet.
    fitLines(m_answer, 1, 4);
    m_sendAnswer = new QPushButton(u"Send"_s, m_question);
    m_sendAnswer->setObjectName(u"sendAnswer"_s);
    m_sendAnswer->setAutoDefault(false);
    m_sendAnswer->setEnabled(false);
    connect(m_answer, &QPlainTextEdit::textChanged, this, [this] {
        m_sendAnswer->setEnabled(CardDetail::canSendAnswer(m_answer->toPlainText()));
        fitLines(m_answer, 1, 4);
    });
    // The agent is read at the click, so the answer goes to the one the latest refresh named.
    // Blank text is refused here again; other text is sent untrimmed. Clearing the field then
    // raises textChanged, which disables the button and shrinks the field to one line.
    connect(m_sendAnswer, &QPushButton::clicked, this, [this] {
        const QString answer = m_answer->toPlainText();
        if (answer.trimmed().isEmpty())
            return;
        m_sheet.sendAnswer(m_questionAgent, answer);
        m_answer->clear();
    });
    answerRow->addWidget(m_answer, 1);
    answerRow->addWidget(m_sendAnswer, 0, Qt::AlignBottom);
    question->addLayout(answerRow);
    body->addWidget(m_question);

    // The pull-request suggestion; its box is restyled with its state.
    m_suggestion = new TintedBox(ColorRole::green, 0.08, 0.30, 8, m_body);
    m_suggestion->setObjectName(u"prSuggestion"_s);
    auto *suggestion = new QVBoxLayout(m_suggestion);
    suggestion->setContentsMargins(12, 12, 12, 12);
    suggestion->setSpacing(2);
    m_suggestionBadge = new CapsuleBadge(QString(), ColorRole::green, 0.15, m_suggestion);
    m_suggestionBadge->setObjectName(u"prSuggestionBadge"_s);
    suggestion->addLayout(agentLine(u"sparkles"_s, ColorRole::indigo, m_suggestionBadge));
    auto *line = new QHBoxLayout;
    m_suggestionText = new QLabel(m_suggestion);
    m_suggestionText->setObjectName(u"prSuggestionText"_s);
    m_suggestionText->setTextFormat(Qt::MarkdownText);
    m_suggestionText->setWordWrap(true);
    m_suggestionText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_suggestionText->setFont(Kit::font(Kit::TextStyle::callout));
    m_suggestionCreate = new QPushButton(m_suggestion);
    m_suggestionCreate->setObjectName(u"prSuggestionCreate"_s);
    m_suggestionCreate->setAutoDefault(false);
    m_suggestionCreate->setToolTip(u"Commit, push, and open a pull request on GitHub"_s);
    connect(m_suggestionCreate, &QPushButton::clicked, this, [this] { m_sheet.createPR(); });
    m_suggestionOpen = new QPushButton(m_suggestion);
    m_suggestionOpen->setObjectName(u"prSuggestionOpen"_s);
    m_suggestionOpen->setAutoDefault(false);
    connect(m_suggestionOpen, &QPushButton::clicked, this, [this] {
        // The state is asked for at the click, not kept from the last refreshPR(), so the address
        // opened is the current one. Without a state or an address the click does nothing.
        if (const std::optional<PRState> state = m_sheet.cardPRState())
            if (const std::optional<QUrl> url = CardDetail::prButtons(*state).openURL)
                CardDetailView::openPullRequest(*url);
    });
    line->addWidget(m_suggestionText, 1);
    line->addWidget(m_suggestionCreate);
    line->addWidget(m_suggestionOpen);
    suggestion->addLayout(line);
    body->addWidget(m_suggestion);
    column->addWidget(m_body);
}

bool CardCommentsSection::collapsed() const
{
    return m_toggle->collapsed();
}

// Builds the widgets of one comment as children of m_body, hidden and in no layout; syncRows()
// shows and places them. The frame owns all the rest, so deleting row.frame removes the whole row
// and leaves the other pointers of the Row dangling.
CardCommentsSection::Row CardCommentsSection::makeRow(const Comment &comment)
{
    Row row;
    auto *frame = new CommentRow(m_body);
    row.frame = frame;
    // Each comment is a stop of its own, read whole: who, when and what.
    frame->setFocusPolicy(Qt::TabFocus);
    frame->setAccessibleName(CardDetail::commentReading(comment));
    Kit::showsKeyboardFocusRing(frame, 8);
    auto *authorLine = new QWidget(frame);
    auto *author = new QHBoxLayout(authorLine);
    author->setContentsMargins(0, 0, 0, 0);
    author->setSpacing(5);
    author->addWidget(symbolLabel(CardDetail::authorSymbol(comment.author), CardDetail::authorTint(comment.author), 11,
                             authorLine));
    auto *name = new QLabel(CardDetail::authorLabel(comment.author), authorLine);
    name->setObjectName(u"commentAuthor"_s);
    name->setFont(Kit::font(Kit::TextStyle::caption, QFont::Medium));
    author->addWidget(name);
    if (comment.mentionsAgent) {
        auto *badge = new CapsuleBadge(u"work request"_s, ColorRole::orange, 0.15, authorLine);
        badge->setObjectName(u"workRequestBadge"_s);
        author->addWidget(badge);
    }
    author->addStretch(1);
    row.body = new MarkdownText(comment.body, frame);
    row.body->setObjectName(u"commentBody"_s);
    // A click gives the body the focus to select from: it is read as its text.
    row.body->setAccessibleName(comment.body.simplified());
    // The text the row was built from. syncRows() compares it with the comment to tell whether the
    // row is out of date.
    row.text = comment.body;
    const bool scrolls = CardDetail::commentScrolls(comment.body);
    if (scrolls) {
        auto *scroller = new QScrollArea(frame);
        scroller->setObjectName(u"commentScroller"_s);
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setWidgetResizable(true);
        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // With no bar at the side the text keeps the row's full inner width, the one
        // heightForWidth() measures it at.
        scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroller->setMaximumHeight(CommentRow::kScrollHeight);
        scroller->setWidget(row.body);
        // These two come after setWidget(), which switches the background fill of the widget on;
        // set earlier, the body would cover the row's tint.
        scroller->viewport()->setAutoFillBackground(false);
        row.body->setAutoFillBackground(false);
        row.scroller = scroller;
    }
    // A scrolling row places the scroll box but measures the text inside it, so a text shorter
    // than the box's limit still gets a row of its own height.
    frame->setParts(authorLine, scrolls ? row.scroller : static_cast<QWidget *>(row.body), row.body, scrolls);
    return row;
}

// How many rows may be added depends on the stage. After the first paint the limit is time; before
// it, a short thread is built whole, and a long one only up to the first screen once that is
// measured. With 6 rows measured and 4 built, 2 may be added; before measuring, none.
void CardCommentsSection::refresh(const BoardsViewModel::CardPlace &place)
{
    const Card &card = place.card;
    m_toggle->setTitle(CardDetail::commentsTitle(card));
    m_empty->setVisible(card.comments.isEmpty());
    setStyleSheetIfChanged(m_empty, u"color: %1;"_s.arg(colorText(ColorRole::tertiary, this)));

    // Before the sheet's first paint only the rows of its first screen are
    // built; the rest come in slices after it (startFilling). A long thread
    // waits for the first show to say how far that screen reaches.
    if (m_painted)
        syncRows(card, card.comments.size(), kSliceNs);
    else if (card.comments.size() <= kFirstRows)
        syncRows(card, kFirstRows, -1);
    else
        syncRows(card, std::max<qsizetype>(0, std::max<qsizetype>(m_firstScreenRows, 0) - m_rows.size()), -1);
    // Once painting has begun, leftover rows are a matter for the slices. Before that, one
    // fallback timer is armed, and the flag keeps repeated refreshes from starting more; if the
    // paint comes first, startFilling() ignores the timer.
    if (!m_complete && m_painted) {
        queueSlice();
    } else if (!m_complete && !m_fallbackArmed) {
        m_fallbackArmed = true;
        // A sheet that is not painted soon (hidden, or a slow display) fills anyway.
        QTimer::singleShot(250, this, [this] { startFilling(); });
    }

    m_question->setVisible(card.pendingQuestion.has_value());
    if (card.pendingQuestion) {
        // Setting a label's text drops the user's selection in it, so an unchanged question is
        // left alone.
        if (m_questionText->text() != *card.pendingQuestion)
            m_questionText->setText(*card.pendingQuestion);
        // Kept for the Send button, whose slot reads it when clicked.
        m_questionAgent = CardDetail::questionExecutor(card);
        m_answer->setPlaceholderText(CardDetail::answerPlaceholder(m_questionAgent));
        m_sendAnswer->setToolTip(CardDetail::answerHelp(m_questionAgent));
        setStyleSheetIfChanged(m_sendAnswer, u"QPushButton { background: %1; color: white; border-radius: 5px; padding: 4px 12px; }"
                                    "QPushButton:disabled { background: %2; }"_s.arg(
                                        colorText(ColorRole::orange, this), colorText(ColorRole::orange, this, 0.4)));
    }
    readState();
}

// Brings the rows in line with the card. newRows caps the rows built, and budgetNs caps the time,
// a negative value meaning no time limit. Updating changed comments and removing deleted ones is
// not limited. With 200 comments, 30 rows and time for 12 more, it ends with 42 rows and
// m_complete false.
void CardCommentsSection::syncRows(const Card &card, qsizetype newRows, qint64 budgetNs)
{
    // Rows are kept by comment id: a comment that stays keeps its widget.
    // Rows are only ever added to the thread's own layout, which lays itself
    // out once when the event loop next runs; rows already laid out keep their
    // cached heights, so a slice costs about the rows it builds.
    QElapsedTimer clock;
    clock.start();
    // The ids that have a row by the end of the pass, in the thread's order. Comments put off are
    // missing here but stand in `present`, which decides what is deleted.
    QList<QUuid> order;
    order.reserve(card.comments.size());
    QSet<QUuid> present;
    present.reserve(card.comments.size());
    qsizetype made = 0;
    bool complete = true;
    QList<QWidget *> fresh;
    for (const Comment &comment : card.comments) {
        present.insert(comment.id);
        auto it = m_rows.find(comment.id);
        if (it == m_rows.end()) {
            // The clock is read before a row is built, so a slow row can run past the budget. The
            // loop goes on instead of stopping, because later comments may have rows to update and
            // must be recorded as present.
            if (made == newRows || (budgetNs >= 0 && clock.nsecsElapsed() >= budgetNs)) {
                complete = false;
                continue;
            }
            ++made;
            it = m_rows.insert(comment.id, makeRow(comment));
            fresh << it->frame;
        } else if (it->text != comment.body) {
            // An edit can move a comment across the limit for scrolling, and a row cannot change
            // its kind. Otherwise the text is replaced in the same widgets, which keeps the row's
            // place in the layout and the focus.
            const bool scrolls = CardDetail::commentScrolls(comment.body);
            if (scrolls != (it->scroller != nullptr)) {
                // Rebuilt with or without its scroll box; placed below.
                delete it->frame;
                *it = makeRow(comment);
                fresh << it->frame;
            } else {
                it->body->setMarkdown(comment.body);
                it->text = comment.body;
                it->frame->setAccessibleName(CardDetail::commentReading(comment));
                it->body->setAccessibleName(comment.body.simplified());
                // Done at once and not left to a later layout request, so no one is answered with
                // heights measured for the old text.
                static_cast<CommentRow *>(it->frame)->forgetHeights();
            }
        }
        order << comment.id;
    }
    m_complete = complete;
    // Rows of comments no longer on the card go. erase() returns the next entry, so the iterator
    // moves on by itself only when nothing was erased.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!present.contains(it.key())) {
            delete it->frame;
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    // New rows are shown before they join the layout, out of sight under
    // the thread: a row shown in it would lay the whole thread out at once,
    // each row again, where joining lays it out once when the event loop runs.
    for (QWidget *frame : fresh) {
        frame->move(0, m_body->height());
        frame->show();
    }
    // Each row at its comment's index; a new or rebuilt frame goes in there.
    for (qsizetype i = 0; i < order.size(); ++i) {
        // The Row is copied, but its pointers lead to the same widgets.
        QWidget *frame = m_rows.value(order.at(i)).frame;
        QLayoutItem *at = m_list->itemAt(int(i));
        // With rows A and C laid out and B new, index 0 fits, index 1 holds C, so B goes in there
        // and pushes C to index 2, where it fits. Only rows out of place are touched. Removing a
        // widget the layout does not hold does nothing.
        if (!at || at->widget() != frame) {
            m_list->removeWidget(frame);
            m_list->insertWidget(int(i), frame);
        }
    }
}

void CardCommentsSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only a long thread that is neither measured nor fully built has work at its first show.
    if (m_painted || m_firstScreenRows >= 0 || m_complete)
        return;
    // If the first screen cannot be measured, rows are built up to kFirstRows instead, counting
    // those already there.
    if (const std::optional<BoardsViewModel::CardPlace> place = m_sheet.boards().card(m_sheet.cardID()))
        if (!buildFirstScreen(place->card))
            syncRows(place->card, std::max<qsizetype>(0, kFirstRows - m_rows.size()), -1);
}

// Builds rows one at a time until their summed heights reach the lower edge of the visible area,
// and keeps their number in m_firstScreenRows. It returns false, with that number unset, when the
// sizes it needs are not known yet.
bool CardCommentsSection::buildFirstScreen(const Card &card)
{
    // Showing the sheet laid it out before its parts are shown: the thread's
    // place and width are known, and the scroll area's viewport has its size.
    // The list is taken to start at the body's top (the note above it may
    // just have been hidden): at worst one row more than the screen needs.
    QScrollArea *area = m_sheet.sectionsArea();
    QWidget *viewport = area ? area->viewport() : nullptr;
    const int width = m_body->width();
    if (!viewport || !viewport->testAttribute(Qt::WA_Resized) || viewport->height() <= 0 || width <= 0
        || !testAttribute(Qt::WA_Resized))
        return false;
    // The viewport's lower edge in this section's coordinates, the same ones m_body->y() is given
    // in. The viewport must be an ancestor of the section for mapFrom() to work.
    const int fold = mapFrom(viewport, QPoint(0, viewport->height())).y();
    int bottom = m_body->y();
    // Rows are built in the thread's order, so the next one missing is this one.
    qsizetype rows = 0;
    for (const Comment &comment : card.comments) {
        // With the fold at 500, the body at 40 and rows of 100 px plus 8 spacing, four rows reach
        // 472 and a fifth 580, so five are built. A body that starts below the fold gets none,
        // which still counts as measured.
        if (rows == kFirstRows || bottom >= fold)
            break;
        if (!m_rows.contains(comment.id))
            syncRows(card, 1, -1);
        const QWidget *frame = m_rows.value(comment.id).frame;
        if (!frame)
            return false;
        ++rows;
        // The row caches this height, so the layout does not measure the text again if it asks for
        // the same width.
        bottom += frame->heightForWidth(width) + m_list->spacing();
    }
    m_firstScreenRows = rows;
    return true;
}

// A filter sees the event before the sheet does, so the filling is queued, not called. Several
// paints may queue several calls; startFilling() lets the first one through.
bool CardCommentsSection::eventFilter(QObject *watched, QEvent *event)
{
    // The sheet's first paint is under way: the rest of the thread comes after it.
    if (watched == &m_sheet && event->type() == QEvent::Paint && !m_painted)
        QMetaObject::invokeMethod(this, [this] { startFilling(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void CardCommentsSection::startFilling()
{
    if (m_painted)
        return;
    // Set by the fallback timer as well, so it really says that slices may run, not that a paint
    // has taken place.
    m_painted = true;
    // The filter has served its purpose; left in place, every event of the sheet would pass
    // through it.
    m_sheet.removeEventFilter(this);
    if (!m_complete)
        queueSlice();
}

void CardCommentsSection::queueSlice()
{
    // A refresh and a slice can both ask for the next one. One pending timer is enough, and two
    // would halve the gap between slices.
    if (m_sliceQueued)
        return;
    m_sliceQueued = true;
    // A slice a frame or so apart: keys and paints waiting meanwhile go first,
    // and most keystrokes meet no slice at all.
    QTimer::singleShot(kSliceGapMs, Qt::PreciseTimer, this, [this] {
        // Cleared before the work, or the call to queueSlice() below would return at once and the
        // thread would stay unfinished.
        m_sliceQueued = false;
        // The card is fetched anew for each slice, since comments may have come or gone since the
        // last. If the card no longer exists, the chain ends here.
        if (const std::optional<BoardsViewModel::CardPlace> latest = m_sheet.boards().card(m_sheet.cardID())) {
            syncRows(latest->card, latest->card.comments.size(), kSliceNs);
            if (!m_complete)
                queueSlice();
        }
    });
}

void CardCommentsSection::refreshPR()
{
    const std::optional<PRState> state = m_sheet.cardPRState();
    // The box's visibility is kept as a property because readState() applies it, also after a
    // toggle, when no state is at hand. Without a state the texts stay as they were, unseen.
    m_suggestion->setProperty("shown", state.has_value());
    if (state) {
        const ColorRole tint = CardDetail::prSuggestionTint(*state);
        m_suggestion->setTint(tint);
        m_suggestionBadge->set(CardDetail::prSuggestionBadge(*state), tint);
        m_suggestionText->setText(CardDetail::prSuggestionText(*state));
        const CardDetail::PRButtons buttons = CardDetail::prButtons(*state);
        const bool creating = m_sheet.isCreatingPR();
        m_suggestionCreate->setVisible(buttons.create);
        // While a pull request is being created the button stays in view but takes no second
        // click, and its title and colour show the wait.
        m_suggestionCreate->setEnabled(!creating);
        m_suggestionCreate->setText(SessionPane::prButtonTitle(*state, creating));
        setStyleSheetIfChanged(m_suggestionCreate, u"QPushButton { background: %1; color: white; border-radius: 5px; padding: 4px 10px; }"_s.arg(
            colorText(ColorRole::green, this, creating ? 0.6 : 1.0)));
        m_suggestionOpen->setVisible(buttons.openURL.has_value());
        // False, because a creation under way concerns the other button's title only.
        m_suggestionOpen->setText(SessionPane::prButtonTitle(*state, false));
        m_suggestionOpen->setToolTip(CardDetail::prSuggestionOpenHelp(*state));
        setStyleSheetIfChanged(m_suggestionOpen, u"QPushButton { background: %1; color: white; border-radius: 5px; padding: 4px 10px; }"_s.arg(
            colorText(buttons.openTint, this)));
    }
    readState();
}

void CardCommentsSection::readState()
{
    // Fades without sliding, since the thread can be long and each step of a slide would lay it
    // out again.
    SectionToggle::reveal(m_body, !m_toggle->collapsed(), false);
    m_suggestion->setVisible(m_suggestion->property("shown").toBool());
}

// ---- activity ----

CardActivitySection::CardActivitySection(QWidget *parent) : QWidget(parent)
{
    // A header over a list of fixed height. The list sits in a box of its own, which
    // SectionToggle::reveal() shows and hides, and readHeight() sets the list's height from the
    // number of events.
    setObjectName(u"activitySection"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_toggle = new SectionToggle(u"Activity"_s, this);
    m_toggle->setObjectName(u"activityToggle"_s);
    m_count = new QLabel(this);
    m_count->setObjectName(u"activityCount"_s);
    m_count->setFont(Kit::font(Kit::TextStyle::caption2));
    m_toggle->trailing()->addWidget(m_count);
    connect(m_toggle, &SectionToggle::toggled, this, [this] { readHeight(); });
    column->addWidget(m_toggle);
    m_model = new CardActivityModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(u"activityList"_s);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ActivityDelegate(m_list));
    // Lets the view measure one row and take the rest as equal, so a long history needs no size
    // query for each row.
    m_list->setUniformItemSizes(true);
    m_list->setSpacing(0);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // The list takes no focus and has no selection: it is for reading only, and Tab passes it by.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    setStyleSheetIfChanged(m_list, u"QListView { background: transparent; } QListView::item { margin-bottom: 4px; }"_s);
    // The list keeps its fixed height inside; the box is what slides.
    m_listBox = new QWidget(this);
    auto *box = new QVBoxLayout(m_listBox);
    box->setContentsMargins(0, 0, 0, 0);
    m_list->setParent(m_listBox);
    box->addWidget(m_list);
    column->addWidget(m_listBox);
}

bool CardActivitySection::collapsed() const
{
    return m_toggle->collapsed();
}

void CardActivitySection::refresh(const BoardsViewModel::CardPlace &place)
{
    const Card &card = place.card;
    // The model comes first, because readHeight() counts its rows and not the card's events.
    m_model->setEvents(card.events);
    const std::optional<QString> count = CardDetail::activityCount(card);
    m_count->setVisible(count.has_value());
    if (count) {
        m_count->setText(*count);
        m_count->setToolTip(CardDetail::activityCountHelp(card.events.size()));
        setStyleSheetIfChanged(m_count, u"color: %1;"_s.arg(colorText(ColorRole::tertiary, this)));
    }
    readHeight();
}

void CardActivitySection::readHeight()
{
    const qsizetype events = m_model->rowCount();
    // A card without events shows nothing here, not even the header.
    m_toggle->setVisible(events > 0);
    const bool shown = events > 0 && !m_toggle->collapsed();
    SectionToggle::reveal(m_listBox, shown);
    // A hidden list keeps its height, so the body does not jump to another size while it is
    // sliding shut.
    if (!shown)
        return;
    const int rowHeight = 18 + 4;
    // From the threshold on the list stops growing and scrolls inside 128 px. Below it the bar
    // stays off and the height follows the number of rows.
    if (events >= CardDetail::kActivityScrollThreshold) {
        m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_list->setFixedHeight(128);
    } else {
        m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The gap of 4 after the last row is left out: three events give 3 * 22 - 4 = 62 px.
        m_list->setFixedHeight(int(events) * rowHeight - 4);
    }
}

// ---- composer ----

CardComposerBar::CardComposerBar(CardDetailView &sheet, bool codexAvailable, bool claudeAvailable, QWidget *parent)
    : QWidget(parent), m_sheet(sheet), m_codex(codexAvailable), m_claude(claudeAvailable)
{
    // A hidden suggestion row stands above the field and its send button. Everything that depends
    // on the text is worked out in textChanged(), so setting or clearing the field in code keeps
    // the suggestion, the button and the height right as well.
    setObjectName(u"composerBar"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_suggestionRow = new QWidget(this);
    m_suggestionRow->setObjectName(u"mentionSuggestionRow"_s);
    auto *suggestion = new QHBoxLayout(m_suggestionRow);
    suggestion->setContentsMargins(12, 8, 12, 0);
    suggestion->setSpacing(6);
    suggestion->addWidget(symbolLabel(u"sparkles"_s, ColorRole::indigo, 10, m_suggestionRow));
    m_suggestionChip = new QPushButton(m_suggestionRow);
    m_suggestionChip->setObjectName(u"mentionSuggestion"_s);
    m_suggestionChip->setAutoDefault(false);
    // A click on the chip leaves the focus in the field, so typing can go on right after the
    // mention.
    m_suggestionChip->setFocusPolicy(Qt::NoFocus);
    m_suggestionChip->setFont(Kit::font(Kit::TextStyle::caption, QFont::Medium));
    connect(m_suggestionChip, &QPushButton::clicked, this, [this] {
        if (m_suggestion)
            acceptMention(*m_suggestion);
    });
    suggestion->addWidget(m_suggestionChip);
    auto *hint = new QLabel(u"Tab to insert"_s, m_suggestionRow);
    hint->setFont(Kit::font(Kit::TextStyle::caption2));
    hint->setForegroundRole(QPalette::PlaceholderText);
    suggestion->addWidget(hint);
    suggestion->addStretch(1);
    m_suggestionRow->hide();
    column->addWidget(m_suggestionRow);

    auto *entry = new QHBoxLayout;
    entry->setContentsMargins(12, 12, 12, 12);
    entry->setSpacing(8);
    m_field = growingField(u"composerField"_s, CardDetail::composerPlaceholder(), this);
    // Lets eventFilter() have Return, Tab and the right arrow before the field acts on them.
    m_field->installEventFilter(this);
    connect(m_field, &QPlainTextEdit::textChanged, this, &CardComposerBar::textChanged);
    m_send = new QToolButton(this);
    m_send->setObjectName(u"composerSend"_s);
    m_send->setToolTip(CardDetail::sendHelp());
    m_send->setIconSize(QSize(16, 16));
    connect(m_send, &QToolButton::clicked, this, &CardComposerBar::submit);
    entry->addWidget(m_field, 1);
    entry->addWidget(m_send, 0, Qt::AlignBottom);
    column->addLayout(entry);
    // An empty field has sent no textChanged yet, so its height and the button's state are set by
    // hand.
    fitHeight();
    readSendButton();
}

// The flags are read by mentionCandidates() at the next change of the text; a suggestion already
// shown stays until then.
void CardComposerBar::setAgentsAvailable(bool codex, bool claude)
{
    m_codex = codex;
    m_claude = claude;
}

QString CardComposerBar::text() const
{
    return m_field->toPlainText();
}

QStringList CardComposerBar::mentionCandidates() const
{
    const std::optional<BoardsViewModel::CardPlace> place = m_sheet.boards().card(m_sheet.cardID());
    // The card is looked up at each call, so the names follow its current state. If it is gone,
    // the two agent flags alone are passed on.
    return CardDetail::mentionCandidates(m_codex, m_claude, place ? std::optional<Card>(place->card) : std::nullopt);
}

void CardComposerBar::setText(const QString &text)
{
    m_field->setPlainText(text);
    // setPlainText() leaves the caret at the start, where the next key would land in front of the
    // text. Moving it to the end suits both callers, a completed mention and a new line break.
    QTextCursor cursor = m_field->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_field->setTextCursor(cursor);
}

void CardComposerBar::acceptMention(const QString &name)
{
    const std::optional<QString> completed = CardDetail::acceptMention(text(), name);
    // With nothing to complete the text and the caret stay as they are.
    if (!completed)
        return;
    setText(*completed);
}

// Both Return and the button end here, so blank text is refused here for both. Clearing the field
// goes through textChanged(), which also removes a suggestion and resets the button.
void CardComposerBar::submit()
{
    const QString trimmed = text().trimmed();
    if (trimmed.isEmpty())
        return;
    m_sheet.boards().submitCardComposer(m_sheet.cardID(), trimmed);
    m_field->clear();
}

void CardComposerBar::textChanged()
{
    // Kept as a member because the chip's click and the Tab key both insert it later. It is
    // renewed at each change, so it belongs to the text now in the field.
    m_suggestion = CardDetail::mentionSuggestion(text(), mentionCandidates());
    if (m_suggestion) {
        m_suggestionChip->setText(*m_suggestion);
        setStyleSheetIfChanged(m_suggestionChip, u"QPushButton { color: %1; background: %2; border: none; border-radius: 9px; padding: 3px 8px; }"_s.arg(
            colorText(ColorRole::indigo, this), colorText(ColorRole::indigo, this, 0.12)));
    }
    m_suggestionRow->setVisible(m_suggestion.has_value());
    readSendButton();
    fitHeight();
}

void CardComposerBar::readSendButton()
{
    const QString icon = CardDetail::sendIcon(text());
    // The property remembers which icon the button has, so it is drawn again only when the symbol
    // changes and not at each keystroke.
    if (m_send->property("symbol").toString() != icon) {
        m_send->setIcon(Kit::symbolIcon(icon, Kit::color(ColorRole::accent, this)));
        m_send->setProperty("symbol", icon);
    }
    m_send->setEnabled(CardDetail::canSend(text()));
}

void CardComposerBar::fitHeight()
{
    fitLines(m_field, 1, 4);
}

bool CardComposerBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Shift+Return goes through setText(), which brings the caret to the new last line. Plain
        // Return submits. Both are consumed, or the field would add a line break of its own.
        if (key->modifiers() & Qt::ShiftModifier) {
            // The line break goes at the end, wherever the caret is.
            setText(text() + u'\n');
        } else {
            submit();
        }
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Right:
        // A suggestion on show takes the key, wherever the caret is. Without one the field handles
        // it as usual: Tab moves the focus on, and the right arrow moves the caret.
        if (m_suggestion) {
            acceptMention(*m_suggestion);
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace pellox

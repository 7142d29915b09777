/*
 * Edits the action of one board column in a window-modal form. The handlers write a change into
 * m_form, and readForm() then brings the rest of the dialog into line with it: selected rows,
 * visible sections, placeholder, summary and the Save button. Scope and trigger changes also go
 * through changedOver(), which fades in the texts that they altered. The view model is written to
 * in save() and removeAction() alone, so cancelling leaves the column as it was. OptionRow is the
 * clickable choice row; it draws its own selection but leaves it to the editor to decide which row
 * is selected.
 */
#include "AppUI/CardDetail/ColumnActionEditor.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppUI/CardDetail/CardDetailBlocks.h"
#include "AppUI/Kit/SlideFade.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Settings/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Draws a symbol centred on a rounded, coloured square. Sizes are in logical pixels: a side of 26
// at ratio 2 gives a 52 by 52 pixmap that still lays out as 26, and a symbol of 15 starts at (26 -
// 15) / 2 = 5.5 from each edge.
QPixmap tilePixmap(const QString &symbol, const QColor &fill, const QColor &ink, int side, int radius, int symbolSize,
                   qreal ratio)
{
    QPixmap out(QSize(side, side) * ratio);
    // Set before the painter is opened, so that the painter works in logical coordinates.
    out.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, and the corners outside the rounded square are not
    // painted over.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    Kit::paintCard(painter, QRectF(0, 0, side, side), fill, radius);
    const QPixmap glyph = Kit::icon(symbol, ink, symbolSize, ratio);
    painter.drawPixmap(QPointF((side - symbolSize) / 2.0, (side - symbolSize) / 2.0), glyph);
    return out;
}

// A titled group of the form: the title over a rounded box; hiding the
// returned widget hides both.
QWidget *formSection(const QString &title, const QString &name, QVBoxLayout *&rows, QWidget *parent)
{
    auto *section = new QWidget(parent);
    section->setObjectName(name);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!title.isEmpty())
        column->addWidget(new RoleLabel(title, Kit::TextStyle::headline, ColorRole::primary, section));
    auto *box = new SectionBox(section);
    // Handed back through the reference parameter. The editor passes the same variable for each
    // section, so a section's rows have to be added before the next formSection() call.
    rows = new QVBoxLayout(box);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(8);
    column->addWidget(box);
    return section;
}

} // namespace

// ---- OptionRow

OptionRow::OptionRow(const QString &icon, ColorRole tint, const QString &title, const QString &caption, bool selected,
                     std::function<void()> action, QWidget *parent)
    : QFrame(parent), m_icon(icon), m_tint(tint), m_selected(selected), m_action(std::move(action))
{
    // Builds the tile, the two texts and the check mark. Their pixmaps and the title's weight are
    // left to restyle(), which needs all of them to exist.
    setObjectName(u"OptionRow"_s);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    m_tile = new QLabel(this);
    m_tile->setFixedSize(26, 26);
    row->addWidget(m_tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new RoleLabel(title, Kit::TextStyle::body, ColorRole::primary, this);
    m_title->setObjectName(u"optionTitle"_s);
    texts->addWidget(m_title);
    m_caption = new RoleLabel(caption, Kit::TextStyle::caption, ColorRole::secondary, this);
    m_caption->setObjectName(u"optionCaption"_s);
    m_caption->setWordWrap(true);
    texts->addWidget(m_caption);
    row->addLayout(texts, 1);
    m_check = new QLabel(this);
    m_check->setFixedSize(20, 20);
    row->addWidget(m_check, 0, Qt::AlignVCenter);
    // Lets clicks on the icon or the texts land on the row itself, where mouseReleaseEvent()
    // handles them. It has to run after the children are made, since findChildren() sees just
    // those present.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    restyle();
}

void OptionRow::setSelected(bool selected)
{
    // exchange() stores the new state and returns the old one, so the pixmaps are redrawn on a
    // real change only. readForm() calls this on every edit of the instruction.
    if (std::exchange(m_selected, selected) != selected)
        restyle();
}

void OptionRow::setCaption(const QString &caption)
{
    m_caption->setText(caption);
}

// Gives the editor the label itself, so that changedOver() can fade the caption without the rest
// of the row.
QLabel *OptionRow::captionLabel() const
{
    return m_caption;
}

QString OptionRow::caption() const
{
    return m_caption->text();
}

QString OptionRow::title() const
{
    return m_title->text();
}

void OptionRow::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // The choice is made on release inside the row, so pressing and then dragging off cancels it.
    // An empty action is allowed and makes the row inert.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_action)
        m_action();
}

void OptionRow::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // The colours are baked into pixmaps, which do not follow a palette change by themselves.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void OptionRow::restyle()
{
    // The selected row gets a stronger tile, its tint on both symbols, a filled check and a
    // heavier title; an unselected one falls back to muted colours.
    const qreal ratio = devicePixelRatioF();
    const QColor tint = Kit::color(m_tint, this);
    m_tile->setPixmap(tilePixmap(m_icon, Kit::color(m_tint, this, m_selected ? 0.16 : 0.07),
                                 m_selected ? tint : Kit::color(ColorRole::secondary, this), 26, 6, 15, ratio));
    m_check->setPixmap(Kit::icon(m_selected ? u"checkmark.circle.fill"_s : u"circle"_s,
                                 m_selected ? tint : Kit::color(ColorRole::quaternary, this), 20, ratio));
    m_title->setFont(Kit::font(Kit::TextStyle::body, m_selected ? QFont::DemiBold : QFont::Normal));
}

// ---- ColumnActionEditor

ColumnActionEditor::ColumnActionEditor(BoardsViewModel &boards, const PersistedBoard &board, const Column &column,
                                       QWidget *parent)
    : QDialog(parent), m_boards(boards), m_board(board), m_column(column), m_form(ColumnActionForm::seeded(column))
{
    setObjectName(u"ColumnActionEditor"_s);
    setWindowTitle(u"Column action"_s);
    setWindowModality(Qt::WindowModal);
    // The sheet follows its window's scheme, now and on every change.
    Kit::followScheme(*this);
    setFixedSize(500, 640);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);

    // Header: the gear tile and two lines.
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *tile = new QLabel(this);
    tile->setFixedSize(34, 34);
    tile->setPixmap(tilePixmap(u"gearshape.fill"_s, Kit::color(ColorRole::orange, this, 0.14),
                               Kit::color(ColorRole::orange, this), 34, 8, 20, devicePixelRatioF()));
    header->addWidget(tile);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *title = new RoleLabel(u"Column action"_s, Kit::TextStyle::title2, ColorRole::primary, this);
    title->setFont(Kit::font(Kit::TextStyle::title2, QFont::Bold));
    lines->addWidget(title);
    auto *subtitle = new RoleLabel(ColumnActionForm::subtitle(column.title, board.title), Kit::TextStyle::caption,
                                   ColorRole::secondary, this);
    subtitle->setObjectName(u"actionSubtitle"_s);
    lines->addWidget(subtitle);
    header->addLayout(lines, 1);
    stack->addLayout(header);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, so long captions wrap; with the horizontal bar
    // off, the form scrolls up and down only.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *form = new QVBoxLayout(content);
    form->setContentsMargins(0, 0, 4, 0);
    form->setSpacing(12);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which switches the content's background filling on.
    content->setAutoFillBackground(false);
    stack->addWidget(scroll, 1);

    // 1. The instruction, with its placeholder drawn over the editor.
    QVBoxLayout *rows = nullptr;
    form->addWidget(formSection(u"What should pellox do?"_s, u"instructionSection"_s, rows, content));
    m_instruction = new QPlainTextEdit(content);
    m_instruction->setObjectName(u"actionInstruction"_s);
    m_instruction->setFont(Kit::font(Kit::TextStyle::body));
    m_instruction->setMinimumHeight(76);
    m_instruction->setMaximumHeight(110);
    m_instruction->setFrameShape(QFrame::NoFrame);
    m_instruction->viewport()->setAutoFillBackground(false);
    // Only the base is set: the text colour still follows the scheme.
    QPalette clear = m_instruction->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_instruction->setPalette(clear);
    // Filled in before textChanged is connected. The handler ends in readForm(), which uses
    // widgets that are not built yet at this point.
    m_instruction->setPlainText(m_form.instruction);
    rows->addWidget(m_instruction);
    // A child of the viewport, so it lies over the text area itself. Its text comes from
    // readForm() because it depends on the form's state.
    m_placeholder = new RoleLabel(QString(), Kit::TextStyle::body, ColorRole::tertiary, m_instruction->viewport());
    m_placeholder->setObjectName(u"instructionPlaceholder"_s);
    // Clicks on the placeholder reach the editor beneath it and put the caret there.
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->setWordWrap(true);
    m_placeholder->move(5, 8);
    connect(m_instruction, &QPlainTextEdit::textChanged, this, [this] {
        m_form.instruction = m_instruction->toPlainText();
        readForm();
    });

    // 2. Scope.
    form->addWidget(formSection(u"Runs on"_s, u"scopeSection"_s, rows, content));
    // The four option rows start unselected whatever the form says; the readForm() at the end of
    // the constructor marks the right ones.
    m_eachCard = new OptionRow(u"rectangle.on.rectangle"_s, ColorRole::blue, ColumnActionTexts::eachCardTitle.toString(),
                               ColumnActionTexts::eachCardCaption.toString(), false,
                               [this] { setScope(ColumnAction::Scope::perCard); }, content);
    m_eachCard->setObjectName(u"eachCardOption"_s);
    rows->addWidget(m_eachCard);
    m_allCards = new OptionRow(u"rectangle.stack.fill"_s, ColorRole::indigo, ColumnActionTexts::allCardsTitle.toString(),
                               ColumnActionTexts::allCardsCaption.toString(), false,
                               [this] { setScope(ColumnAction::Scope::aggregate); }, content);
    m_allCards->setObjectName(u"allCardsOption"_s);
    rows->addWidget(m_allCards);

    // 3. Trigger, and the agent-moves flag for the on-entry trigger.
    form->addWidget(formSection(u"Starts"_s, u"triggerSection"_s, rows, content));
    // Unlike the other captions this one comes from the form, and readForm() sets it again after
    // each change.
    m_onEntry = new OptionRow(u"arrow.forward.square.fill"_s, ColorRole::green, ColumnActionTexts::onEntryTitle.toString(),
                              m_form.onEntryCaption(), false, [this] { setTrigger(ColumnAction::Trigger::onEntry); },
                              content);
    m_onEntry->setObjectName(u"onEntryOption"_s);
    rows->addWidget(m_onEntry);
    m_manual = new OptionRow(u"play.circle.fill"_s, ColorRole::orange, ColumnActionTexts::manualTitle.toString(),
                             ColumnActionTexts::manualCaption.toString(), false,
                             [this] { setTrigger(ColumnAction::Trigger::manual); }, content);
    m_manual->setObjectName(u"manualOption"_s);
    rows->addWidget(m_manual);
    m_agentMovesRow = new QWidget(content);
    m_agentMovesRow->setObjectName(u"agentMovesRow"_s);
    auto *agentRow = new QHBoxLayout(m_agentMovesRow);
    agentRow->setContentsMargins(0, 0, 0, 0);
    agentRow->setSpacing(8);
    m_agentMoves = new QCheckBox(m_agentMovesRow);
    m_agentMoves->setObjectName(u"agentMovesCheckbox"_s);
    // Set before toggled is connected, for the same reason as the instruction's text.
    m_agentMoves->setChecked(m_form.agentMayAdvance);
    agentRow->addWidget(m_agentMoves, 0, Qt::AlignTop);
    auto *agentTexts = new QVBoxLayout;
    agentTexts->setSpacing(2);
    agentTexts->addWidget(
        new RoleLabel(ColumnActionTexts::agentMovesTitle.toString(), Kit::TextStyle::body, ColorRole::primary, content));
    auto *agentCaption = new RoleLabel(ColumnActionTexts::agentMovesCaption.toString(), Kit::TextStyle::caption,
                                       ColorRole::secondary, content);
    agentCaption->setWordWrap(true);
    agentTexts->addWidget(agentCaption);
    agentRow->addLayout(agentTexts, 1);
    rows->addWidget(m_agentMovesRow);
    connect(m_agentMoves, &QCheckBox::toggled, this, [this](bool on) {
        m_form.agentMayAdvance = on;
        readForm();
    });

    // 4. The batch run's folder.
    m_batchSection = formSection(u"Batch working directory"_s, u"batchDirectorySection"_s, rows, content);
    form->addWidget(m_batchSection);
    auto *pickerRow = new QHBoxLayout;
    pickerRow->addWidget(new RoleLabel(u"Runs in"_s, Kit::TextStyle::body, ColorRole::primary, content));
    m_directory = new QComboBox(content);
    m_directory->setObjectName(u"directoryPicker"_s);
    m_directory->setAccessibleName(u"Runs in"_s);
    m_directory->addItem(ColumnActionTexts::autoDirectory.toString(), QString());
    for (const QString &path : board.linkedDirectories) {
        // The last part of the path is shown: "/work/app" reads "app". For "/work/app/" fileName()
        // is empty, so the whole path is shown instead.
        m_directory->addItem(QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName(), path);
        // The full path as a tooltip tells apart two folders whose last parts are the same.
        m_directory->setItemData(m_directory->count() - 1, path, Qt::ToolTipRole);
    }
    int current = m_directory->findData(m_form.targetDirectory);
    if (current < 0) {
        // A stored folder the board no longer links stays chosen as it is.
        m_directory->addItem(m_form.targetDirectory, m_form.targetDirectory);
        // With two linked folders the entries 0 to 2 are taken, and the added one becomes 3.
        // Without it the picker could not show the stored folder.
        current = m_directory->count() - 1;
    }
    m_directory->setCurrentIndex(current);
    // Takes the path from the item's data, not from its shortened label. It does not run
    // readForm().
    connect(m_directory, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_form.targetDirectory = m_directory->itemData(index).toString();
    });
    pickerRow->addWidget(m_directory, 1);
    rows->addLayout(pickerRow);
    auto *directoryCaption =
        new RoleLabel(ColumnActionTexts::directoryCaption.toString(), Kit::TextStyle::caption, ColorRole::secondary, content);
    directoryCaption->setWordWrap(true);
    rows->addWidget(directoryCaption);

    // 5. The summary.
    form->addWidget(formSection(QString(), u"summarySection"_s, rows, content));
    auto *summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(8);
    auto *sparkles = new QLabel(content);
    sparkles->setPixmap(Kit::icon(u"sparkles"_s, ColorRole::purple, this, 16));
    summaryRow->addWidget(sparkles, 0, Qt::AlignTop);
    m_summary = new RoleLabel(QString(), Kit::TextStyle::callout, ColorRole::secondary, content);
    m_summary->setObjectName(u"actionSummary"_s);
    QFont italic = Kit::font(Kit::TextStyle::callout);
    italic.setItalic(true);
    m_summary->setFont(italic);
    m_summary->setWordWrap(true);
    summaryRow->addWidget(m_summary, 1);
    rows->addLayout(summaryRow);
    form->addStretch(1);

    // Footer.
    auto *footer = new QHBoxLayout;
    // Removal is offered just for a column that already has automation; otherwise m_remove is not
    // created here.
    if (column.isAutomated()) {
        m_remove = new QPushButton(u"Remove Action"_s, this);
        m_remove->setObjectName(u"removeAction"_s);
        m_remove->setAutoDefault(false);
        m_remove->setStyleSheet(u"QPushButton { color: %1; }"_s.arg(Kit::color(ColorRole::red, this).name()));
        connect(m_remove, &QPushButton::clicked, this, &ColumnActionEditor::removeAction);
        footer->addWidget(m_remove);
    }
    footer->addStretch(1);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    m_cancel->setObjectName(u"cancelAction"_s);
    // Push buttons in a dialog are auto-default, and one with focus would take over Return.
    // Turning that off here and on Remove keeps Save as the default button.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(m_cancel);
    m_save = new QPushButton(u"Save"_s, this);
    m_save->setObjectName(u"saveAction"_s);
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &ColumnActionEditor::save);
    footer->addWidget(m_save);
    stack->addLayout(footer);

    // First full pass, possible now that every widget it touches exists. It sets the selection,
    // placeholder, summary and Save button from the seeded form.
    readForm();
}

void ColumnActionEditor::setScope(ColumnAction::Scope scope)
{
    // The form changes first, then readForm() puts the new texts in place, and changedOver() fades
    // them in last; run earlier, the fade would start on the old text.
    m_form.scope = scope;
    readForm();
    changedOver();
}

void ColumnActionEditor::setTrigger(ColumnAction::Trigger trigger)
{
    m_form.trigger = trigger;
    readForm();
    changedOver();
}

void ColumnActionEditor::changedOver()
{
    // A change of scope or trigger fades the texts it changed in again; the
    // checkbox changes the summary at once. Keyed by what the text depends
    // on, so that choosing the row already chosen plays nothing.
    const auto fadeIn = [](QWidget *text, const QVariant &key) {
        Kit::SlideFade::of(text, Kit::SlideFade::Motion::fade, 200, QEasingCurve::InOutQuad).setShown(true, key);
    };
    // This caption is keyed by scope alone, so switching the trigger does not replay its fade.
    fadeIn(m_onEntry->captionLabel(), int(m_form.scope));
    // Packs both choices into one number. With trigger values 0 and 1 the pairs stay distinct:
    // scope 1 with trigger 0 gives 2, scope 0 with trigger 1 gives 1.
    fadeIn(m_summary, int(m_form.scope) * 2 + int(m_form.trigger));
}

// Redraws the dialog from m_form without writing to the form, the instruction's text or the
// checkbox. Handlers can therefore call it on every change without setting off each other, and the
// caret stays where it is.
void ColumnActionEditor::readForm()
{
    m_eachCard->setSelected(m_form.scope == ColumnAction::Scope::perCard);
    m_allCards->setSelected(m_form.scope == ColumnAction::Scope::aggregate);
    m_onEntry->setSelected(m_form.trigger == ColumnAction::Trigger::onEntry);
    m_manual->setSelected(m_form.trigger == ColumnAction::Trigger::manual);
    m_onEntry->setCaption(m_form.onEntryCaption());
    // The checkbox and the batch folder's section come and go sliding and fading.
    SectionToggle::reveal(m_agentMovesRow, m_form.showsAgentMoves(), true);
    SectionToggle::reveal(m_batchSection, m_form.showsBatchDirectory(), true);
    m_placeholder->setText(m_form.instructionPlaceholder());
    const int width = m_instruction->viewport()->width();
    // Before the first layout the viewport may still be narrow, so a width of 200 or less is
    // replaced by 420. A laid-out width of 460 gives 450, which leaves 5 on either side of a label
    // placed at x = 5.
    m_placeholder->setFixedWidth(width > 200 ? width - 10 : 420);
    // Follows the width, because the height of a wrapped text depends on it.
    m_placeholder->adjustSize();
    // Only an exactly empty text shows it: spaces are text.
    m_placeholder->setVisible(m_form.instruction.isEmpty());
    m_summary->setText(m_form.summarySentence(m_column.title));
    m_save->setEnabled(m_form.canSave());
}

void ColumnActionEditor::save()
{
    const std::optional<ColumnAction> action = m_form.savedAction();
    // Checked here as well as through the Save button's state. An empty optional is what
    // removeAction() passes to clear the action, so letting one through would erase it; instead
    // the dialog stays open.
    if (!action)
        return;
    m_boards.setColumnAction(m_board.id, m_column.id, action, m_form.agentMayAdvance);
    accept();
}

void ColumnActionEditor::removeAction()
{
    // The empty optional clears the column's action. The agent-moves flag is passed along
    // separately, with the value the checkbox has now, even if it was changed since the dialog
    // opened.
    m_boards.setColumnAction(m_board.id, m_column.id, std::nullopt, m_form.agentMayAdvance);
    accept();
}

} // namespace pellox

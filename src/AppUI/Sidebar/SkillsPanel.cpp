/*
 * Shows the session's skills as a column of throwaway widgets, built from the view model and from
 * m_state. Model signals, the state's changed signal and a new colour scheme lead to
 * queueRebuild(), which folds them into one rebuild() on a later turn of the event loop. That
 * drops the old widgets, then lays out the header and either the empty state or list(), whose rows
 * carry their own update bar and reader or editor. Clicks do not touch the layout: they go to the
 * model or to m_state, and the change comes back as a signal. Whatever must outlast a rebuild,
 * such as the draft or the scroll offset, therefore lives outside the widgets.
 */
#include "AppUI/Sidebar/SkillsPanel.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Shell/RevealInFileManager.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Shapes.h"
#include "AppUI/Kit/Spinner.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Notebook/MarkdownText.h"
#include "AppUI/Settings/SettingsForm.h"
#include "AppUI/Sidebar/RainbowBorder.h"
#include "AppUI/Sidebar/SkillKindBadge.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHideEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace pellox {

using namespace Qt::StringLiterals;
namespace P = SkillsPanelPresenter;

namespace {

// The colour is worked out once, through the parent, and stored in the palette. The label does not
// follow a later scheme change by itself, which is why changeEvent() rebuilds.
QLabel *text(const QString &content, Kit::TextStyle style, ColorRole role, QWidget *parent,
             QFont::Weight weight = QFont::Normal)
{
    auto *label = new QLabel(content, parent);
    // QLabel guesses at rich text by default. Names, descriptions and notes are data, so a
    // description such as "<b>x</b>" must appear with its angle brackets and not as bold type.
    label->setTextFormat(Qt::PlainText);
    label->setFont(Kit::font(style, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Kit::color(role, parent));
    label->setPalette(palette);
    return label;
}

QToolButton *iconButton(const QString &name, const QString &symbol, ColorRole role, const QString &help, int size,
                        QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(Kit::symbolIcon(symbol, Kit::color(role, parent)));
    button->setIconSize(QSize(size, size));
    button->setToolTip(help);
    button->setStyleSheet(u"QToolButton { border: none; background: transparent; padding: 1px; }"_s);
    return button;
}

QToolButton *textButton(const QString &name, const QString &label, const QString &symbol, const QString &help,
                        QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(label);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Kit::font(Kit::TextStyle::caption));
    // A tool button with an icon shows the icon alone by default, so the style has to change or
    // the label would vanish. Without an icon the text shows anyway, and the default style stays.
    if (!symbol.isEmpty()) {
        button->setIcon(Kit::symbolIcon(symbol, Kit::color(ColorRole::accent, parent)));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    button->setToolTip(help);
    return button;
}

// A rounded fill behind a block (the banner, the reader, the rows).
class Tinted : public QWidget
{
public:
    Tinted(ColorRole role, qreal opacity, QWidget *parent) : QWidget(parent), m_role(role), m_opacity(opacity) {}
    void setTint(ColorRole role, qreal opacity)
    {
        m_role = role;
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Rows that are not attached pass an opacity of 0. They paint nothing and let the ground
        // behind them show.
        if (m_opacity <= 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Looked up at each paint, unlike the colours in text() and iconButton(), which are fixed
        // when the widget is built.
        painter.setBrush(Kit::color(m_role, this, m_opacity));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    ColorRole m_role;
    qreal m_opacity;
};

// The title block: clickable over its whole width.
class Clickable : public QWidget
{
public:
    Clickable(std::function<void()> action, QWidget *parent) : QWidget(parent), m_action(std::move(action))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // QWidget ignores a press by default and hands it to the parent. Accepting it here ends it at
    // the title block.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acts like a button: the left button must come up inside the block, so pressing, dragging
        // out and releasing does nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_action();
    }

private:
    std::function<void()> m_action;
};

} // namespace

// The model is held through a QPointer, so it may be destroyed before the panel. Handlers that
// call it from a click test the pointer first.
SkillsPanel::SkillsPanel(AgentViewModel &model, QWidget *parent) : QWidget(parent), m_model(&model)
{
    setObjectName(u"SkillsPanel"_s);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    const auto queue = [this] { queueRebuild(); };
    // The braced list deduces a single type, so the signals in it must share one signature. One
    // with other parameters needs its own connect, as m_state's does.
    for (auto signal : {&AgentViewModel::availableSkillsChanged, &AgentViewModel::unreadableSkillsChanged,
                        &AgentViewModel::sessionSkillsChanged,
                        &AgentViewModel::skillUpdatesChanged, &AgentViewModel::mergingSkillsChanged,
                        &AgentViewModel::skillMergeNotesChanged})
        connect(&model, signal, this, queue);
    connect(&m_state, &SkillsPanelState::changed, this, queue);
    // Built directly and not queued, so the panel has its contents before it is first shown.
    rebuild();
}

void SkillsPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs for every show event, including those from the window system, since there is no test
    // for spontaneous() as in hideEvent().
    if (m_model)
        m_model->refreshSkillUpdates();
}

void SkillsPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The host stopped showing the panel (closed, or another panel chosen): it
    // reopens with every row collapsed. A minimised window is no such end.
    if (!event->spontaneous())
        m_state.reset();
}

void SkillsPanel::paintEvent(QPaintEvent *)
{
    // A faint neutral ground over the window's.
    QPainter painter(this);
    // The base coat has to come first: the second fill is only 4 percent opaque and would take its
    // look from whatever lay behind it.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.fillRect(rect(), Kit::color(ColorRole::secondary, this, 0.04));
}

// A palette change can leave the scheme as it was. Comparing with m_builtScheme, which rebuild()
// records, spares a rebuild then. The test of m_column covers events that arrive before the
// constructor has made the layout.
void SkillsPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colours are the scheme's at build time: build again in the new one.
    if (event->type() == QEvent::PaletteChange && m_column && Kit::schemeOf(this) != m_builtScheme)
        queueRebuild();
}

void SkillsPanel::queueRebuild()
{
    // Several fields change together (a choice sets a note and the updates).
    if (m_rebuildQueued)
        return;
    // Stays set until the timer fires, so three signals in one model call cost one rebuild.
    m_rebuildQueued = true;
    // The zero timeout lets the current handler return first, so a button is not taken out of the
    // tree from inside its own clicked signal. With the panel as context, the call is dropped if
    // the panel is destroyed before then.
    QTimer::singleShot(0, this, [this] {
        // Cleared before rebuild() and not after, so a change signalled during the rebuild queues
        // another one instead of being lost.
        m_rebuildQueued = false;
        rebuild();
    });
}

// Replaces everything in m_column. If the model is gone it returns at once and leaves the last
// contents standing.
void SkillsPanel::rebuild()
{
    if (!m_model)
        return;
    m_builtScheme = Kit::schemeOf(this);
    // Must be read before the loop below discards the scroll area. It is 0 on the first build and
    // after the empty state, when there is no scroll area.
    const int scrolled = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately. It returns null once the column is empty, which ends the loop.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Out of the tree at once, so nothing finds the old rows.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    // The old scroll area now only waits for deletion. The empty state returns without making a
    // new one, so a stale pointer would be read by the next rebuild.
    m_scroll = nullptr;
    m_column->addWidget(header());
    auto *divider = new Kit::Divider(this);
    m_column->addWidget(divider);
    // Both lists must be empty. With no readable skill but one unreadable file, the list is still
    // built so that the file gets its row.
    if (m_model->availableSkills().isEmpty() && m_model->unreadableSkills().isEmpty()) {
        m_column->addWidget(emptyState(), 1);
        return;
    }
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"skillsScroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The list takes the viewport's width, so wrapping labels wrap to it and no horizontal bar is
    // needed.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setBackgroundRole(QPalette::Window);
    m_scroll->viewport()->setAutoFillBackground(true);
    m_scroll->setWidget(list());
    m_column->addWidget(m_scroll, 1);
    // The new list has not been laid out yet, so its scroll range cannot be relied on and the old
    // offset might be cut to 0. A turn later the range is known, and the bar clamps to it: an
    // offset of 300 in a list that now scrolls only to 120 lands at 120.
    QTimer::singleShot(0, m_scroll, [scroll = QPointer<QScrollArea>(m_scroll), scrolled] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(scrolled);
    });
}

QWidget *SkillsPanel::header()
{
    auto *header = new QWidget(this);
    header->setObjectName(u"skillsHeader"_s);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 10, 10, 10);
    row->setSpacing(6);
    auto *icon = new QLabel(header);
    icon->setPixmap(Kit::icon(u"book.fill"_s, ColorRole::green, this, 16));
    row->addWidget(icon);
    row->addWidget(text(u"Skills"_s, Kit::TextStyle::headline, ColorRole::primary, header));
    // An empty optional means no badge at all, not a badge reading zero.
    if (const std::optional<QString> count = P::attachedCount(m_model->sessionSkills())) {
        QLabel *badge = text(*count, Kit::TextStyle::caption2, ColorRole::secondary, header, QFont::DemiBold);
        badge->setObjectName(u"attachedCount"_s);
        // HexArgb keeps the alpha in the style sheet's colour. The default name() writes only red,
        // green and blue, and the faint pill would turn opaque.
        badge->setStyleSheet(u"QLabel { background: %1; border-radius: 7px; padding: 0 5px; }"_s.arg(
            Kit::color(ColorRole::secondary, this, 0.15).name(QColor::HexArgb)));
        row->addWidget(badge);
    }
    row->addStretch();
    QToolButton *close =
        iconButton(u"closeSkillsPanel"_s, u"xmark.circle.fill"_s, ColorRole::secondary, u"Close skills panel"_s, 16,
                   header);
    // The panel does not hide itself. It changes the model's flag and leaves the showing and
    // hiding to whoever acts on it.
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_model)
            m_model->setShowSkills(false);
    });
    row->addWidget(close);
    return header;
}

QWidget *SkillsPanel::emptyState()
{
    auto *empty = new QWidget(this);
    empty->setObjectName(u"skillsEmptyState"_s);
    auto *column = new QVBoxLayout(empty);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    // This stretch and the one at the end share the spare height, which keeps the message in the
    // middle.
    column->addStretch();
    auto *icon = new QLabel(empty);
    icon->setPixmap(Kit::icon(u"book.closed"_s, ColorRole::secondary, this, 36));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    QLabel *title =
        text(QString::fromUtf8(P::emptyTitle), Kit::TextStyle::body, ColorRole::primary, empty, QFont::DemiBold);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    QLabel *message = text(QString::fromUtf8(P::emptyMessage), Kit::TextStyle::caption, ColorRole::secondary, empty);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    column->addWidget(message);
    column->addStretch();
    return empty;
}

QWidget *SkillsPanel::list()
{
    // Made without a parent because QScrollArea::setWidget() takes ownership of it in rebuild().
    auto *list = new QWidget;
    list->setObjectName(u"skillsList"_s);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(14);
    if (!m_model->skillUpdates().isEmpty())
        column->addWidget(updatesBanner());
    QLabel *help = text(QString::fromUtf8(P::helpText), Kit::TextStyle::caption, ColorRole::secondary, list);
    help->setWordWrap(true);
    column->addWidget(help);
    for (const SkillCatalog::SkillGroup &group : SkillCatalog::grouped(m_model->availableSkills())) {
        auto *block = new QWidget(list);
        auto *blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, 0, 0, 0);
        blockColumn->setSpacing(6);
        blockColumn->addWidget(
            text(group.category.toUpper(), Kit::TextStyle::caption2, ColorRole::secondary, block, QFont::Bold));
        // skillRow() makes its row a child of the panel, and adding it to this layout moves it
        // under the block. The rows then go away together with the scroll area.
        for (const SkillDefinition &skill : group.skills)
            blockColumn->addWidget(skillRow(skill));
        column->addWidget(block);
    }
    if (!m_model->unreadableSkills().isEmpty())
        column->addWidget(unreadableBlock());
    // The list is stretched to at least the viewport's height. The stretch takes the surplus, so a
    // few short rows stay at the top instead of spreading out.
    column->addStretch();
    return list;
}

QWidget *SkillsPanel::unreadableBlock()
{
    // Listed after the skills, in the look of every other file that does not
    // read; nothing here attaches, opens or rewrites them.
    auto *block = new QWidget(this);
    block->setObjectName(u"unreadableSkills"_s);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(text(u"CAN'T BE READ"_s, Kit::TextStyle::caption2, ColorRole::secondary, block, QFont::Bold));
    // The row is given the bare file name, so files of the same name in two folders would look
    // alike by that alone. The full path in the reason and in the object name tells them apart.
    for (const SkillCatalog::UnreadableSkill &skill : m_model->unreadableSkills()) {
        const QString reason = QDir::toNativeSeparators(skill.path) + u": "_s + skill.reason;
        column->addWidget(
            unreadableFileRow(QFileInfo(skill.path).fileName(), reason, u"skillUnreadable:"_s + skill.path, block));
    }
    return block;
}

QWidget *SkillsPanel::updatesBanner()
{
    auto *banner = new Tinted(ColorRole::orange, 0.12, this);
    banner->setObjectName(u"updatesBanner"_s);
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    auto *icon = new QLabel(banner);
    icon->setPixmap(Kit::icon(u"sparkles"_s, ColorRole::orange, this, 14));
    row->addWidget(icon, 0, Qt::AlignTop);
    QLabel *line = text(P::updatesBanner(m_model->skillUpdates().size()), Kit::TextStyle::caption,
                        ColorRole::primary, banner, QFont::Medium);
    line->setObjectName(u"updatesBannerText"_s);
    line->setWordWrap(true);
    row->addWidget(line, 1);
    return banner;
}

// The skill's name is the key to everything looked up here: attachment, expansion, update and
// merge. Two skills of the same name would share all four.
QWidget *SkillsPanel::skillRow(const SkillDefinition &skill)
{
    const bool attached = m_model->isSkillAttached(skill.name);
    const bool open = m_state.expanded() == skill.name;
    const std::optional<SkillCatalog::SkillUpdate> update = m_model->skillUpdate(skill.name);
    const bool merging = m_model->mergingSkills().contains(skill.name);

    auto *row = new Tinted(ColorRole::green, attached ? 0.07 : 0, this);
    row->setObjectName(u"skillRow:"_s + skill.name);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(8);

    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    const P::Control toggle = P::attachToggle(attached);
    QToolButton *attach = iconButton(u"attachToggle"_s, toggle.symbol, toggle.tint, toggle.help, 16, row);
    // Captures a copy of the name, since `skill` refers to an element of the grouping that list()
    // walks and does not last until a click.
    connect(attach, &QToolButton::clicked, this, [this, name = skill.name] {
        if (m_model)
            m_model->toggleSkill(name);
    });
    top->addWidget(attach, 0, Qt::AlignTop);

    auto *title = new Clickable([this, name = skill.name] { toggleExpand(name); }, row);
    title->setObjectName(u"skillTitle"_s);
    auto *titleColumn = new QVBoxLayout(title);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(2);
    auto *firstLine = new QHBoxLayout;
    firstLine->setSpacing(6);
    firstLine->addWidget(text(skill.name, Kit::TextStyle::callout, ColorRole::primary, title, QFont::DemiBold));
    firstLine->addWidget(new SkillKindBadgeView(skill.kind, title), 0, Qt::AlignVCenter);
    if (update) {
        QLabel *badge = text(u"Updated"_s, Kit::TextStyle::caption2, ColorRole::orange, title, QFont::DemiBold);
        badge->setObjectName(u"updatedBadge"_s);
        badge->setToolTip(u"The app shipped a newer version of this skill"_s);
        badge->setStyleSheet(u"QLabel { background: %1; border-radius: 6px; padding: 0 5px; }"_s.arg(
            Kit::color(ColorRole::orange, this, 0.15).name(QColor::HexArgb)));
        firstLine->addWidget(badge);
    }
    firstLine->addStretch();
    titleColumn->addLayout(firstLine);
    if (!skill.description.isEmpty()) {
        QLabel *description = text(skill.description, Kit::TextStyle::caption, ColorRole::secondary, title);
        description->setObjectName(u"skillDescription"_s);
        description->setWordWrap(true);
        // A positive count caps the height, and zero or less leaves the text uncut. With 2 lines
        // and a line spacing of 14 pixels, for example, the label stops at 28.
        if (const int lines = P::descriptionLines(open); lines > 0) {
            const QFontMetrics metrics(description->font());
            description->setMaximumHeight(metrics.lineSpacing() * lines);
        }
        titleColumn->addWidget(description);
    }
    top->addWidget(title, 1);

    const P::Control chevron = P::chevron(open);
    QToolButton *disclosure = iconButton(u"chevron"_s, chevron.symbol, chevron.tint, chevron.help, 11, row);
    connect(disclosure, &QToolButton::clicked, this, [this, name = skill.name] { toggleExpand(name); });
    top->addWidget(disclosure, 0, Qt::AlignTop);
    column->addLayout(top);

    // The line has no parent widget when the block is put in it. The block moves under the row
    // only when addLayout() ties the line to the row's column.
    const auto indented = [column](QWidget *block) {
        auto *line = new QHBoxLayout;
        line->setContentsMargins(26, 0, 0, 0);
        line->addWidget(block);
        column->addLayout(line);
    };
    // Does not depend on `open`, so a collapsed row offers its update too.
    if (update)
        indented(updateBar(*update, merging));
    // The state holds one expanded name, so opening a row closes the one before. The name being
    // edited counts only while its row is open.
    if (open)
        indented(m_state.editing() == skill.name ? editor(skill) : reader(skill));
    // Given to the row but not to its layout, so it takes no space in the column.
    if (merging)
        new RainbowBorder(row);
    return row;
}

QWidget *SkillsPanel::updateBar(const SkillCatalog::SkillUpdate &update, bool merging)
{
    auto *bar = new QWidget(this);
    bar->setObjectName(u"updateBar"_s);
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QLabel *message = text(P::updateMessage(update), Kit::TextStyle::caption, ColorRole::secondary, bar);
    message->setObjectName(u"updateMessage"_s);
    message->setWordWrap(true);
    column->addWidget(message);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    QToolButton *merge = textButton(u"mergeButton"_s, u"Merge"_s, u"arrow.triangle.merge"_s,
                                    u"Combine your edits with the update using a helper model"_s, bar);
    QToolButton *useNew =
        textButton(u"useNewButton"_s, u"Use new"_s, {}, u"Replace your copy with the new version"_s, bar);
    QToolButton *keepMine =
        textButton(u"keepMineButton"_s, u"Keep mine"_s, {}, u"Leave your copy as-is and stop prompting"_s, bar);
    // A merge in progress disables all three choices, so no second decision on the same skill can
    // start from this bar. The rebuild that follows mergingSkillsChanged sets them afresh.
    for (QToolButton *button : {merge, useNew, keepMine}) {
        button->setEnabled(!merging);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    column->addLayout(buttons);
    // Each handler keeps its own copy of the update, because the caller's is a local of
    // skillRow().
    connect(merge, &QToolButton::clicked, this, [this, update] {
        if (m_model)
            m_model->mergeSkill(update);
    });
    connect(useNew, &QToolButton::clicked, this, [this, update] {
        if (m_model)
            m_model->useNewSkill(update);
    });
    connect(keepMine, &QToolButton::clicked, this, [this, update] {
        if (m_model)
            m_model->keepMineSkill(update);
    });

    // A skill without an entry yields an empty string and gets no note row. The spinner sits in
    // that row, so a merge without a note shows none.
    const QString note = m_model->skillMergeNotes().value(update.name);
    if (!note.isEmpty()) {
        auto *noteRow = new QHBoxLayout;
        noteRow->setSpacing(6);
        if (merging)
            noteRow->addWidget(new Kit::Spinner(bar, 10));
        QLabel *noteText = text(note, Kit::TextStyle::caption2, ColorRole::secondary, bar);
        noteText->setObjectName(u"mergeNote"_s);
        noteText->setWordWrap(true);
        noteRow->addWidget(noteText, 1);
        column->addLayout(noteRow);
    }
    return bar;
}

QWidget *SkillsPanel::reader(const SkillDefinition &skill)
{
    auto *reader = new QWidget(this);
    reader->setObjectName(u"skillReader"_s);
    auto *column = new QVBoxLayout(reader);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *frame = new Tinted(ColorRole::secondary, 0.06, reader);
    auto *frameColumn = new QVBoxLayout(frame);
    frameColumn->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(frame);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setBackgroundRole(QPalette::Base);
    scroll->viewport()->setAutoFillBackground(true);
    // Needs no parent here, since setWidget() below hands it to the scroll area.
    auto *markdown = new MarkdownText(P::readerMarkdown(skill.instructions));
    markdown->setObjectName(u"skillInstructions"_s);
    markdown->setContentsMargins(8, 8, 8, 8);
    scroll->setWidget(markdown);
    // Long instructions scroll inside the row instead of pushing the other skills far down.
    scroll->setMaximumHeight(320);
    frameColumn->addWidget(scroll);
    column->addWidget(frame);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    QToolButton *edit = textButton(u"editButton"_s, u"Edit"_s, u"pencil"_s, {}, reader);
    QToolButton *reveal = textButton(u"revealButton"_s, u"Reveal"_s, u"folder"_s, {}, reader);
    buttons->addWidget(edit);
    buttons->addWidget(reveal);
    buttons->addStretch();
    if (!m_state.status().isEmpty()) {
        QLabel *status = text(m_state.status(), Kit::TextStyle::caption, ColorRole::green, reader);
        status->setObjectName(u"skillStatus"_s);
        buttons->addWidget(status);
    }
    column->addLayout(buttons);
    // Copies the whole skill, so editing starts from the same definition that this reader shows.
    connect(edit, &QToolButton::clicked, this, [this, skill] { beginEdit(skill); });
    connect(reveal, &QToolButton::clicked, this, [source = skill.source] { RevealInFileManager::reveal(source); });
    return reader;
}

QWidget *SkillsPanel::editor(const SkillDefinition &skill)
{
    auto *editor = new QWidget(this);
    editor->setObjectName(u"skillEditorBlock"_s);
    auto *column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *field = new QPlainTextEdit(editor);
    field->setObjectName(u"skillEditor"_s);
    // Filled before textChanged is connected, so putting the draft in the field does not write it
    // straight back to the state.
    field->setPlainText(m_state.draft());
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font brings its own size. It is set to the caption size to match the text
    // around it.
    mono.setPointSizeF(Kit::font(Kit::TextStyle::caption).pointSizeF());
    field->setFont(mono);
    field->setMinimumHeight(200);
    field->setMaximumHeight(380);
    field->setStyleSheet(u"QPlainTextEdit { border: 1px solid %1; border-radius: 6px; }"_s.arg(
        Kit::color(ColorRole::secondary, this, 0.5).name(QColor::HexArgb)));
    // Each edit goes to the state, for two reasons: a rebuild replaces this field and refills it
    // from the draft, and save() passes on no text.
    connect(field, &QPlainTextEdit::textChanged, this, [this, field] { m_state.setDraft(field->toPlainText()); });
    column->addWidget(field);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *saveButton = new QPushButton(u"Save"_s, editor);
    saveButton->setObjectName(u"saveButton"_s);
    auto *cancel = new QPushButton(u"Cancel"_s, editor);
    cancel->setObjectName(u"cancelButton"_s);
    buttons->addWidget(saveButton);
    buttons->addWidget(cancel);
    buttons->addStretch();
    if (!m_state.status().isEmpty()) {
        QLabel *status = text(m_state.status(), Kit::TextStyle::caption, P::statusColor(m_state.status()), editor);
        status->setObjectName(u"skillStatus"_s);
        status->setWordWrap(true);
        // The stretch of 1 outweighs the plain spacer before it, so the status gets the remaining
        // width and a long message has room to wrap.
        buttons->addWidget(status, 1);
    }
    column->addLayout(buttons);
    QLabel *hint = text(P::editingHint(skill.source), Kit::TextStyle::caption2, ColorRole::secondary, editor);
    column->addWidget(hint);
    connect(saveButton, &QPushButton::clicked, this, [this, skill] { save(skill); });
    connect(cancel, &QPushButton::clicked, this, [this] { m_state.cancelEdit(); });
    return editor;
}

// Called by both the title block and the chevron. The row changes only when the state's signal
// brings about a rebuild.
void SkillsPanel::toggleExpand(const QString &name)
{
    m_state.toggleExpand(name);
}

void SkillsPanel::beginEdit(const SkillDefinition &skill)
{
    m_state.beginEdit(skill);
}

// Hands over the skill and the model only. The text to save is the draft that the editor has kept
// current in m_state.
void SkillsPanel::save(const SkillDefinition &skill)
{
    m_state.save(skill, m_model);
}

} // namespace pellox

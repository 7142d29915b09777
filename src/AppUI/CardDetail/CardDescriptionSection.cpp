/*
 * Shows a card's description as rendered Markdown, as a placeholder when it is blank, or in an
 * editor, and switches between them in place. The stored text comes in through refresh(), the
 * draft lives in the editor alone, and one editing flag decides which of the two is on screen.
 * Starting, saving and cancelling each change that flag and then call readMode(), which sets the
 * visibility of every part from it. Saving hands the draft to the boards view model.
 */
#include "AppUI/CardDetail/CardDescriptionSection.h"

#include "AppUI/CardDetail/CardDetailBlocks.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Settings/SettingsForm.h"
#include "AppUI/Notebook/MarkdownEditorController.h"
#include "AppUI/Notebook/MarkdownText.h"
#include "AppUI/Notebook/MarkdownTextEditor.h"
#include "AppUI/Notebook/MarkdownToolbar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

CardDescriptionSection::CardDescriptionSection(BoardsViewModel &boards, QUuid cardID, QWidget *parent)
    : QWidget(parent), m_boards(boards), m_cardID(cardID)
{
    setObjectName(u"CardDescriptionSection"_s);
    m_controller = new MarkdownEditorController(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    auto *title = new RoleLabel(u"Description"_s, Kit::TextStyle::caption, ColorRole::secondary, this);
    title->setFont(Kit::font(Kit::TextStyle::caption, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    m_save = captionButton(u"saveDescription"_s, u"Save"_s, this);
    m_cancel = captionButton(u"cancelDescription"_s, u"Cancel"_s, this);
    m_edit = captionButton(u"editDescription"_s, u"Edit"_s, this);
    m_edit->setAccessibleName(u"Edit description"_s);
    connect(m_save, &QPushButton::clicked, this, &CardDescriptionSection::saveDescription);
    connect(m_cancel, &QPushButton::clicked, this, &CardDescriptionSection::cancelEditing);
    connect(m_edit, &QPushButton::clicked, this, &CardDescriptionSection::startEditing);
    header->addWidget(m_save);
    header->addWidget(m_cancel);
    header->addWidget(m_edit);
    column->addLayout(header);

    // One parent for toolbar and editor, so readMode() shows or hides both with a single call.
    m_editorArea = new QWidget(this);
    auto *editing = new QVBoxLayout(m_editorArea);
    editing->setContentsMargins(0, 0, 0, 0);
    editing->setSpacing(4);
    m_toolbar = new MarkdownToolbar(m_controller, m_editorArea);
    editing->addWidget(m_toolbar, 0, Qt::AlignHCenter);
    m_editor = new MarkdownTextEditor(m_controller, m_editorArea);
    m_editor->setObjectName(u"descriptionEditor"_s);
    m_editor->setAccessibleName(u"Description"_s);
    m_editor->setMinimumHeight(140);
    m_editor->setOnSubmit([this] { saveDescription(); });
    // A one-purpose field: Tab goes on to the sheet's next control.
    m_editor->setTabMovesFocus(true);
    editing->addWidget(m_editor);
    column->addWidget(m_editorArea);

    m_rendered = new MarkdownText(this);
    m_rendered->setObjectName(u"descriptionText"_s);
    m_rendered->setCursor(Qt::PointingHandCursor);
    // Clicks on the text and on the placeholder arrive through eventFilter(), which starts
    // editing.
    m_rendered->installEventFilter(this);
    column->addWidget(m_rendered);
    m_placeholder = new RoleLabel(u"No description. Click to add\u2026"_s, Kit::TextStyle::callout, ColorRole::tertiary, this);
    m_placeholder->setObjectName(u"descriptionPlaceholder"_s);
    m_placeholder->setCursor(Qt::PointingHandCursor);
    m_placeholder->installEventFilter(this);
    column->addWidget(m_placeholder);

    restyleEditor();
    if (const auto place = m_boards.card(m_cardID))
        refresh(*place);
    // Needed when the card isn't found: refresh() is then skipped, and without this call the
    // editor, the placeholder and all three buttons would show at once.
    readMode();
}

void CardDescriptionSection::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyleEditor();
}

// The colours are written into the style sheet as fixed hex values, so they don't follow a palette
// change by themselves. HexArgb keeps the background's alpha, which the plain name() would drop.
void CardDescriptionSection::restyleEditor()
{
    // The editor's own style sheet: it is set again in each scheme's colours.
    m_editor->setStyleSheet(
        u"pellox--MarkdownTextEditor { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; }"_s.arg(
            Kit::color(ColorRole::textBackground, this, 0.5).name(QColor::HexArgb),
            Kit::color(ColorRole::primary, this).name(QColor::HexArgb),
            Kit::color(ColorRole::quaternary, this).name(QColor::HexArgb)));
}

void CardDescriptionSection::refresh(const BoardsViewModel::CardPlace &place)
{
    // Updated during editing too. If editing began on "A" and "B" arrives meanwhile, Cancel shows
    // "B", while Save writes the draft over it.
    m_stored = place.card.description;
    // The draft is the user's: an edit made elsewhere shows once editing ends.
    if (!m_editing)
        readMode();
}

// Outside editing this still returns what the editor last held, even a cancelled draft.
QString CardDescriptionSection::draftDescription() const
{
    return m_editor->text();
}

void CardDescriptionSection::startEditing()
{
    // Loading the stored text each time discards a draft left over from an earlier cancel.
    m_editor->setText(m_stored);
    m_editing = true;
    readMode();
    focusDescriptionEditor();
}

void CardDescriptionSection::saveDescription()
{
    const QString draft = m_editor->text();
    // Cleared before the view model is called, so that a refresh() arriving during that call is
    // rendered and not held back. m_stored itself changes only in refresh().
    m_editing = false;
    m_boards.setCardDescription(m_cardID, draft);
    readMode();
}

void CardDescriptionSection::cancelEditing()
{
    m_editing = false;
    readMode();
}

void CardDescriptionSection::focusDescriptionEditor()
{
    // Waits for the next event loop pass. With this section as context, the call is dropped if the
    // section is destroyed first, and the visibility check covers editing that has already ended.
    QTimer::singleShot(0, this, [this] {
        if (MarkdownTextEditor *view = m_controller->textView; view && view->window() && view->isVisible())
            view->setFocus(Qt::OtherFocusReason);
    });
}

void CardDescriptionSection::readMode()
{
    // Text of spaces or line breaks alone counts as blank and gets the placeholder, though the
    // editor still opens with it unchanged.
    const bool blank = m_stored.trimmed().isEmpty();
    m_editorArea->setVisible(m_editing);
    m_save->setVisible(m_editing);
    m_cancel->setVisible(m_editing);
    m_edit->setVisible(!m_editing);
    m_rendered->setVisible(!m_editing && !blank);
    m_placeholder->setVisible(!m_editing && blank);
    if (!m_editing && !blank)
        m_rendered->setMarkdown(m_stored);
}

bool CardDescriptionSection::eventFilter(QObject *watched, QEvent *event)
{
    // Acts on release because only then is it known whether the drag selected text. The event
    // isn't consumed, so the widget still handles it.
    if ((watched == m_rendered || watched == m_placeholder) && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A drag that selected text is a selection, not a click.
        if (mouse->button() == Qt::LeftButton && (watched == m_placeholder || m_rendered->selectedText().isEmpty()))
            startEditing();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pellox

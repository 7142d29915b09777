/*
 * Turns clicks and keys in the tag row into calls on the view model, and redraws the row from what
 * the model then holds. A chip, the field or a dialog asks m_boards for a change; the resulting
 * tags come back through refresh(), which compares them with m_tags before it touches a chip. The
 * suggestions depend on m_showLabelField and the field's text, so the methods that change either
 * finish with readSuggestions(). A redraw can arrive in the middle of a chip's own click, so
 * handlers keep their own copy of the tag and old chips are deleted later.
 */
#include "AppUI/CardDetail/CardLabelsSection.h"

#include "AppModel/Boards/BoardColors.h"
#include "AppModel/CardDetail/CardLabelsRules.h"
#include "AppUI/CardDetail/CardChips.h"
#include "AppUI/Kit/FlowLayout.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Settings/SettingsForm.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

RoleLabel *captionLabel(const QString &text, ColorRole role, Kit::TextStyle style, QFont::Weight weight, QWidget *parent)
{
    auto *label = new RoleLabel(text, style, role, parent);
    // RoleLabel takes a style and a colour role but no weight, so the font is set once more with
    // it.
    label->setFont(Kit::font(style, weight));
    return label;
}

// Chips leave after the event at hand: the one being clicked may be among them.
void retire(Kit::FlowLayout *flow, QList<QWidget *> &chips)
{
    for (QWidget *chip : std::as_const(chips)) {
        // Deletion waits for the event loop. Until then the chip must neither take a place in the
        // layout nor stay painted among its successors.
        flow->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    // Emptied at once, so that lookups such as shownSuggestions() do not count chips that are on
    // their way out.
    chips.clear();
}

} // namespace

CardLabelsSection::CardLabelsSection(BoardsViewModel &boards, QUuid cardID, QWidget *parent)
    : QWidget(parent), m_boards(boards), m_cardID(cardID)
{
    setObjectName(u"CardLabelsSection"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(
        captionLabel(u"Tags"_s, ColorRole::secondary, Kit::TextStyle::caption, QFont::DemiBold, this));

    m_chipArea = new QWidget(this);
    m_chipArea->setObjectName(u"tagChips"_s);
    m_chipFlow = new Kit::FlowLayout(6, 6, m_chipArea);
    m_add = sheetPlainButton(u"addTag"_s, u"plus"_s, u"Add tag"_s, m_chipArea);
    connect(m_add, &QToolButton::clicked, this, &CardLabelsSection::startAdding);
    m_field = new QLineEdit(m_chipArea);
    m_field->setObjectName(u"tagField"_s);
    m_field->setPlaceholderText(u"tag"_s);
    m_field->setFont(Kit::font(Kit::TextStyle::caption2));
    m_field->setFixedWidth(120);
    m_field->hide();
    // Return is taken here, so it never reaches the hosting sheet's default button.
    m_field->installEventFilter(this);
    // textEdited fires for typing but not for clear(), which is why the methods that clear the
    // field call readSuggestions() themselves.
    connect(m_field, &QLineEdit::textEdited, this, &CardLabelsSection::readSuggestions);
    // Works while the field itself has focus. Without it Escape would travel on to the hosting
    // dialog, and a QDialog closes on that key.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_field, nullptr, nullptr, Qt::WidgetShortcut);
    connect(escape, &QShortcut::activated, this, &CardLabelsSection::cancelAdding);
    m_chipFlow->addWidget(m_add);
    m_chipFlow->addWidget(m_field);
    column->addWidget(m_chipArea);

    m_suggestions = new QWidget(this);
    m_suggestions->setObjectName(u"tagSuggestions"_s);
    auto *block = new QVBoxLayout(m_suggestions);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(4);
    block->addWidget(
        captionLabel(u"Previously used"_s, ColorRole::tertiary, Kit::TextStyle::caption2, QFont::Normal, m_suggestions));
    auto *flowArea = new QWidget(m_suggestions);
    m_suggestionFlow = new Kit::FlowLayout(6, 6, flowArea);
    block->addWidget(flowArea);
    m_suggestions->hide();
    column->addWidget(m_suggestions);

    // Comes last because refresh() uses the flows and the field made above. If the card is not
    // found, the section starts without chips.
    if (const auto place = m_boards.card(m_cardID))
        refresh(*place);
}

void CardLabelsSection::refresh(const BoardsViewModel::CardPlace &place)
{
    const QStringList tags = place.card.resolvedLabels();
    if (tags != m_tags)
        rebuildChips(tags);
    // Read even when this card's tags are unchanged, because the suggestions come from a separate
    // question to the view model and may differ on their own.
    readSuggestions();
}

void CardLabelsSection::rebuildChips(const QStringList &tags)
{
    // Recorded first: this is the list the next refresh() compares with, so an equal list leaves
    // the chips alone. The comparison includes order, so the same tags in another order rebuild
    // the row.
    m_tags = tags;
    // The add button and the field stay the same widgets, so the field keeps
    // its text, focus and caret; only the chips before them are new.
    m_chipFlow->removeWidget(m_add);
    m_chipFlow->removeWidget(m_field);
    retire(m_chipFlow, m_chips);
    for (const QString &tag : tags) {
        auto *chip = new CardTagChip(tag, tagColor(tag), m_chipArea);
        connect(chip, &CardTagChip::removeRequested, this,
                [this](const QString &removed) { m_boards.removeLabel(m_cardID, removed); });
        m_chipFlow->addWidget(chip);
        // A child created after its parent is on screen stays hidden until it is shown explicitly.
        chip->show();
        m_chips.append(chip);
    }
    // Put back behind the new chips, giving the order chips, add button, field. Of the last two,
    // one is hidden at a time.
    m_chipFlow->addWidget(m_add);
    m_chipFlow->addWidget(m_field);
}

void CardLabelsSection::startAdding()
{
    // Starting again while the field is already open therefore drops what was typed.
    m_field->clear();
    m_showLabelField = true;
    m_add->hide();
    m_field->show();
    m_field->setFocus(Qt::OtherFocusReason);
    readSuggestions();
}

void CardLabelsSection::commitLabel()
{
    // Must be read before cancelAdding(), which clears the field. Typing "  bug " yields "bug"; a
    // text of spaces yields an empty string, which closes the field and adds nothing.
    const QString typed = m_field->text().trimmed();
    // Closed first: the add below redraws this section at once.
    cancelAdding();
    if (!typed.isEmpty())
        m_boards.addLabel(m_cardID, typed);
}

void CardLabelsSection::cancelAdding()
{
    m_showLabelField = false;
    m_field->clear();
    m_field->hide();
    m_add->show();
    // With the flag now false this reads an empty list, which retires the suggestion chips and
    // hides their block.
    readSuggestions();
}

void CardLabelsSection::readSuggestions()
{
    // The view model is asked only while the field is open; otherwise the list is empty.
    const QStringList suggested =
        m_showLabelField ? m_boards.labelSuggestions(m_cardID, m_field->text()) : QStringList();
    // The chips on screen serve as the record of the last list. When the same tags come back in
    // the same order they are kept, so typing that changes nothing does not replace a chip under
    // the pointer.
    if (suggested == shownSuggestions()) {
        m_suggestions->setVisible(!suggested.isEmpty());
        return;
    }
    retire(m_suggestionFlow, m_suggestionChips);
    QWidget *area = m_suggestionFlow->parentWidget();
    for (const QString &tag : suggested) {
        auto *chip = new CapsuleChip(
            tag, CapsuleChip::Look{.symbol = u"plus"_s, .tint = tagColor(tag), .fillOpacity = 0.07, .strokeOpacity = 0.45},
            area);
        chip->setObjectName(u"tagSuggestion"_s);
        chip->setToolTip(CardLabelsRules::suggestionHelp(tag));
        chip->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(chip, &CapsuleChip::clicked, this, [this, tag] {
            // The view model may redraw this section during the call and retire the very chip that
            // was clicked. The lambda uses its own copy of the tag, and the field stays open for
            // the next tag.
            m_boards.addLabel(m_cardID, tag);
            m_field->clear();
            m_field->setFocus(Qt::OtherFocusReason);
            readSuggestions();
        });
        // The position arrives in the chip's coordinates, while the menu needs screen coordinates.
        connect(chip, &QWidget::customContextMenuRequested, this,
                [this, tag, chip](const QPoint &at) { suggestionMenu(tag, chip->mapToGlobal(at)); });
        m_suggestionFlow->addWidget(chip);
        chip->show();
        m_suggestionChips.append(chip);
    }
    m_suggestions->setVisible(!suggested.isEmpty());
}

void CardLabelsSection::suggestionMenu(const QString &tag, const QPoint &globalPos)
{
    QMenu menu(this);
    // Menus and dialogs are windows of their own: they take the sheet's scheme only so.
    menu.setAttribute(Qt::WA_WindowPropagation);
    // The actions copy the tag, since the chip that opened the menu can be retired while the
    // menu's own event loop is running.
    menu.addAction(Kit::symbolIcon(u"pencil"_s, Kit::color(ColorRole::secondary, this)), u"Rename everywhere\u2026"_s,
                   this, [this, tag] { openRenameEverywhere(tag); });
    menu.addAction(Kit::symbolIcon(u"trash"_s, Kit::color(ColorRole::red, this)), u"Delete everywhere\u2026"_s, this,
                   [this, tag] { openDeleteEverywhere(tag); });
    menu.exec(globalPos);
}

QStringList CardLabelsSection::shownTags() const
{
    return m_tags;
}

QStringList CardLabelsSection::shownSuggestions() const
{
    QStringList out;
    // The cast relies on readSuggestions() being the one place that fills this list, and it puts
    // in CapsuleChip objects.
    for (const QWidget *chip : m_suggestionChips)
        out << static_cast<const CapsuleChip *>(chip)->text();
    return out;
}

// Finds a chip by its exact text, case included, and returns null when the tag is not suggested at
// the moment. The pointer is good until the next rebuild.
QWidget *CardLabelsSection::suggestionChip(const QString &tag) const
{
    for (QWidget *chip : m_suggestionChips) {
        if (static_cast<CapsuleChip *>(chip)->text() == tag)
            return chip;
    }
    return nullptr;
}

bool CardLabelsSection::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Key_Return is the main key and Key_Enter the one on the keypad. Returning true ends the
        // event here.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            commitLabel();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Null when the card does not show the tag. As with the suggestions, a rebuild replaces the
// button.
QToolButton *CardLabelsSection::removeButtonFor(const QString &tag) const
{
    for (QWidget *chip : m_chips) {
        if (auto *tagChip = static_cast<CardTagChip *>(chip); tagChip->tag() == tag)
            return tagChip->removeButton();
    }
    return nullptr;
}

QDialog *CardLabelsSection::openRenameEverywhere(const QString &tag)
{
    // At most one rename dialog exists. The old one goes before m_renameSource is set, so nothing
    // it does while closing can reset the new source; its field goes with it and m_renameField
    // becomes null.
    delete m_renameDialog.data();
    m_renameSource = tag;
    auto *dialog = new QDialog(window());
    dialog->setObjectName(u"renameTagEverywhere"_s);
    dialog->setAttribute(Qt::WA_WindowPropagation);
    dialog->setWindowTitle(CardLabelsRules::renameTitle(tag));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *column = new QVBoxLayout(dialog);
    auto *title = new QLabel(CardLabelsRules::renameTitle(tag), dialog);
    // A tag is free text. Plain format keeps one such as "<b>x</b>" from being read as markup.
    title->setTextFormat(Qt::PlainText);
    title->setFont(Kit::font(Kit::TextStyle::headline));
    column->addWidget(title);
    auto *message = new QLabel(CardLabelsRules::renameMessage.toString(), dialog);
    message->setWordWrap(true);
    message->setFont(Kit::font(Kit::TextStyle::callout));
    column->addWidget(message);
    auto *field = new QLineEdit(tag, dialog);
    field->setObjectName(u"newTagName"_s);
    field->setPlaceholderText(u"New name"_s);
    column->addWidget(field);
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *rename = buttons->addButton(u"Rename"_s, QDialogButtonBox::AcceptRole);
    buttons->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
    rename->setDefault(true);
    // The field starts with the old name and its textChanged is not yet connected, so the starting
    // state is set by hand.
    rename->setEnabled(false);
    connect(field, &QLineEdit::textChanged, rename,
            [rename, tag](const QString &typed) { rename->setEnabled(CardLabelsRules::canRename(tag, typed)); });
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(dialog, &QDialog::accepted, this, &CardLabelsSection::commitRenameEverywhere);
    // Cancelling forgets the source, which makes a later commitRenameEverywhere() do nothing.
    connect(dialog, &QDialog::rejected, this, [this] { m_renameSource.reset(); });
    column->addWidget(buttons);
    m_renameDialog = dialog;
    m_renameField = field;
    // open() returns at once, unlike exec(); the answer arrives through the signals connected
    // above.
    dialog->open();
    field->selectAll();
    return dialog;
}

void CardLabelsSection::commitRenameEverywhere()
{
    // Without a pending rename, or once the dialog and its field are gone, there is nothing to
    // commit.
    if (!m_renameSource || !m_renameField)
        return;
    // Taking the source out of the member makes the commit single-use: a second call returns at
    // the check above.
    const QString from = *std::exchange(m_renameSource, std::nullopt);
    // An empty result from renameTarget() means no rename is to be made, and the view model is not
    // called.
    if (const std::optional<QString> to = CardLabelsRules::renameTarget(from, m_renameField->text()))
        m_boards.renameLabelEverywhere(m_cardID, from, *to);
}

QMessageBox *CardLabelsSection::openDeleteEverywhere(const QString &tag)
{
    delete m_deleteDialog.data();
    auto *box = new QMessageBox(QMessageBox::Warning, CardLabelsRules::deleteTitle(tag),
                                CardLabelsRules::deleteTitle(tag), QMessageBox::NoButton, window());
    box->setObjectName(u"deleteTagEverywhere"_s);
    box->setAttribute(Qt::WA_WindowPropagation);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(CardLabelsRules::deleteMessage.toString());
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *remove = box->addButton(u"Delete everywhere"_s, QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    // Return and Escape both cancel, so deleting takes a deliberate choice of the other button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The tag is held by the lambda and not in a member as for renaming, so each box acts on the
    // tag it was opened for.
    connect(box, &QMessageBox::buttonClicked, this, [this, remove, tag](QAbstractButton *clicked) {
        if (clicked == remove)
            m_boards.deleteLabelEverywhere(m_cardID, tag);
    });
    m_deleteDialog = box;
    box->open();
    return box;
}

} // namespace pellox

/*
 * Lays out the new-card dialog once in the constructor and then works as a loop around the sheet
 * model. A user's edit goes to a model setter, the model's changed signal calls refresh, and
 * refresh rebuilds the pickers and the Create button from the model alone. The widgets hold no
 * state of their own beyond the typed title, so a choice the model turns down or alters shows up
 * corrected at the next refresh. Creating goes through the model too, and the dialog closes only
 * when that succeeds.
 */
#include "AppUI/Boards/NewCardSheet.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Fills a picker with (text, id) entries and selects `current`, without
// reporting the change as the user's.
void fill(QComboBox *box, const QList<std::pair<QString, QString>> &entries, const QString &current)
{
    // Clearing and refilling moves the current index several times; the blocker keeps those steps
    // from the box's listeners until the function returns.
    const QSignalBlocker blocker(box);
    box->clear();
    for (const auto &[text, data] : entries)
        box->addItem(text, data);
    // findData gives -1 when no entry carries `current`, and setCurrentIndex(-1) leaves the box
    // blank. Without this call the first entry added to an empty box would stay selected, showing
    // a choice the model does not hold.
    box->setCurrentIndex(box->findData(current));
}

// Turns an entry's stored text back into an id. Missing or unparsable data makes a null QUuid,
// which becomes no id at all, so the model's setters are not handed a null one.
std::optional<QUuid> idOf(const QVariant &data)
{
    const QUuid id(data.toString());
    return id.isNull() ? std::nullopt : std::optional(id);
}

} // namespace

NewCardSheet::NewCardSheet(BoardsViewModel &boards, std::optional<QUuid> initialBoardID,
                           NewCardSheetModel::Created onCreated, QWidget *parent)
    : QDialog(parent), m_model(boards, initialBoardID, std::move(onCreated))
{
    setObjectName(u"NewCardSheet"_s);
    setWindowTitle(u"New card"_s);
    setWindowModality(Qt::WindowModal);
    // The sheet follows its window's scheme, now and on every change.
    Kit::followScheme(*this);
    setFixedSize(460, 310);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);
    auto *heading = new QLabel(u"New card"_s, this);
    heading->setObjectName(u"newCardHeading"_s);
    heading->setFont(Kit::font(Kit::TextStyle::title2, QFont::Bold));
    stack->addWidget(heading);

    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_title = new QLineEdit(this);
    m_title->setObjectName(u"newCardTitle"_s);
    form->addRow(u"Title"_s, m_title);
    m_board = new QComboBox(this);
    m_board->setObjectName(u"newCardBoard"_s);
    form->addRow(u"Board"_s, m_board);
    m_column = new QComboBox(this);
    m_column->setObjectName(u"newCardColumn"_s);
    form->addRow(u"Column"_s, m_column);
    m_folderLabel = new QLabel(u"Target folder"_s, this);
    m_folder = new QComboBox(this);
    m_folder->setObjectName(u"newCardFolder"_s);
    form->addRow(m_folderLabel, m_folder);
    stack->addLayout(form);
    stack->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    cancel->setObjectName(u"newCardCancel"_s);
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    m_create = new QPushButton(u"Create"_s, this);
    m_create->setObjectName(u"newCardCreate"_s);
    m_create->setDefault(true);
    buttons->addWidget(m_create);
    stack->addLayout(buttons);

    // The title flows one way: refresh does not write it back, so the text cursor stays put while
    // the user types.
    connect(m_title, &QLineEdit::textChanged, &m_model, &NewCardSheetModel::setTitle);
    // Return anywhere in the sheet reaches Create, the default button, only while it is enabled.
    connect(m_board, &QComboBox::activated, this,
            [this](int index) { m_model.setBoardID(idOf(m_board->itemData(index))); });
    // Qt emits activated for a user's choice only, not for setCurrentIndex, so the pickers filled
    // by refresh do not call back into the model.
    connect(m_column, &QComboBox::activated, this,
            [this](int index) { m_model.setColumnID(idOf(m_column->itemData(index))); });
    connect(m_folder, &QComboBox::activated, this,
            [this](int index) { m_model.setTargetDirectory(m_folder->itemData(index).toString()); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_create, &QPushButton::clicked, this, &NewCardSheet::create);
    connect(&m_model, &NewCardSheetModel::changed, this, &NewCardSheet::refresh);
    refresh();
}

void NewCardSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The selection is settled first and read after it, so the pickers show the settled choice.
    m_model.normalizeSelection();
    refresh();
    m_title->setFocus();
}

void NewCardSheet::refresh()
{
    // A changed signal that arrives while the pickers are being filled ends here, so no box is
    // cleared again halfway through the outer pass.
    if (m_refreshing)
        return;
    m_refreshing = true;
    QList<std::pair<QString, QString>> boards;
    for (const PersistedBoard &board : m_model.boards())
        boards.append({board.title, board.id.toString()});
    const PersistedBoard *selected = m_model.selectedBoard();
    fill(m_board, boards, selected ? selected->id.toString() : QString());

    QList<std::pair<QString, QString>> columns;
    for (const Column &column : m_model.sortedColumns())
        columns.append({column.title, column.id.toString()});
    fill(m_column, columns, m_model.columnID() ? m_model.columnID()->toString() : QString());

    QList<std::pair<QString, QString>> folders;
    // Without a selected board, or with one that links no folders, the list stays empty and both
    // the label and the picker are hidden below.
    if (selected) {
        for (const QString &path : selected->linkedDirectories)
            folders.append({targetFolderLabel(path), path});
    }
    fill(m_folder, folders, m_model.targetDirectory());
    m_folder->setToolTip(m_model.targetDirectory());
    m_folderLabel->setVisible(!folders.isEmpty());
    m_folder->setVisible(!folders.isEmpty());
    m_create->setEnabled(m_model.canCreate());
    m_refreshing = false;
}

void NewCardSheet::create()
{
    if (!m_model.canCreate())
        return;
    // When the model reports failure the dialog stays open with what was entered.
    if (m_model.create())
        accept();
}

} // namespace pellox

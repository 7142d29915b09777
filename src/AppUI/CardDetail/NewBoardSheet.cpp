/*
 * Builds the sheet's widgets once and keeps them in step with m_form, which holds the title,
 * template, skills and folders entered so far. Signals from the widgets write into the form, and a
 * read method then redraws what depends on the change. Skill switches and folder rows are rebuilt
 * rather than patched, so the tab order is laid again after each rebuild. Create hands copies of
 * the form's values to a coroutine that holds the sheet and the boards model through guarded
 * pointers, since either can go while the board is being made.
 */
#include "AppUI/CardDetail/NewBoardSheet.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppUI/Kit/Accessibility.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Settings/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {


NewBoardSheet::NewBoardSheet(BoardsViewModel &boards, std::function<void(QUuid)> onCreated, QWidget *parent)
    : QDialog(parent), m_boards(boards), m_onCreated(std::move(onCreated))
{
    setObjectName(u"NewBoardSheet"_s);
    setWindowTitle(u"New board"_s);
    setWindowModality(Qt::WindowModal);
    // The sheet follows its window's scheme, now and on every change.
    Kit::followScheme(*this);
    setFixedSize(480, 480);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);
    auto *heading = new RoleLabel(u"New board"_s, Kit::TextStyle::title2, ColorRole::primary, this);
    heading->setFont(Kit::font(Kit::TextStyle::title2, QFont::Bold));
    stack->addWidget(heading);

    auto *form = new SettingsForm(this);
    form->setObjectName(u"newBoardForm"_s);
    stack->addWidget(form, 1);
    QVBoxLayout *general = form->addSection(u"Board"_s);
    auto *fields = new QFormLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setLabelAlignment(Qt::AlignLeft);
    m_title = new QLineEdit(this);
    m_title->setObjectName(u"boardTitle"_s);
    // The handler ends in readCreate, which uses m_create. That button is made further down, so
    // the title must not be given a text before then.
    connect(m_title, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_form.title = text;
        readCreate();
    });
    fields->addRow(u"Title"_s, m_title);
    m_template = new QComboBox(this);
    m_template->setObjectName(u"templatePicker"_s);
    for (const BoardTemplate &starter : BoardTemplates::starterLibrary())
        m_template->addItem(starter.name, starter.id);
    // Set before the signal is connected: the box selects its first item by itself while it is
    // filled, and that must not reach the form as a choice of template.
    m_template->setCurrentIndex(m_template->findData(m_form.templateID));
    connect(m_template, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_form.chooseTemplate(m_template->itemData(index).toString());
        readTemplate();
    });
    fields->addRow(u"Template"_s, m_template);
    m_about = new RoleLabel(QString(), Kit::TextStyle::caption, ColorRole::secondary, this);
    m_about->setObjectName(u"templateAbout"_s);
    m_about->setWordWrap(true);
    fields->addRow(u"About"_s, m_about);
    m_columns = new RoleLabel(QString(), Kit::TextStyle::caption, ColorRole::secondary, this);
    m_columns->setObjectName(u"templateColumns"_s);
    m_columns->setWordWrap(true);
    fields->addRow(u"Columns"_s, m_columns);
    general->addLayout(fields);

    // Skills and folders are sections of the form beside the first; the
    // skills' heading hides with its box.
    m_skillRows = form->addSection(u"Skills"_s, u"skillsSection"_s);
    m_skills = m_skillRows->parentWidget();
    // The heading is found by position, as the item directly above the box in the form's column. A
    // widget put between the two would be shown and hidden in its place.
    QLayout *formColumn = m_skills->parentWidget()->layout();
    m_skillsHeading = formColumn->itemAt(formColumn->indexOf(m_skills) - 1)->widget();
    auto *skillsHint =
        new RoleLabel(NewBoardTexts::skillsHint.toString(), Kit::TextStyle::caption, ColorRole::secondary, m_skills);
    skillsHint->setWordWrap(true);
    m_skillRows->addWidget(skillsHint);

    m_folderRows = form->addSection(NewBoardTexts::directoriesTitle.toString(), u"foldersSection"_s);
    QWidget *folders = m_folderRows->parentWidget();
    m_noFolder =
        new RoleLabel(NewBoardTexts::noFolderHint.toString(), Kit::TextStyle::caption, ColorRole::tertiary, folders);
    m_noFolder->setObjectName(u"noFolderHint"_s);
    m_folderRows->addWidget(m_noFolder);
    m_addFolder = new QPushButton(u"Add folder\u2026"_s, folders);
    m_addFolder->setObjectName(u"addFolder"_s);
    // Return on it opens the picker, never the default button's Create.
    m_addFolder->setAutoDefault(true);
    connect(m_addFolder, &QPushButton::clicked, this, &NewBoardSheet::openFolderPicker);
    m_folderRows->addWidget(m_addFolder, 0, Qt::AlignLeft);
    form->finish();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    m_cancel->setObjectName(u"cancelNewBoard"_s);
    // Return on it cancels.
    m_cancel->setAutoDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_create = new QPushButton(u"Create"_s, this);
    m_create->setObjectName(u"createBoard"_s);
    m_create->setDefault(true);
    connect(m_create, &QPushButton::clicked, this, &NewBoardSheet::create);
    buttons->addWidget(m_create);
    stack->addLayout(buttons);

    // These come after the buttons because both reads lay the tab order through m_addFolder,
    // m_cancel and m_create. readFolders also sets the first enabled state of Create.
    readTemplate();
    readFolders();
    // What is typed at once is the title.
    m_title->setFocus(Qt::OtherFocusReason);
}

QStringList NewBoardSheet::shownFolders() const
{
    return m_form.directories;
}

void NewBoardSheet::readTemplate()
{
    const BoardTemplate &chosen = m_form.chosenTemplate();
    m_about->setText(chosen.summary);
    m_columns->setText(NewBoardForm::columnsLine(chosen));
    // Deleted at once, unlike the folder rows, because this runs from the constructor or the
    // template picker and not from a switch's own signal. A deleted widget leaves its layout by
    // itself.
    qDeleteAll(m_skillSwitches);
    m_skillSwitches.clear();
    for (const QString &skill : chosen.suggestedSkills) {
        auto *toggle = new QCheckBox(skill, m_skills);
        toggle->setObjectName(u"skillSwitch"_s);
        // Checked before the connection is made, so showing the form's state does not write it
        // back.
        toggle->setChecked(m_form.selectedSkills.contains(skill));
        connect(toggle, &QCheckBox::toggled, this, [this, skill](bool on) { m_form.setSkill(skill, on); });
        m_skillRows->addWidget(toggle);
        m_skillSwitches.append(toggle);
    }
    m_skills->setVisible(!chosen.suggestedSkills.isEmpty());
    m_skillsHeading->setVisible(!chosen.suggestedSkills.isEmpty());
    readTabOrder();
}

void NewBoardSheet::readFolders()
{
    // The row whose button asked for this goes once that click is handled.
    for (QWidget *row : std::as_const(m_folderWidgets)) {
        m_folderRows->removeWidget(row);
        // Leaving the layout does not hide a widget; without this the old row would stay painted
        // until the event loop deletes it.
        row->hide();
        row->deleteLater();
    }
    m_folderWidgets.clear();
    for (const QString &path : std::as_const(m_form.directories)) {
        auto *row = new QWidget(m_noFolder->parentWidget());
        row->setObjectName(u"folderRow"_s);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        // For "/home/user/work" the label reads "work". For "/" the file name is empty, so the
        // path itself is shown. The tooltip has the full path, which tells apart two folders of
        // the same name.
        const QString name = QFileInfo(path).fileName();
        auto *label = new RoleLabel(name.isEmpty() ? path : name, Kit::TextStyle::body, ColorRole::primary, row);
        label->setToolTip(path);
        line->addWidget(label, 1);
        auto *remove = new QToolButton(row);
        remove->setObjectName(u"removeFolder"_s);
        remove->setAutoRaise(true);
        remove->setIcon(Kit::symbolIcon(u"minus.circle"_s, Kit::color(ColorRole::secondary, this)));
        remove->setToolTip(path);
        remove->setAccessibleName(u"Remove "_s + path);
        // The path is copied into the handler; a reference would point into m_form.directories,
        // the list that the click is there to change.
        connect(remove, &QToolButton::clicked, this, [this, path] { removeFolder(path); });
        line->addWidget(remove);
        // Before the "Add folder…" button.
        m_folderRows->insertWidget(m_folderRows->indexOf(m_addFolder), row);
        m_folderWidgets.append(row);
    }
    m_noFolder->setVisible(m_form.directories.isEmpty());
    readTabOrder();
    readCreate();
}

void NewBoardSheet::readTabOrder()
{
    // Switches and folder rows are made after the buttons, which Qt's chain
    // would put them behind: the chain follows the form down to the buttons.
    QList<QWidget *> chain{m_title, m_template};
    for (QCheckBox *toggle : std::as_const(m_skillSwitches))
        chain << toggle;
    // The button is looked up by the object name given in readFolders. If the two names differ, a
    // null pointer enters the chain.
    for (QWidget *row : std::as_const(m_folderWidgets))
        chain << row->findChild<QToolButton *>(u"removeFolder"_s);
    chain << m_addFolder << m_cancel << m_create;
    // Each call places one widget directly after another, so the pairs must run front to back. Two
    // switches and one folder give a chain of eight widgets, laid in seven calls.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
}

void NewBoardSheet::readCreate()
{
    m_create->setEnabled(m_form.canCreate());
}

QFileDialog *NewBoardSheet::openFolderPicker()
{
    // A second request returns the picker already open. The picker deletes itself on closing,
    // which clears the guarded pointer, so the next request makes a new one. Since open() does not
    // block, the chosen path arrives later through fileSelected.
    if (m_folderPicker)
        return m_folderPicker;
    auto *picker = new QFileDialog(this, u"Add folder"_s);
    Kit::followScheme(*picker);
    picker->setObjectName(u"boardFolderPicker"_s);
    picker->setFileMode(QFileDialog::Directory);
    picker->setOption(QFileDialog::ShowDirsOnly);
    picker->setWindowModality(Qt::WindowModal);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(picker, &QFileDialog::fileSelected, this, &NewBoardSheet::addFolder);
    Kit::returnKeyboardAfter(*picker);
    m_folderPicker = picker;
    picker->open();
    return picker;
}

void NewBoardSheet::addFolder(const QString &path)
{
    m_form.addDirectory(path);
    readFolders();
}

void NewBoardSheet::removeFolder(const QString &path)
{
    m_form.removeDirectory(path);
    readFolders();
}

void NewBoardSheet::create()
{
    // Checked here as well as on the button, because create is public and can be called directly.
    if (!m_form.canCreate())
        return;
    m_form.creating = true;
    readCreate();
    const QStringList skills(m_form.selectedSkills.begin(), m_form.selectedSkills.end());
    createIn(this, &m_boards, m_form.templateID, m_form.title, m_form.directories, skills);
}

// Static, with its arguments taken by value, so they live in the coroutine's own frame and nothing
// after the wait reaches the sheet through an unguarded this.
QCoro::Task<> NewBoardSheet::createIn(QPointer<NewBoardSheet> self, QPointer<BoardsViewModel> boards,
                                      QString templateID, QString title, QStringList directories, QStringList skills)
{
    if (!boards)
        co_return;
    const std::optional<PersistedBoard> board =
        co_await boards->createBoard(templateID, title, directories, skills);
    // A sheet closed meanwhile is left alone; the board stands all the same.
    if (!self)
        co_return;
    self->m_form.creating = false;
    // The callback runs before the sheet closes, and only when a board came back, as it needs the
    // board's id.
    if (board && self->m_onCreated)
        self->m_onCreated(board->id);
    self->accept();
}

} // namespace pellox

/*
 * Lists the global and the project skills as rows grouped by category, and turns clicks on them
 * into calls on the controller. The constructor builds the lasting parts once: the buttons, the
 * status line and two empty row containers. read() fills those containers through fillGroups and
 * skillRow, and does so again whenever the controller signals a change. The pane stores no skill
 * data: which row is open and which skills are defaults is asked of the controller during each
 * rebuild. Since a rebuild discards the rows, changes asked for from a row or from the delete
 * alert wait one event-loop turn.
 */
#include "AppUI/Settings/SkillsPane.h"

#include "AgentCore/SkillCatalog.h"
#include "AppModel/Settings/SkillsPaneController.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Notebook/MarkdownText.h"
#include "AppUI/Sidebar/SkillKindBadge.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace pellox {

namespace {

// Empties the layout but lets the widgets die later, once control is back in the event loop, so a
// row whose signal is still being handled is not destroyed under it. Suited to layouts that hold
// widgets directly: for a nested layout only the layout itself would go, and its widgets would
// stay.
void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Until the deferred deletion runs the widget is still a child of the container, and
            // would be drawn over the new rows if it stayed visible.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the item over to the caller, and deleting it does not delete the widget
        // it wraps.
        delete item;
    }
}

// The instructions' box: a faint rounded fill behind a scrolling text.
class InstructionsBox : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // A scroll area receives the paint events of its viewport here, so the painter has to open
        // on the viewport and not on the box itself. The text is a child of the viewport and is
        // drawn afterwards, above the fill.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Kit::color(ColorRole::secondary, this, 0.06));
        painter.drawRoundedRect(QRectF(viewport()->rect()), 6, 6);
        painter.end();
        QScrollArea::paintEvent(event);
    }
};

} // namespace

// Holds the controller by reference, so the controller has to outlive the pane. The first read()
// comes last because it uses the row containers, the project section and the status label, which
// must all exist by then.
SkillsPane::SkillsPane(SkillsPaneController &controller, QWidget *parent)
    : SettingsForm(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("skillsPane"));
    QVBoxLayout *rows = addSection(QStringLiteral("Skills"));
    rows->addWidget(caption(SkillsPaneController::caption()));
    auto *global = new QWidget;
    m_globalRows = new QVBoxLayout(global);
    m_globalRows->setContentsMargins(0, 0, 0, 0);
    m_globalRows->setSpacing(8);
    rows->addWidget(global);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The reference captures serve only while the constructor runs. What stays behind in the
    // connection is the action, which must therefore capture nothing but the pane.
    const auto addButton = [&](const QString &text, const QString &name, std::function<void()> action) {
        auto *button = new QPushButton(text);
        button->setObjectName(name);
        connect(button, &QPushButton::clicked, this, std::move(action));
        buttons->addWidget(button);
    };
    addButton(QStringLiteral("Install starter set"), QStringLiteral("skills.installStarters"),
              [this] { m_controller.installSkillStarters(); });
    addButton(QStringLiteral("Import…"), QStringLiteral("skills.import"), [this] { pickFiles(); });
    addButton(QStringLiteral("Reveal folder"), QStringLiteral("skills.reveal"),
              [this] { m_controller.revealSkillsFolder(); });
    addButton(QStringLiteral("Reload"), QStringLiteral("skills.reload"), [this] { m_controller.reload(); });
    buttons->addStretch(1);
    rows->addLayout(buttons);
    m_status = new RoleLabel(QString(), Kit::TextStyle::caption, ColorRole::green);
    m_status->setObjectName(QStringLiteral("skills.status"));
    m_status->setWordWrap(true);
    rows->addWidget(m_status);

    const ProjectSection section = projectSection(this, 8);
    m_project = section.widget;
    m_projectHeading = section.heading;
    m_projectRows = section.rows;
    rows->addWidget(m_project);
    finish();

    // The pane is the receiver, so the connection ends with it and no late signal reaches a
    // destroyed pane.
    connect(&controller, &SkillsPaneController::changed, this, &SkillsPane::read);
    read();
}

// Rebuilds both lists from nothing instead of comparing old and new. An open row stays open
// because the controller remembers it, but what only the widgets know, such as how far the
// instructions were scrolled, is lost.
void SkillsPane::read()
{
    clearLayout(m_globalRows);
    // Only the global list has a text for being empty; the project section is hidden as a whole
    // instead.
    if (m_controller.skills().isEmpty())
        m_globalRows->addWidget(caption(SkillsPaneController::emptyText()));
    fillGroups(m_globalRows, m_controller.skills(), true);
    clearLayout(m_projectRows);
    m_project->setVisible(!m_controller.projectSkills().isEmpty());
    m_projectHeading->setText(m_controller.projectHeading());
    fillGroups(m_projectRows, m_controller.projectSkills(), false);
    m_status->setText(m_controller.skillsStatus());
    // A hidden label takes no room in the layout, so an empty status leaves no gap under the
    // buttons.
    m_status->setVisible(!m_controller.skillsStatus().isEmpty());
}

// Adds a heading and then the rows for each group, straight into the given layout. A category
// "writing" with two skills gives three widgets: the heading "WRITING" and two rows. isGlobal is
// only passed on to skillRow.
void SkillsPane::fillGroups(QVBoxLayout *into, const QList<SkillDefinition> &skills, bool isGlobal)
{
    for (const SkillCatalog::SkillGroup &group : SkillCatalog::grouped(skills)) {
        auto *header = new RoleLabel(group.category.toUpper(), Kit::TextStyle::caption2, ColorRole::secondary);
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);
        header->setContentsMargins(0, 2, 0, 0);
        into->addWidget(header);
        for (const SkillDefinition &skill : group.skills)
            into->addWidget(skillRow(skill, isGlobal));
    }
}

// Builds one row without a parent; the layout it is added to adopts it. Global rows also get the
// default checkbox and the delete button, while project rows can only be expanded.
QWidget *SkillsPane::skillRow(const SkillDefinition &skill, bool isGlobal)
{
    // The controller holds a single expanded name, so opening another skill closes the one before.
    const bool expanded = m_controller.expandedSkill() == skill.name;
    auto *row = new QWidget;
    // The names of the row's parts are built on this one. A global skill "review" gives
    // "skills.row.review" and "skills.row.review.expand", a project one
    // "skills.projectRow.review".
    row->setObjectName((isGlobal ? QStringLiteral("skills.row.") : QStringLiteral("skills.projectRow.")) + skill.name);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    auto *icon = new QLabel;
    icon->setPixmap(Kit::icon(QStringLiteral("book.closed.fill"), ColorRole::green, this, 14));
    line->addWidget(icon);
    auto *name = new RoleLabel(skill.name, Kit::TextStyle::callout, ColorRole::primary);
    QFont semibold = name->font();
    semibold.setWeight(QFont::DemiBold);
    name->setFont(semibold);
    line->addWidget(name);
    auto *kind = new SkillKindBadgeView(skill.kind);
    kind->setObjectName(row->objectName() + QStringLiteral(".kind"));
    line->addWidget(kind, 0, Qt::AlignVCenter);
    line->addStretch(1);
    auto *chevron = new QToolButton;
    chevron->setObjectName(row->objectName() + QStringLiteral(".expand"));
    chevron->setAutoRaise(true);
    chevron->setIcon(Kit::symbolIcon(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                     Kit::color(ColorRole::secondary, this)));
    chevron->setToolTip(expanded ? QStringLiteral("Hide contents") : QStringLiteral("View contents"));
    // Each row's buttons name the skill they act on.
    chevron->setAccessibleName(chevron->toolTip() + u' ' + skill.name);
    // Copied for the handlers, which run long after this call and cannot rely on the reference
    // still being valid.
    const QString skillName = skill.name;
    // Queued: the click's button is among the rows the change rebuilds.
    connect(chevron, &QToolButton::clicked, this, [this, skillName] {
        // With the pane as context, the pending call is dropped if the pane is destroyed first.
        QTimer::singleShot(0, this, [this, skillName] { m_controller.toggleSkillExpand(skillName); });
    });
    line->addWidget(chevron);
    if (isGlobal) {
        auto *toggle = new QCheckBox;
        toggle->setObjectName(row->objectName() + QStringLiteral(".default"));
        toggle->setToolTip(QStringLiteral("Attach this skill to every new session by default"));
        toggle->setAccessibleName(QStringLiteral("Attach this skill %1 to every new session by default").arg(skill.name));
        {
            // Filling in the stored state must not count as the user's choice: signals are blocked
            // here, and the handler is connected only afterwards.
            const QSignalBlocker quiet(toggle);
            toggle->setChecked(m_controller.isDefaultSkill(skill.name));
        }
        connect(toggle, &QCheckBox::toggled, this, [this, skillName](bool on) {
            // Waits a turn for the same reason as the chevron: the checkbox belongs to a row that
            // the change may rebuild.
            QTimer::singleShot(0, this, [this, skillName, on] { m_controller.setDefaultSkill(skillName, on); });
        });
        line->addWidget(toggle);
        auto *trash = new QToolButton;
        trash->setObjectName(row->objectName() + QStringLiteral(".delete"));
        trash->setAutoRaise(true);
        trash->setIcon(Kit::symbolIcon(QStringLiteral("trash"), Kit::color(ColorRole::red, this)));
        trash->setToolTip(QStringLiteral("Delete this skill"));
        trash->setAccessibleName(trash->toolTip() + u' ' + skill.name);
        const SkillDefinition pending = skill;
        // Called directly, since opening the alert rebuilds nothing; the deletion itself is what
        // gets deferred.
        connect(trash, &QToolButton::clicked, this, [this, pending] { confirmDelete(pending); });
        line->addWidget(trash);
    }
    column->addLayout(line);
    if (!skill.description.isEmpty()) {
        // Two lines while collapsed, all of it expanded.
        RoleLabel *description = expanded ? caption(skill.description) : new LineLimitedCaption(skill.description, 2);
        description->setObjectName(row->objectName() + QStringLiteral(".description"));
        column->addWidget(description);
    }
    if (expanded) {
        auto *box = new InstructionsBox;
        box->setObjectName(row->objectName() + QStringLiteral(".instructions"));
        // The text follows the box's width, so long instructions grow downwards and scroll once
        // they pass the maximum height below.
        box->setWidgetResizable(true);
        box->setFrameShape(QFrame::NoFrame);
        box->setMaximumHeight(280);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        auto *text = new MarkdownText(skill.instructions.isEmpty() ? QStringLiteral("_(no instructions)_")
                                                                   : skill.instructions);
        text->setContentsMargins(8, 8, 8, 8);
        box->setWidget(text);
        // Otherwise the viewport would first paint a full rectangle in its own background colour,
        // which would show around the rounded corners and under the translucent fill.
        box->viewport()->setAutoFillBackground(false);
        column->addWidget(box);
    }
    return row;
}

// Asks before deleting and returns at once; the answer arrives through buttonClicked. The alert
// deletes itself when closed. The handler keeps its own copy of the skill, because the row that
// asked may be rebuilt while the alert is open.
void SkillsPane::confirmDelete(const SkillDefinition &skill)
{
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete skill?"),
                                  SkillsPaneController::deleteMessage(skill), QMessageBox::NoButton, window());
    alert->setObjectName(QStringLiteral("skills.deleteAlert"));
    Kit::followScheme(*alert);
    // Keeps Qt from reading anything that looks like markup in the message as formatting.
    alert->setTextFormat(Qt::PlainText);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *remove = alert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    connect(alert, &QMessageBox::buttonClicked, this, [this, remove, skill](QAbstractButton *button) {
        // Cancel needs no branch: closing the alert is all it does. The deletion waits until the
        // alert has finished handling the click.
        if (button == remove)
            QTimer::singleShot(0, this, [this, skill] { m_controller.deleteSkill(skill); });
    });
    alert->open();
}

// Opens the picker without blocking; the import happens in the handler below, and a cancelled
// dialog never reaches it.
void SkillsPane::pickFiles()
{
    auto *dialog = new QFileDialog(window(), QStringLiteral("Import skills"));
    Kit::followScheme(*dialog);
    dialog->setObjectName(QStringLiteral("skills.importer"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(QStringLiteral("Skills (*.md *.markdown *.txt)"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog, the one a desktop without a portal gets, reports the
    // picked files only by filesSelected.
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList &files) {
        QList<QUrl> urls;
        for (const QString &file : files)
            urls.append(QUrl::fromLocalFile(file));
        if (!urls.isEmpty())
            m_controller.importSkills(urls);
    });
    dialog->open();
}

} // namespace pellox

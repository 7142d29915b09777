/*
 * Lists the global and the project sub-agent definitions, each list followed by the files that
 * could not be read. The constructor sets up the buttons, the status line, the closing caption and
 * two empty row containers, and read() fills them from the controller, once at the start and again
 * on each change signal. Definitions are only displayed here: the buttons above the status line
 * call the controller directly, and agentRow makes rows without controls of their own.
 */
#include "AppUI/Settings/SubagentsPane.h"

#include "AppModel/Settings/SubagentsPaneController.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Theme.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace pellox {

namespace {

// The tier's word on a faint capsule.
class Capsule : public RoleLabel
{
public:
    explicit Capsule(const QString &text)
        : RoleLabel(text, Kit::TextStyle::caption2, ColorRole::primary)
    {
        // Room for the rounded ends: without the side margins the word would run into the curves.
        setContentsMargins(5, 1, 5, 1);
    }

protected:
    // Draws the fill first and lets the label draw its text over it. The painter is ended before
    // that, because a widget can have only one active painter at a time.
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Kit::color(ColorRole::secondary, this, 0.12));
        const QRectF shape = rect();
        // Half the height as radius makes both ends half circles: a label 18 pixels high gets a
        // radius of 9.
        painter.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);
        painter.end();
        RoleLabel::paintEvent(event);
    }
};

// Deletes the widgets at once. That works because the buttons that lead to a rebuild sit outside
// the cleared layouts, and agentRow puts only labels into its rows, so no click handler of a row
// can be running. A row with a button that changes the list would need deferred deletion instead.
void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

// Keeps a reference to the controller, which must outlive the pane. Labels whose text depends on
// the controller start empty and get it from read(), which therefore runs after all of them exist.
SubagentsPane::SubagentsPane(SubagentsPaneController &controller, QWidget *parent)
    : SettingsForm(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("subagentsPane"));
    QVBoxLayout *rows = addSection(QStringLiteral("Sub-agents"));
    auto *global = new QWidget;
    global->setObjectName(QStringLiteral("subagents.global"));
    m_globalRows = new QVBoxLayout(global);
    m_globalRows->setContentsMargins(0, 0, 0, 0);
    m_globalRows->setSpacing(10);
    rows->addWidget(global);

    auto *buttons = new QHBoxLayout;
    // Takes a pointer to a controller method without arguments, so one handler serves all the
    // buttons. The pointer is captured by value, as the parameter is gone when a click comes.
    const auto addButton = [&](const QString &text, const QString &name, void (SubagentsPaneController::*action)()) {
        auto *button = new QPushButton(text);
        button->setObjectName(name);
        connect(button, &QPushButton::clicked, this, [this, action] { (m_controller.*action)(); });
        buttons->addWidget(button);
    };
    addButton(QStringLiteral("Reveal folder"), QStringLiteral("subagents.reveal"),
              &SubagentsPaneController::revealAgentsFolder);
    addButton(QStringLiteral("Install starter set"), QStringLiteral("subagents.installStarters"),
              &SubagentsPaneController::installStarters);
    addButton(QStringLiteral("New from template"), QStringLiteral("subagents.newFromTemplate"),
              &SubagentsPaneController::createAgentTemplate);
    addButton(QStringLiteral("Reload"), QStringLiteral("subagents.reload"), &SubagentsPaneController::reload);
    m_status = new RoleLabel(QString(), Kit::TextStyle::caption, ColorRole::green);
    m_status->setObjectName(QStringLiteral("subagents.status"));
    m_status->setWordWrap(true);
    buttons->addStretch(1);
    rows->addLayout(buttons);
    // Below the buttons, where a long list of names has the row's width.
    rows->addWidget(m_status);

    const ProjectSection section = projectSection(this, 10);
    m_project = section.widget;
    m_project->setObjectName(QStringLiteral("subagents.project"));
    m_projectHeading = section.heading;
    m_projectRows = section.rows;
    rows->addWidget(m_project);

    m_caption = caption(QString());
    rows->addWidget(m_caption);
    finish();

    connect(&controller, &SubagentsPaneController::changed, this, &SubagentsPane::read);
    read();
}

// Clears and refills both lists, then updates the heading, status and caption, so that everything
// shown comes from the same state of the controller.
void SubagentsPane::read()
{
    clearLayout(m_globalRows);
    // An unreadable file counts as content: with no definitions and one such file, the list shows
    // that file's row and not the empty text.
    if (m_controller.subagents().isEmpty() && m_controller.unreadable().isEmpty())
        m_globalRows->addWidget(caption(SubagentsPaneController::emptyText()));
    for (const SubagentDefinition &definition : m_controller.subagents())
        m_globalRows->addWidget(agentRow(definition));
    // After the definitions that read, each file that does not, with why;
    // none is offered to a session and none is written here.
    const auto addUnreadable = [](QVBoxLayout *rows, const QList<SubagentCatalog::UnreadableDefinition> &files) {
        for (const SubagentCatalog::UnreadableDefinition &file : files) {
            // The row shows the file name without its folder, and its object name ends with it:
            // "/x/agents/tester.md" gives "subagents.unreadable.tester.md".
            const QString name = QFileInfo(file.path).fileName();
            rows->addWidget(unreadableFileRow(name, file.reason, QStringLiteral("subagents.unreadable.") + name));
        }
    };
    addUnreadable(m_globalRows, m_controller.unreadable());
    clearLayout(m_projectRows);
    // Either kind of entry brings up the section, so a project whose only file is unreadable still
    // shows why.
    m_project->setVisible(!m_controller.projectSubagents().isEmpty() || !m_controller.projectUnreadable().isEmpty());
    m_projectHeading->setText(m_controller.projectHeading());
    for (const SubagentDefinition &definition : m_controller.projectSubagents())
        m_projectRows->addWidget(agentRow(definition));
    addUnreadable(m_projectRows, m_controller.projectUnreadable());
    m_status->setText(m_controller.subagentsStatus());
    m_status->setVisible(!m_controller.subagentsStatus().isEmpty());
    m_caption->setText(m_controller.caption());
}

// Builds a row for a definition of either list: icon, name and tier on one line, then the
// description if there is one, then the tools. The icon's symbol and colour both follow the
// definition's isolation.
QWidget *SubagentsPane::agentRow(const SubagentDefinition &definition)
{
    auto *row = new QWidget;
    // Global and project definitions use the same prefix, so the object name alone does not tell
    // which list a row is in.
    row->setObjectName(QStringLiteral("subagents.row.") + definition.name);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    auto *icon = new QLabel;
    icon->setPixmap(Kit::icon(SubagentsPaneController::isolationSymbol(definition.isolation),
                              SubagentsPaneController::isolationRole(definition.isolation), this, 15));
    line->addWidget(icon);
    auto *name = new RoleLabel(definition.name, Kit::TextStyle::callout, ColorRole::primary);
    QFont semibold = name->font();
    semibold.setWeight(QFont::DemiBold);
    name->setFont(semibold);
    line->addWidget(name);
    line->addWidget(new Capsule(label(definition.tier)));
    line->addStretch(1);
    column->addLayout(line);
    // Skipped when empty, as a blank label would still add its height and the column's spacing.
    if (!definition.description.isEmpty()) {
        auto *description = new LineLimitedCaption(definition.description, 2);
        description->setObjectName(row->objectName() + QStringLiteral(".description"));
        column->addWidget(description);
    }
    auto *tools = new RoleLabel(SubagentsPaneController::toolsLine(definition), Kit::TextStyle::caption2,
                                ColorRole::secondary);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font brings its own size, so the caption size is read from the label
    // before its font is replaced.
    mono.setPointSizeF(tools->font().pointSizeF());
    tools->setFont(mono);
    // A long list of tools breaks onto further lines instead of forcing the pane wider.
    tools->setWordWrap(true);
    column->addWidget(tools);
    return row;
}

} // namespace pellox

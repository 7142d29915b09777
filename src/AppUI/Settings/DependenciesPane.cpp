/*
 * Lists the command-line tools with their state, and under them the section for external agents.
 * The controller holds the data: read() clears the rows and builds them again from its statuses at
 * each changed signal, while the heading, the "Re-check" button and the agents' section are built
 * once and stay. Row buttons call back into the controller, whose next signal brings the new rows.
 * Because rows are deleted on the spot, that signal must arrive through the event loop and not
 * inside a button's click.
 */
#include "AppUI/Settings/DependenciesPane.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Settings/DependenciesPaneController.h"
#include "AppUI/Connections/ExternalAgentSettingsView.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Spinner.h"
#include "AppUI/Kit/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace pellox {

namespace {

// Empties a layout and deletes what was in it at once. Deleting a layout does not delete the
// widgets it arranges, as they belong to the parent widget, so nested layouts are emptied first. A
// spacer has neither widget nor layout; deleting the null widget pointer does nothing.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        if (QLayout *inner = item->layout())
            clearLayout(inner);
        // For a nested layout the item is the layout itself, so this line frees it too; `inner`
        // must not be used afterwards.
        delete item;
    }
}

// The copyable command: monospaced, selectable, on a faint rounded fill.
class CommandLabel : public QLabel
{
public:
    explicit CommandLabel(const QString &command) : QLabel(command)
    {
        // A command may hold characters such as < or &, which must show and copy exactly as they
        // are.
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont mono = Kit::font(Kit::TextStyle::caption);
        mono.setFamily(QStringLiteral("monospace"));
        // The hint lets Qt choose another fixed-width font where no family of that name exists.
        mono.setStyleHint(QFont::Monospace);
        setFont(mono);
        // Keeps the text off the edges of the fill, which covers the whole rectangle.
        setContentsMargins(8, 4, 8, 4);
    }

protected:
    // Draws the fill first and lets QLabel draw the text and selection over it. The colour is
    // looked up at each paint, so a new colour scheme shows at the next one.
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Kit::color(ColorRole::primary, this, 0.06));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        // Must end before QLabel paints: a widget takes one active painter at a time, and the base
        // class opens its own.
        painter.end();
        QLabel::paintEvent(event);
    }
};

// Makes a label holding a ready-drawn icon. The colour is fixed when the label is made, and
// `owner` is handed to Kit::icon() along with the role.
QLabel *symbolLabel(const QString &symbol, ColorRole role, const QWidget *owner, int size)
{
    auto *label = new QLabel;
    label->setPixmap(Kit::icon(symbol, role, owner, size));
    return label;
}

} // namespace

// The controller is kept by reference and must outlive the pane. m_rows has to be in place before
// read() runs, as read() fills it.
DependenciesPane::DependenciesPane(DependenciesPaneController &controller, QWidget *parent)
    : SettingsForm(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("dependenciesPane"));
    QVBoxLayout *section = addSection(QStringLiteral("Command-line tools"), QStringLiteral("dependencies.tools"));
    section->addWidget(caption(DependenciesPaneController::caption()));
    // A layout of its own for the rows, so that read() can empty it without touching the caption
    // above or the button below.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(10);
    section->addLayout(m_rows);
    auto *recheck = new QPushButton(Kit::symbolIcon(QStringLiteral("arrow.clockwise"), Kit::color(ColorRole::primary, this)),
                                    QStringLiteral("Re-check"));
    recheck->setObjectName(QStringLiteral("dependencies.recheck"));
    connect(recheck, &QPushButton::clicked, &m_controller, &DependenciesPaneController::recheck);
    auto *line = new QHBoxLayout;
    line->addWidget(recheck);
    line->addStretch(1);
    section->addLayout(line);

    addSection(ExternalAgentsSettingsSection::title(), QStringLiteral("dependencies.externalAgents"))
        ->addWidget(new ExternalAgentsSettingsSection(&m_controller.workspace()));
    finish();

    // Queued: a row's own button may be what changed it, and rows are deleted at once.
    connect(&m_controller, &DependenciesPaneController::changed, this, &DependenciesPane::read,
            Qt::QueuedConnection);
    // The first rows are read directly, as the connection above brings later changes and not the
    // present state.
    read();
}

// Rebuilds all rows from the controller's present statuses. An empty list is taken to mean that
// the check has not reported yet, so a spinner with a text stands in for the rows.
void DependenciesPane::read()
{
    clearLayout(m_rows);
    if (m_controller.statuses().isEmpty()) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(new Kit::Spinner(nullptr, 12));
        auto *checking = new RoleLabel(DependenciesPaneController::checkingText(), Kit::TextStyle::body,
                                       ColorRole::secondary);
        checking->setObjectName(QStringLiteral("dependencies.checking"));
        line->addWidget(checking);
        line->addStretch(1);
        m_rows->addLayout(line);
        return;
    }
    for (const DevToolStatus &status : m_controller.statuses())
        m_rows->addWidget(devToolRow(status));
}

// The line is returned without a parent, for the caller to add to a layout. It shows the session
// as it is now and does not follow it: the spinner turns into the flag when the caller builds the
// line again.
QHBoxLayout *DependenciesPane::installSessionLine(const AgentViewModel &session, const QWidget *owner,
                                                  const QString &objectName)
{
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    if (session.isRunning())
        line->addWidget(new Kit::Spinner(nullptr, 12));
    else
        line->addWidget(symbolLabel(QStringLiteral("flag.checkered"), ColorRole::secondary, owner, 12));
    RoleLabel *text = caption(DependenciesPaneController::installLine(session));
    text->setObjectName(objectName);
    line->addWidget(text, 1);
    return line;
}

// Builds one tool's row. The controller's row() turns the status into texts, symbol and role, so
// this method decides just the layout and which optional parts appear. The row has no parent until
// read() adds it.
QWidget *DependenciesPane::devToolRow(const DevToolStatus &status)
{
    const DevToolRowState state = DependenciesPaneController::row(status);
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("devTool.") + state.id);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    // The symbol and the status word at the end of the line share state.role, so their colours
    // agree.
    header->addWidget(symbolLabel(state.symbol, state.role, this, 14));
    auto *title = new RoleLabel(state.title, Kit::TextStyle::body, ColorRole::primary);
    // Starts from the label's own font and changes the weight alone, which keeps the size that the
    // text style gave it.
    QFont medium = title->font();
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    header->addWidget(title);
    if (state.version) {
        auto *version = new RoleLabel(*state.version, Kit::TextStyle::caption, ColorRole::secondary);
        QFont mono = version->font();
        mono.setFamily(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        version->setFont(mono);
        version->setObjectName(QStringLiteral("devTool.version"));
        header->addWidget(version);
    }
    header->addStretch(1);
    auto *word = new RoleLabel(state.statusWord, Kit::TextStyle::caption, state.role);
    QFont wordFont = word->font();
    wordFont.setWeight(QFont::Medium);
    word->setFont(wordFont);
    word->setObjectName(QStringLiteral("devTool.status"));
    header->addWidget(word);
    column->addLayout(header);

    column->addWidget(caption(state.purpose));
    if (state.hint) {
        RoleLabel *hint = caption(*state.hint);
        hint->setObjectName(QStringLiteral("devTool.hint"));
        column->addWidget(hint);
    }
    if (state.command) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        auto *command = new CommandLabel(*state.command);
        command->setObjectName(QStringLiteral("devTool.command"));
        line->addWidget(command);
        // Whether the command was copied is remembered by the controller under the tool's id. A
        // flag in the button would be lost when the rows are rebuilt.
        const bool copied = m_controller.copied(state.id);
        auto *copy = new QToolButton;
        copy->setObjectName(QStringLiteral("devTool.copy"));
        copy->setAutoRaise(true);
        copy->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        copy->setFont(Kit::font(Kit::TextStyle::caption));
        copy->setIcon(Kit::symbolIcon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                                      Kit::color(ColorRole::accent, this)));
        copy->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
        // Copies for the click handler: `state` is local to this call, while the button lives on.
        const QString id = state.id;
        const QString text = *state.command;
        connect(copy, &QToolButton::clicked, this, [this, id, text] { m_controller.copy(id, text); });
        line->addWidget(copy);
        line->addStretch(1);
        column->addLayout(line);
    }
    // An install session for this tool takes precedence over the offer to install, so the row does
    // not offer a second one beside it.
    if (AgentViewModel *session = m_controller.installSession(state.id)) {
        column->addLayout(installSessionLine(*session, this, QStringLiteral("devTool.installLine")));
    } else if (state.offersInstall) {
        auto *install = new QPushButton(
            Kit::symbolIcon(QStringLiteral("wand.and.stars"), Kit::color(ColorRole::primary, this)),
            QStringLiteral("Install for me…"));
        install->setObjectName(QStringLiteral("devTool.install"));
        install->setToolTip(DependenciesPaneController::installHelp());
        // Captures a copy of the status. The reference points into the controller's list, which
        // may have changed by the time of the click.
        connect(install, &QPushButton::clicked, this, [this, status] { m_controller.startInstall(status); });
        auto *line = new QHBoxLayout;
        line->addWidget(install);
        line->addStretch(1);
        column->addLayout(line);
    }
    return row;
}

} // namespace pellox

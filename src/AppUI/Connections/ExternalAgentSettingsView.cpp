/*
 * Shows one row each for the Codex and Claude agents: status, install session line and buttons,
 * plus a sign-in dialog when the controller asks for one. Clicks go to the row's controller, and
 * the controller's signals make the row read its state back. read() refreshes or replaces the
 * row's body, readSheet() opens or drops the dialog, and readLoginLines() fills it. Symbols and
 * the connect button take their colours when they are built, so a palette change needs another
 * read().
 */
#include "AppUI/Connections/ExternalAgentSettingsView.h"

#include "AppModel/Connections/ExternalAgentRowController.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/InPlace.h"
#include "AppUI/Kit/Spinner.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Settings/DependenciesPane.h"
#include "AppUI/Settings/SettingsForm.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace pellox {

namespace {

using Row = ExternalAgentRowController;

// The colour is resolved from the owner now and baked into the pixmap, so a palette change needs a
// new pixmap. The fixed width leaves 2 pixels of room: size 14 gives a label 16 wide.
QLabel *symbolLabel(const QString &symbol, ColorRole role, const QWidget *owner, int size)
{
    auto *label = new QLabel;
    label->setPixmap(Kit::icon(symbol, role, owner, size));
    label->setFixedWidth(size + 2);
    return label;
}

QFont monospaced(Kit::TextStyle style)
{
    QFont mono = Kit::font(style);
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    return mono;
}

// The sign-in's output: a faint rounded fill behind the lines.
class LinesBackground : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Kit::color(ColorRole::primary, this, 0.06));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

} // namespace

ExternalAgentRow::ExternalAgentRow(ExternalAgentRowController::Config config, WorkspaceViewModel *workspace,
                                   QWidget *parent)
    : QWidget(parent), m_controller(new ExternalAgentRowController(std::move(config), workspace, this)),
      m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("externalAgent.") + m_controller->config().label);
    m_column->setContentsMargins(0, 2, 0, 2);
    m_column->setSpacing(8);
    // Queued: a row's own button may be what changed it, and the row's parts are rebuilt.
    connect(m_controller, &Row::changed, this, &ExternalAgentRow::read, Qt::QueuedConnection);
    // Queued because closing can start at the sheet's own button, and readSheet() then takes that
    // sheet down; the click must be over first. loginChanged can stay direct, since
    // readLoginLines() replaces the text lines and leaves the button in place.
    connect(m_controller, &Row::showLoginChanged, this, &ExternalAgentRow::readSheet, Qt::QueuedConnection);
    connect(m_controller, &Row::loginChanged, this, &ExternalAgentRow::readLoginLines);
    read();
}

// The sheet's parent is the window, not this row, so it would outlive the row. If the window has
// already deleted it, the QPointer is null and the delete does nothing.
ExternalAgentRow::~ExternalAgentRow()
{
    delete m_sheet;
}

QDialog *ExternalAgentRow::loginSheet() const
{
    return m_sheet;
}

void ExternalAgentRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // After this turn: the settings window shows and hides each pane once
    // off screen to prepare it, and that showing is not the user's.
    QTimer::singleShot(0, this, [this] {
        // The row may be hidden again by now, and then no check starts. With the row as the
        // timer's context, the call is dropped if the row is destroyed first.
        if (isVisible())
            m_controller->refresh();
    });
}

void ExternalAgentRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // A dialog is a window of its own, which its parent's palette does not reach.
        if (m_sheet) {
            Kit::applyScheme(m_sheet, Kit::schemeOf(this));
            if (auto *icon = m_sheet->findChild<QLabel *>(QStringLiteral("externalAgentLogin.icon")))
                icon->setPixmap(Kit::icon(QStringLiteral("person.badge.key"), ColorRole::primary, this, 16));
        }
        read();
    }
}

// Builds a complete new body from the controller, then either copies its look onto the body on
// screen or puts it in that one's place.
void ExternalAgentRow::read()
{
    // Built hidden and compared with what shows: the same parts are updated
    // in place, so a button under the pointer keeps its pressed state and a
    // selection in the detail stays.
    auto *body = new QWidget(this);
    body->hide();
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const Row::StatusRow status = m_controller->statusRow();
    const QString label = m_controller->config().label;

    if (status.checking) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(new Kit::Spinner(nullptr, 12));
        auto *checking = new RoleLabel(status.checkingText, Kit::TextStyle::body, ColorRole::secondary);
        checking->setObjectName(QStringLiteral("externalAgent.checking"));
        line->addWidget(checking);
        line->addStretch(1);
        column->addLayout(line);
    } else {
        auto *block = new QVBoxLayout;
        block->setSpacing(2);
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(symbolLabel(status.symbol, status.valueRole, this, 14));
        auto *name = new RoleLabel(label, Kit::TextStyle::body, ColorRole::primary);
        QFont medium = name->font();
        medium.setWeight(QFont::Medium);
        name->setFont(medium);
        line->addWidget(name);
        line->addStretch(1);
        auto *value = new RoleLabel(status.value, Kit::TextStyle::body, status.valueRole);
        value->setObjectName(QStringLiteral("externalAgent.status"));
        line->addWidget(value);
        block->addLayout(line);
        RoleLabel *detail = caption(status.detail);
        detail->setObjectName(QStringLiteral("externalAgent.detail"));
        if (status.detailSelectable)
            detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Cut to its lines: a long failure must not push the buttons away.
        detail->setMaximumHeight(detail->fontMetrics().lineSpacing() * status.detailMaxLines + 2);
        // Text taller than the limit must lose its end, not its beginning; a label's default
        // vertical centring would cut both. With a line spacing of 16 and 3 lines allowed, the
        // limit is 16 * 3 + 2 = 50 pixels.
        detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        block->addWidget(detail);
        column->addLayout(block);
    }

    // The same line as the command-line tools' install sessions.
    if (AgentViewModel *session = m_controller->installSession()) {
        // Named by its session: a line watching another session is never reused.
        auto *holder = new QWidget;
        holder->setObjectName(QStringLiteral("externalAgent.installSession.") + session->id().toString());
        holder->setLayout(
            DependenciesPane::installSessionLine(*session, this, QStringLiteral("externalAgent.installLine")));
        holder->layout()->setContentsMargins(0, 0, 0, 0);
        column->addWidget(holder);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *recheck = new QPushButton(
        Kit::symbolIcon(QStringLiteral("arrow.clockwise"), Kit::color(ColorRole::primary, this)),
        QStringLiteral("Re-check"));
    recheck->setObjectName(QStringLiteral("externalAgent.recheck"));
    // The buttons connect to the controller and carry nothing from this build, so a button kept
    // from an earlier body still works after the new body is thrown away.
    connect(recheck, &QPushButton::clicked, m_controller, &Row::refresh);
    buttons->addWidget(recheck);
    if (m_controller->offersInstall()) {
        auto *install = new QPushButton(
            Kit::symbolIcon(QStringLiteral("wand.and.stars"), Kit::color(ColorRole::primary, this)),
            QStringLiteral("Install for me…"));
        install->setObjectName(QStringLiteral("externalAgent.install"));
        install->setToolTip(m_controller->installHelp());
        connect(install, &QPushButton::clicked, m_controller, &Row::install, Qt::QueuedConnection);
        buttons->addWidget(install);
    }
    if (m_controller->offersConnect()) {
        auto *connectButton = new QPushButton(m_controller->connectTitle());
        connectButton->setObjectName(QStringLiteral("externalAgent.connect"));
        // Filled in the accent colour: the one thing to do next.
        const QColor accent = Kit::color(ColorRole::accent, this);
        // The accent is written in as text, so it does not follow the palette by itself.
        // darker(120) divides the brightness by 1.2 for the pressed state: a value of 240 becomes
        // 200.
        connectButton->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px; "
                           "padding: 4px 12px; } QPushButton:pressed { background: %2; }")
                .arg(accent.name(), accent.darker(120).name()));
        connect(connectButton, &QPushButton::clicked, m_controller, &Row::startLogin, Qt::QueuedConnection);
        buttons->addWidget(connectButton);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);

    // The fresh body was never shown, so it can be deleted at once, and m_body stays the widget on
    // screen.
    if (m_body && Kit::sameShape(*m_body, *body)) {
        Kit::takeLook(*m_body, *body);
        delete body;
        return;
    }
    // Losing its parent takes the old body out of the layout and out of name lookups under this
    // row straight away. The deletion waits for the event loop, as one of its widgets may still be
    // handling an event.
    if (m_body) {
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    m_body = body;
    m_column->addWidget(body);
    // Needed because of the explicit hide() above: such a widget does not appear together with its
    // parent.
    body->show();
}

// Brings the sheet in line with showLogin(): wanted and absent opens it, unwanted and present
// drops it, and the other two cases change nothing. Repeated calls therefore have no further
// effect.
void ExternalAgentRow::readSheet()
{
    if (!m_controller->showLogin()) {
        if (m_sheet) {
            // m_sheet is cleared first, so readLoginLines() and loginSheet() no longer see a sheet
            // on its way out. hide() does not emit finished, so closeLogin() is not called again
            // from here.
            QDialog *sheet = m_sheet;
            m_sheet = nullptr;
            sheet->hide();
            sheet->deleteLater();
        }
        return;
    }
    if (m_sheet)
        return;
    auto *sheet = new QDialog(window());
    m_sheet = sheet;
    sheet->setObjectName(QStringLiteral("externalAgentLogin"));
    sheet->setWindowTitle(m_controller->loginTitle());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedSize(480, 320);
    Kit::applyScheme(sheet, Kit::schemeOf(this));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    QLabel *icon = symbolLabel(QStringLiteral("person.badge.key"), ColorRole::primary, sheet, 16);
    icon->setObjectName(QStringLiteral("externalAgentLogin.icon"));
    titleLine->addWidget(icon);
    auto *title = new RoleLabel(m_controller->loginTitle(), Kit::TextStyle::headline, ColorRole::primary);
    title->setObjectName(QStringLiteral("externalAgentLogin.title"));
    titleLine->addWidget(title);
    titleLine->addStretch(1);
    column->addLayout(titleLine);
    column->addWidget(caption(m_controller->loginExplanation()));

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("externalAgentLogin.scroll"));
    // The content takes the width of the viewport, which makes long lines wrap, as there is no
    // horizontal bar. The vertical bar is there from the start, so the wrapping width does not
    // jump once the output outgrows the view.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(160);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *background = new LinesBackground;
    background->setObjectName(QStringLiteral("externalAgentLogin.lines"));
    auto *lines = new QVBoxLayout(background);
    lines->setContentsMargins(8, 8, 8, 8);
    lines->setSpacing(4);
    scroll->setWidget(background);
    column->addWidget(scroll, 1);

    auto *bottom = new QHBoxLayout;
    auto *spinner = new Kit::Spinner(nullptr, 12);
    spinner->setObjectName(QStringLiteral("externalAgentLogin.spinner"));
    bottom->addWidget(spinner);
    bottom->addStretch(1);
    auto *button = new QPushButton;
    button->setObjectName(QStringLiteral("externalAgentLogin.button"));
    bottom->addWidget(button);
    column->addLayout(bottom);

    connect(button, &QPushButton::clicked, m_controller, &Row::closeLogin);
    // Escape, the window's close button: the same as the button.
    connect(sheet, &QDialog::finished, m_controller, &Row::closeLogin);
    // Fills in the output so far and the button's caption before the sheet appears. It needs
    // m_sheet, which is why that is set at the start.
    readLoginLines();
    sheet->open();
}

// Writes all lines anew on each call instead of adding to those shown. loginChanged may come while
// no sheet is open; readSheet() picks the lines up when it opens one.
void ExternalAgentRow::readLoginLines()
{
    if (!m_sheet)
        return;
    // The names searched for here are set in readSheet(), so a part renamed there has to be
    // renamed here too.
    auto *background = m_sheet->findChild<QWidget *>(QStringLiteral("externalAgentLogin.lines"));
    auto *lines = qobject_cast<QVBoxLayout *>(background->layout());
    clearRows(lines);
    int index = 0;
    for (const QString &text : m_controller->loginLines()) {
        auto *line = new RoleLabel(text, Kit::TextStyle::caption, ColorRole::primary);
        line->setObjectName(QStringLiteral("externalAgentLogin.line.") + QString::number(index++));
        line->setFont(monospaced(Kit::TextStyle::caption));
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(line);
    }
    lines->addStretch(1);
    const bool running = m_controller->loginRunning();
    m_sheet->findChild<QWidget *>(QStringLiteral("externalAgentLogin.spinner"))->setVisible(running);
    m_sheet->findChild<QPushButton *>(QStringLiteral("externalAgentLogin.button"))
        ->setText(running ? QStringLiteral("Cancel") : QStringLiteral("Done"));
    // The newest line in view.
    auto *scroll = m_sheet->findChild<QScrollArea *>(QStringLiteral("externalAgentLogin.scroll"));
    // The scroll range grows only after the layout has handled the new labels, so the jump waits
    // one turn; done now, it would stop at the old maximum. The scroll area as context cancels it
    // if the sheet is deleted meanwhile.
    QTimer::singleShot(0, scroll, [scroll] { scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum()); });
}

// The rows are made without a parent; adding them to the column below gives them to this section,
// which then owns them.
ExternalAgentsSettingsSection::ExternalAgentsSettingsSection(WorkspaceViewModel *workspace,
                                                             const ExternalAgentEnv &env, QWidget *parent)
    : QWidget(parent), m_codex(new ExternalAgentRow(ExternalAgentRowController::codex(env), workspace)),
      m_claude(new ExternalAgentRow(ExternalAgentRowController::claude(env), workspace))
{
    setObjectName(QStringLiteral("externalAgents"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(caption(QStringLiteral(
        "Delegate whole tasks to another coding agent — tag a board card with @codex or @claude, or let the agent "
        "use the dispatch_external tool. Optional: each runs on your own login and billing; pellox never touches "
        "their credentials.")));
    column->addWidget(m_codex);
    column->addWidget(m_claude);
}

QString ExternalAgentsSettingsSection::title()
{
    return QStringLiteral("External coding agents");
}

} // namespace pellox

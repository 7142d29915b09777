/*
 * Lays out the pane for adding servers and listing the configured ones, and mirrors a controller
 * that does the actual work. Each controller signal leads to one read method: the note, the rows
 * or the pending install. Rows are matched to the previous ones by id and reused, so a refresh
 * keeps a row's expansion and its open sheet. Both file pickers run through one helper that also
 * tells the controller how long the picker is open.
 */
#include "AppUI/Connections/MCPServersView.h"

#include "AppModel/Connections/MCPServersViewController.h"
#include "AppModel/Sidebar/BannerPresenter.h"
#include "AppUI/Connections/MCPBundleConfigSheet.h"
#include "AppUI/Connections/MCPServerRow.h"
#include "AppUI/Kit/Shapes.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Sidebar/Banners.h"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

// Uses the application's shared coordinator; the other constructor lets the caller supply one.
MCPServersView::MCPServersView(QWidget *parent)
    : MCPServersView(MCPCoordinator::shared(), parent)
{
}

// The controller is a child of the pane and keeps using the coordinator, which therefore has to
// outlive the pane.
MCPServersView::MCPServersView(MCPCoordinator &coordinator, QWidget *parent)
    : SettingsForm(parent)
    , m_controller(new MCPServersViewController(coordinator, this))
{
    setObjectName(u"mcpPane"_s);

    m_folderBanner =
        new FolderProblemBanner(u"mcpFolderBanner"_s, QString::fromLatin1(BannerPresenter::mcpFolderTitle), this);
    addWidget(m_folderBanner);
    QVBoxLayout *add = addSection(u"Add a server"_s);
    auto *buttons = new QHBoxLayout;
    auto *install = new QPushButton(u"Install bundle…"_s);
    install->setObjectName(u"mcp.installBundle"_s);
    auto *import = new QPushButton(u"Import config…"_s);
    import->setObjectName(u"mcp.importConfig"_s);
    auto *reconnect = new QToolButton;
    reconnect->setObjectName(u"mcp.reconnectAll"_s);
    reconnect->setAutoRaise(true);
    reconnect->setToolTip(u"Reconnect all"_s);
    reconnect->setAccessibleName(u"Reconnect all"_s);
    m_install = install;
    m_import = import;
    m_reconnect = reconnect;
    // Needs all three button members, so it follows their assignment.
    readIcons();
    buttons->addWidget(install);
    buttons->addWidget(import);
    buttons->addStretch(1);
    buttons->addWidget(reconnect);
    add->addLayout(buttons);
    m_note = caption(QString());
    m_note->setObjectName(u"mcp.note"_s);
    add->addWidget(m_note);
    add->addWidget(caption(u"Connect external tools via Model Context Protocol. Install a .mcpb bundle or import a "
                           "claude_desktop_config.json. Local (stdio) servers only."_s));

    QVBoxLayout *configured = addSection(u"Configured servers"_s);
    m_none = caption(u"No MCP servers yet."_s);
    m_none->setObjectName(u"mcp.none"_s);
    configured->addWidget(m_none);
    // A layout of its own for the rows, so that readRows() can empty it without touching the
    // section's other widgets.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(10);
    configured->addLayout(m_rows);
    finish();

    // The two buttons differ only in the texts, the filter and the pair of controller methods they
    // pass on.
    connect(install, &QPushButton::clicked, this, [this] {
        openPicker(u"mcp.bundlePicker"_s, u"Install bundle"_s, MCPServersViewController::bundleFilter(),
                   &MCPServersViewController::setShowBundleImporter, &MCPServersViewController::installBundle);
    });
    connect(import, &QPushButton::clicked, this, [this] {
        openPicker(u"mcp.configPicker"_s, u"Import config"_s, MCPServersViewController::configFilter(),
                   &MCPServersViewController::setShowConfigImporter, &MCPServersViewController::importConfig);
    });
    connect(reconnect, &QToolButton::clicked, m_controller, &MCPServersViewController::reconnectAll);
    connect(m_controller, &MCPServersViewController::changed, this, &MCPServersView::readNote);
    connect(m_controller, &MCPServersViewController::rowsChanged, this, &MCPServersView::readRows);
    connect(m_controller, &MCPServersViewController::pendingInstallChanged, this, &MCPServersView::readPending);
    // The signals report later changes only, so the first state is read by hand.
    readNote();
    readRows();
}

// Runs on each showing, not just the first, so the controller can pick up changes made while the
// pane was hidden.
void MCPServersView::showEvent(QShowEvent *event)
{
    SettingsForm::showEvent(event);
    m_controller->shown();
}

void MCPServersView::changeEvent(QEvent *event)
{
    SettingsForm::changeEvent(event);
    // The three buttons are assigned together, so testing one is enough to know that readIcons()
    // can run.
    if (event->type() == QEvent::PaletteChange && m_install)
        readIcons();
}

// The icons are drawn in a fixed tint and do not follow the palette by themselves, hence the
// second call from changeEvent().
void MCPServersView::readIcons()
{
    const QColor tint = Kit::color(ColorRole::primary, this);
    m_install->setIcon(Kit::symbolIcon(u"shippingbox"_s, tint));
    m_import->setIcon(Kit::symbolIcon(u"square.and.arrow.down"_s, tint));
    m_reconnect->setIcon(Kit::symbolIcon(u"arrow.clockwise"_s, tint));
}

void MCPServersView::readNote()
{
    m_note->setText(m_controller->note());
    // An empty note is hidden so that it takes no space under the buttons.
    m_note->setVisible(!m_controller->note().isEmpty());
}

// Updates the folder banner, the unreadable-file row and the server rows together. Widgets are
// matched by row id, so ids must be unique within the list.
void MCPServersView::readRows()
{
    const QList<MCPServerRowController *> rows = m_controller->rows();
    m_folderBanner->setProblem(m_controller->folderProblem());
    const std::optional<QString> &unreadable = m_controller->unreadable();
    // An unreadable file also gives no rows, but then "No MCP servers yet." would be a wrong
    // claim, so the error row stands alone.
    m_none->setVisible(rows.isEmpty() && !unreadable);
    // The old error row is always dropped and made again, since its message may have changed.
    if (m_unreadable) {
        m_unreadable->hide();
        m_unreadable->deleteLater();
        m_unreadable = nullptr;
    }
    if (unreadable) {
        m_unreadable = unreadableFileRow(m_controller->fileName(), *unreadable, u"mcp.unreadable"_s);
        // Placed right after the "none" label, and so above the server rows.
        if (auto *section = qobject_cast<QBoxLayout *>(m_none->parentWidget()->layout()))
            section->insertWidget(section->indexOf(m_none) + 1, m_unreadable);
    }
    QHash<QString, MCPServerRow *> kept;
    for (MCPServerRowController *row : rows) {
        // Taking the widget out of the old hash leaves there only those whose server is gone. With
        // A and B shown and B and C now listed, B is taken, C is made new and A is left over.
        MCPServerRow *widget = m_rowWidgets.take(row->id());
        // The same id under a new controller needs a new widget, because the old one is connected
        // to the old controller.
        if (widget && &widget->controller() != row) {
            widget->deleteLater();
            widget = nullptr;
        }
        if (!widget)
            widget = new MCPServerRow(row);
        kept.insert(row->id(), widget);
    }
    // Hidden at once, because the deferred delete would leave them visible until the event loop
    // runs. The delete is deferred as a row's own signal may have led here.
    for (MCPServerRow *gone : std::as_const(m_rowWidgets)) {
        gone->hide();
        gone->deleteLater();
    }
    m_rowWidgets = kept;
    // Re-laid in the file's order, with a divider between rows.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // Dividers are made anew below, so the old ones go; the row widgets are kept for
        // re-adding.
        if (auto *line = dynamic_cast<Kit::Divider *>(item->widget()))
            line->deleteLater();
        // takeAt() hands over the layout item, which must be deleted here; that does not delete
        // the widget it held.
        delete item;
    }
    bool first = true;
    for (MCPServerRowController *row : rows) {
        // A divider goes before each row but the first, so three rows get two and a single row
        // none.
        if (!first)
            m_rows->addWidget(new Kit::Divider(nullptr));
        first = false;
        MCPServerRow *widget = kept.value(row->id());
        // Also gives a newly made row its parent, as it was created without one.
        m_rows->addWidget(widget);
        widget->show();
    }
}

// Works like the row's readEditing(), but for a bundle that is still to be installed: the sheet
// exists only while the controller has a pending install.
void MCPServersView::readPending()
{
    const auto &pending = m_controller->pendingInstall();
    if (!pending) {
        MCPBundleConfigSheet::dismiss(m_sheet);
        return;
    }
    // Keeps what the user has typed if the signal comes again while the sheet is open.
    if (m_sheet)
        return;
    // The sheet belongs to the window and can outlast this pane's controller, so the callbacks
    // check for it first.
    QPointer<MCPServersViewController> pane(m_controller);
    // A new install has no earlier values and no stored secrets, so the initial map is empty and
    // the kept secrets stay at their default.
    m_sheet = MCPBundleConfigSheet::present(
        window(), m_controller->pendingTitle(), pending->manifest, {},
        [pane](QMap<QString, QString> values, bool trusted) {
            if (pane)
                pane->savePending(std::move(values), trusted);
        },
        [pane] {
            if (pane)
                pane->cancelPending();
        });
}

// setOpen is the controller's flag for this picker, and picked is the method that receives the
// chosen path. Returns while the picker is still open.
void MCPServersView::openPicker(const QString &objectName, const QString &title, const QString &filter,
                                void (MCPServersViewController::*setOpen)(bool),
                                void (MCPServersViewController::*picked)(QString))
{
    auto *picker = new QFileDialog(window(), title);
    picker->setObjectName(objectName);
    picker->setFileMode(QFileDialog::ExistingFile);
    picker->setNameFilter(filter);
    picker->setWindowModality(Qt::WindowModal);
    // Nobody keeps a pointer to the picker, so it frees itself; this also triggers the destroyed
    // signal used below.
    picker->setAttribute(Qt::WA_DeleteOnClose);
    (m_controller->*setOpen)(true);
    // Emitted only when a file is accepted, so cancelling never calls picked.
    connect(picker, &QFileDialog::fileSelected, m_controller, picked);
    // Destruction follows every way of closing, accepted or cancelled, so one connection resets
    // the flag for both.
    connect(picker, &QObject::destroyed, m_controller, [pane = QPointer(m_controller), setOpen] {
        if (pane)
            (pane->*setOpen)(false);
    });
    picker->open();
}

} // namespace pellox

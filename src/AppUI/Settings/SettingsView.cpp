#include "AppUI/Settings/SettingsView.h"

#include "AppModel/Settings/DependenciesPaneController.h"
#include "AppModel/Settings/SettingsViewModel.h"
#include "AppUI/Connections/CredentialsView.h"
#include "AppUI/Connections/IntegrationsView.h"
#include "AppUI/Connections/MCPServersView.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Settings/AccountView.h"
#include "AppUI/Settings/DependenciesPane.h"
#include "AppUI/Settings/GeneralPane.h"
#include "AppUI/Settings/InstructionsPane.h"
#include "AppUI/Settings/ModelsPane.h"
#include "AppUI/Settings/PreferencesPane.h"
#include "AppUI/Settings/SkillsPane.h"
#include "AppUI/Settings/SubagentsPane.h"
#include "AppUI/Shell/PlaceholderContent.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>

namespace pellox {

namespace {

constexpr int kSidebarWidth = 198;
constexpr int kIconSquare = 20;

// The style's own row, with the accent ring on the keyboard's row while the
// sidebar has focus, as every other list of the application shows it.
class SidebarRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem plain = option;
        plain.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, plain, index);
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        if (view && view->hasFocus() && view->currentIndex() == index) {
            const QRectF ring = QRectF(option.rect).adjusted(2, 1, -2, -1);
            Kit::paintFocusRing(*painter, ring, view, 6);
            // On the selected row the style fills the row with the accent
            // too: a second ring in the selection's text colour shows it.
            if (option.state & QStyle::State_Selected) {
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(QPen(option.palette.color(QPalette::HighlightedText), 1.5));
                painter->setBrush(Qt::NoBrush);
                painter->drawRoundedRect(ring.adjusted(3.5, 3.5, -3.5, -3.5), 4, 4);
                painter->restore();
            }
        }
    }
};

} // namespace

SettingsView::SettingsView(QWidget *parent)
    : QWidget(parent), m_model(new SettingsViewModel(this)), m_sidebar(new QListWidget), m_panes(new QStackedWidget)
{
    setObjectName(QStringLiteral("SettingsView"));
    // Escape and Ctrl+W close the window the settings fill.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { window()->close(); });
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    m_sidebar->setAccessibleName(QStringLiteral("Settings"));
    m_sidebar->setFixedWidth(kSidebarWidth);
    m_sidebar->setIconSize({kIconSquare, kIconSquare});
    m_sidebar->setSpacing(1);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setItemDelegate(new SidebarRowDelegate(m_sidebar));
    m_sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (SettingsTab tab : SettingsTabs::allCases()) {
        auto *item = new QListWidgetItem(SettingsTabs::title(tab), m_sidebar);
        item->setData(Qt::UserRole, SettingsTabs::id(tab));
        item->setSizeHint({kSidebarWidth - 8, 30});
    }
    readIcons();
    layout->addWidget(m_sidebar);

    m_panes->setObjectName(QStringLiteral("settingsPanes"));
    layout->addWidget(m_panes, 1);

    connect(m_sidebar, &QListWidget::currentRowChanged, this, [this](int row) {
        m_model->selectTab(row < 0 ? std::nullopt : std::optional(SettingsTabs::allCases().value(row)));
    });
    connect(m_model, &SettingsViewModel::selectedTabChanged, this, &SettingsView::showSelectedTab);
    showSelectedTab();
}

SettingsView::~SettingsView() = default;

QSize SettingsView::sizeHint() const
{
    return {760, 620};
}

QPixmap SettingsView::rowIcon(SettingsTab tab, ColorScheme scheme, qreal devicePixelRatio)
{
    QPixmap square(QSize(kIconSquare, kIconSquare) * devicePixelRatio);
    square.setDevicePixelRatio(devicePixelRatio);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Kit::color(SettingsTabs::tint(tab), scheme));
    painter.drawRoundedRect(QRectF(0, 0, kIconSquare, kIconSquare), 5, 5);
    const int glyph = 13;
    const QPixmap symbol = Kit::icon(SettingsTabs::symbol(tab), QColor(Qt::white), glyph, devicePixelRatio);
    painter.drawPixmap(QPointF((kIconSquare - glyph) / 2.0, (kIconSquare - glyph) / 2.0), symbol);
    return square;
}

void SettingsView::readIcons()
{
    const ColorScheme scheme = Kit::schemeOf(this);
    const qreal ratio = devicePixelRatioF();
    for (int row = 0; row < m_sidebar->count(); ++row)
        m_sidebar->item(row)->setIcon(QIcon(rowIcon(SettingsTabs::allCases()[row], scheme, ratio)));
}

void SettingsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_sidebar)
        readIcons();
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->windowShown();
}

void SettingsView::showSelectedTab()
{
    const SettingsTab tab = m_model->selectedTab().value_or(SettingsTab::general);
    const int row = static_cast<int>(SettingsTabs::allCases().indexOf(tab));
    if (m_sidebar->currentRow() != row) {
        const QSignalBlocker quiet(m_sidebar);
        m_sidebar->setCurrentRow(row);
    }
    // The connection panes start afresh each time they are shown: nothing
    // typed there (a secret included) outlives leaving the tab.
    if ((tab == SettingsTab::credentials || tab == SettingsTab::mcp || tab == SettingsTab::integrations)
        && m_panes->currentWidget() != m_made.value(tab)) {
        if (QWidget *old = m_made.take(tab)) {
            // Not on the stack here (the sidebar's signal is), and gone at once
            // so nothing finds its widgets.
            m_panes->removeWidget(old);
            delete old;
        }
    }
    // The account pane lives only while shown: leaving it discards its view
    // model (an action in flight still finishes), showing it again reads the
    // account afresh.
    if (tab != SettingsTab::account) {
        if (QWidget *old = m_made.take(SettingsTab::account)) {
            // Gone at once, as the connection panes are: nothing finds its widgets.
            m_panes->removeWidget(old);
            delete old;
        }
    }
    const bool firstShowing = !m_made.contains(tab);
    m_panes->setCurrentWidget(pane(tab));
    if (firstShowing && tab == SettingsTab::dependencies)
        m_model->dependencies().paneShown();
    window()->setWindowTitle(m_model->navigationTitle());
}

QWidget *SettingsView::pane(SettingsTab tab)
{
    QWidget *made = m_made.value(tab);
    if (!made) {
        made = makePane(tab);
        // A pane is read by the title of its tab.
        if (made->accessibleName().isEmpty())
            made->setAccessibleName(SettingsTabs::title(tab));
        m_made.insert(tab, made);
        m_panes->addWidget(made);
    }
    return made;
}

void SettingsView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (m_preparing)
        return;
    m_preparing = true;
    QTimer::singleShot(0, this, &SettingsView::prepareNextPane);
}

void SettingsView::prepareNextPane()
{
    // Models first: the largest pane, and the one whose keys are awaited.
    QList<SettingsTab> order = SettingsTabs::allCases();
    order.removeOne(SettingsTab::models);
    order.prepend(SettingsTab::models);
    // Made in advance, the account pane would read the keyring and ask the
    // account service before anyone looked.
    order.removeOne(SettingsTab::account);
    for (SettingsTab tab : order) {
        if (m_made.contains(tab))
            continue;
        QWidget *made = pane(tab);
        // Laid out at the size the stack gives it, shown and hidden again within
        // this turn (nothing paints in between), so its first showing only paints.
        made->setGeometry(m_panes->rect());
        made->show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        made->hide();
        // Drawn once off screen: the glyphs and style pieces it needs are cached by the time it shows.
        QPixmap warm(made->size() * devicePixelRatioF());
        warm.setDevicePixelRatio(devicePixelRatioF());
        made->render(&warm);
        QTimer::singleShot(0, this, &SettingsView::prepareNextPane);
        return;
    }
}

QWidget *SettingsView::makePane(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return new GeneralPane(m_model->general());
    case SettingsTab::models:
        return new ModelsPane(m_model->models(), m_model->downloader());
    case SettingsTab::account:
        return new AccountView;
    case SettingsTab::preferences:
        return new PreferencesPane(m_model->preferences());
    case SettingsTab::instructions:
        return new InstructionsPane(m_model->instructions());
    case SettingsTab::skills:
        return new SkillsPane(m_model->skills());
    case SettingsTab::subagents:
        return new SubagentsPane(m_model->subagents());
    case SettingsTab::mcp:
        return new MCPServersView;
    case SettingsTab::credentials:
        return new CredentialsView;
    case SettingsTab::integrations:
        return new IntegrationsView;
    case SettingsTab::dependencies:
        return new DependenciesPane(m_model->dependencies());
    default:
        break;
    }
    // Panes of later work: a titled note in their place.
    auto *placeholder = new QWidget;
    placeholder->setObjectName(QStringLiteral("placeholder.") + SettingsTabs::id(tab));
    PlaceholderContent::fill(placeholder, SettingsTabs::title(tab), 1.5,
                             QStringLiteral("This pane will appear here."));
    return placeholder;
}

} // namespace pellox

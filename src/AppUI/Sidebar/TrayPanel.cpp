/*
 * Builds the tray panel's widgets from the workspace, boards and usage models and sends clicks
 * back to them. Model signals meet in queueRebuild(), which marks a hidden panel stale or
 * schedules one rebuild() for the next pass of the event loop. rebuild() makes a whole new content
 * tree, then either copies its look into the tree on screen or swaps it in. Clicks that ask
 * something of the main window set the bridge's pending request first and call openMainWindow()
 * after that.
 */
#include "AppUI/Sidebar/TrayPanel.h"

#include "AppModel/Session/LiveStatus.h"
#include "AppUI/Kit/ReadingOrder.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Sidebar/TrayBridge.h"
#include "AppModel/Sidebar/TrayPanelPresenter.h"
#include "AppModel/Sidebar/TrayUsageModel.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/InPlace.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/Shapes.h"
#include "AppUI/Kit/Spinner.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Shell/AppIcon.h"
#include "AppUI/Shell/MainWindowScene.h"

#include <cmath>
#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace pellox {

using namespace Qt::StringLiterals;
namespace P = TrayPanelPresenter;

namespace {

// These travel through post() as plain ints, so the class declaration need not know this
// file-local type. post() casts them back.
enum class Post { showSessions, newSession, newCard, newBoard };

QLabel *label(const QString &text, QFont font, ColorRole role, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // A status line can hold arbitrary text. As plain text a "<b>" in it shows as typed, where
    // QLabel's default would detect and apply the markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Kit::color(role, parent));
    label->setPalette(palette);
    return label;
}

QLabel *sectionHeader(const QString &title, QWidget *parent)
{
    return label(title.toUpper(), Kit::font(Kit::TextStyle::caption2, QFont::DemiBold), ColorRole::secondary, parent);
}

QLabel *overflowNote(const QString &text, QWidget *parent)
{
    QLabel *note = label(text, Kit::font(Kit::TextStyle::caption2), ColorRole::tertiary, parent);
    note->setObjectName(u"trayOverflow"_s);
    return note;
}

QPushButton *smallButton(const QString &name, const QString &text, const QString &symbol, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFont(Kit::font(Kit::TextStyle::caption));
    button->setCursor(Qt::PointingHandCursor);
    if (!symbol.isEmpty())
        button->setIcon(Kit::symbolIcon(symbol, Kit::color(ColorRole::primary, parent)));
    Kit::showsKeyboardFocusRing(button);
    return button;
}

QToolButton *plainSymbolButton(const QString &name, const QString &symbol, const QString &help, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(Kit::symbolIcon(symbol, Kit::color(ColorRole::secondary, parent)));
    // The icon's side is a font's line height and not a fixed number, so the symbol grows and
    // shrinks with the text it stands beside.
    const int side = QFontMetrics(Kit::systemFont(10, QFont::DemiBold)).height();
    button->setIconSize(QSize(side, side));
    button->setToolTip(help);
    button->setStyleSheet(u"QToolButton { border: none; background: transparent; padding: 0; }"_s);
    Kit::showsKeyboardFocusRing(button, 4);
    return button;
}

// A date relative to now, spelled out: "yesterday", "2 hours ago".
QString relativeDate(const QDateTime &date, const QDateTime &now)
{
    // Below one day the elapsed seconds decide, from there on the local calendar dates do. So 25
    // hours, from 23:30 on Monday to 00:30 on Wednesday, give "2 days ago" and not "yesterday". A
    // date in the future gives a negative number and an invalid one gives 0, and both read "now".
    const qint64 seconds = date.secsTo(now);
    if (seconds < 60)
        return u"now"_s;
    const auto unit = [](qint64 count, const QString &name) {
        return QString::number(count) + u" "_s + name + (count == 1 ? QString() : u"s"_s) + u" ago"_s;
    };
    if (seconds < 3600)
        return unit(seconds / 60, u"minute"_s);
    if (seconds < 86400)
        return unit(seconds / 3600, u"hour"_s);
    const qint64 days = date.toLocalTime().date().daysTo(now.toLocalTime().date());
    if (days == 1)
        return u"yesterday"_s;
    // Counts are rounded down by the integer divisions: 13 days are 13 / 7 = 1, "1 week ago", 29
    // days are "4 weeks ago" and 364 days are 364 / 30 = 12, "12 months ago".
    if (days < 7)
        return unit(days, u"day"_s);
    if (days < 30)
        return unit(days / 7, u"week"_s);
    if (days < 365)
        return unit(days / 30, u"month"_s);
    return unit(days / 365, u"year"_s);
}

// The application's icon at 22 points; read and scaled once per pixel ratio
// (the artwork is large), null when it cannot be loaded.
QPixmap headerIcon(qreal dpr)
{
    // Null pixmaps are stored as well, so an icon that failed to load is not tried again at every
    // rebuild.
    static QHash<qreal, QPixmap> scaled;
    const auto found = scaled.constFind(dpr);
    if (found != scaled.cend())
        return *found;
    QPixmap pixmap;
    if (const std::optional<QImage> image = AppIcon::image(int(std::ceil(22 * dpr)))) {
        pixmap = QPixmap::fromImage(image->scaled(QSize(22, 22) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // Makes the pixels count as points again: at a ratio of 2 the 44 pixels are laid out as 22
        // points.
        pixmap.setDevicePixelRatio(dpr);
    }
    scaled.insert(dpr, pixmap);
    return pixmap;
}

} // namespace

// Copies only what is painted. The clicked handler stays the one of the row on screen, with the id
// it captured, so both rows must stand for the same session or board.
void TrayRowStyle::takeLook(const TrayRowStyle &other)
{
    // A row whose look did not change is neither repainted nor announced anew, although every
    // rebuild comes through here.
    if (m_symbol == other.m_symbol && m_tint == other.m_tint && m_title == other.m_title && m_detail == other.m_detail)
        return;
    m_symbol = other.m_symbol;
    m_tint = other.m_tint;
    m_title = other.m_title;
    m_detail = other.m_detail;
    setAccessibleName(m_title);
    update();
}

TrayRowStyle::TrayRowStyle(QString symbol, ColorRole tint, QString title, std::optional<QString> detail,
                           QWidget *parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_tint(tint), m_title(std::move(title)),
      m_detail(std::move(detail))
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The title is painted and not set as the button's text, so assistive tools learn it from the
    // accessible name alone.
    setAccessibleName(m_title);
    Kit::showsKeyboardFocus(this);
}

QSize TrayRowStyle::sizeHint() const
{
    // The width is the panel's less the 12-point margins rebuild() sets on either side: 340 - 24 =
    // 316. The height is one title line with 4 points above and below.
    return {P::panelWidth - 24, QFontMetrics(Kit::systemFont(13)).height() + 8};
}

void TrayRowStyle::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TrayRowStyle::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TrayRowStyle::keyPressEvent(QKeyEvent *event)
{
    // The keypad's Enter carries KeypadModifier, so that one is masked out. With any other
    // modifier the key goes to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    if (plain && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        // Collected afresh over the whole window, so the arrows pass from the sessions to the
        // boards and skip the buttons between them.
        QList<TrayRowStyle *> rows;
        for (QWidget *stop : Kit::readingOrder(*window())) {
            if (auto *row = qobject_cast<TrayRowStyle *>(stop))
                rows.append(row);
        }
        // On the first row Up gives 0 - 1 = -1, which fails the range check, and the focus stays
        // where it is. The key counts as handled even then, since the base class has its own arrow
        // handling that would move the focus to some other control.
        const qsizetype at = rows.indexOf(this) + (event->key() == Qt::Key_Down ? 1 : -1);
        if (at >= 0 && at < rows.size())
            rows.at(at)->setFocus(Qt::TabFocusReason);
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TrayRowStyle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.6);
    if (m_hovering) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Kit::color(ColorRole::primary, this, 0.08));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    // The symbol is centred in a 16-point column that starts at 4, so the title begins at 4 + 16 +
    // 6 = 26 whatever the symbol's size.
    const int symbolSide = QFontMetrics(Kit::systemFont(12)).height() - 2;
    int x = 4;
    painter.drawPixmap(QPoint(x + (16 - symbolSide) / 2, (height() - symbolSide) / 2),
                       Kit::icon(m_symbol, m_tint, this, symbolSide));
    x += 16 + 6;
    int right = width() - 6;
    if (m_detail) {
        const QFont caption = Kit::font(Kit::TextStyle::caption);
        // The detail gets the width it wants up to half the row, and the title gets the rest. In a
        // row 316 wide `right` starts at 310. A detail that wants 200 is cut to 158, and the title
        // has to end at 310 - 158 - 8 = 144.
        const int detailWidth = std::min(QFontMetrics(caption).horizontalAdvance(*m_detail), width() / 2);
        painter.setFont(caption);
        painter.setPen(Kit::color(ColorRole::secondary, this));
        painter.drawText(QRect(right - detailWidth, 0, detailWidth, height()), Qt::AlignRight | Qt::AlignVCenter,
                         QFontMetrics(caption).elidedText(*m_detail, Qt::ElideRight, detailWidth));
        right -= detailWidth + 8;
    }
    const QFont titleFont = Kit::systemFont(13);
    painter.setFont(titleFont);
    painter.setPen(Kit::color(ColorRole::primary, this));
    painter.drawText(QRect(x, 0, right - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, right - x));
    // Back to full strength, so the focus ring is not dimmed along with a pressed row.
    painter.setOpacity(1);
    Kit::paintKeyboardFocus(painter, this, QRectF(rect()), 6);
}

// Hands over plain pointers: the panel owns none of the four objects, they must outlive it, and
// they are used without a null check. The two callbacks may be empty, which footer() tests before
// it calls them.
TrayPanel::Services TrayPanel::Services::application(std::function<void()> openSettings, std::function<void()> quit)
{
    return {&WorkspaceViewModel::shared(), &BoardsViewModel::shared(), &TrayUsageModel::shared(), &TrayBridge::shared(),
            std::move(openSettings), std::move(quit)};
}

TrayPanel::TrayPanel(Services services, QWidget *parent) : QFrame(parent), m_services(std::move(services))
{
    setObjectName(u"TrayPanel"_s);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(P::panelWidth);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);

    WorkspaceViewModel *workspace = m_services.workspace;
    // A new live list also changes which sessions have to be listened to, so this signal renews
    // the session connections before it asks for a rebuild.
    connect(workspace, &WorkspaceViewModel::liveChanged, this, [this] {
        watchSessions();
        queueRebuild();
    });
    connect(workspace, &WorkspaceViewModel::savedChanged, this, &TrayPanel::queueRebuild);
    connect(m_services.boards, &BoardsViewModel::boardsChanged, this, &TrayPanel::queueRebuild);
    connect(m_services.boards, &BoardsViewModel::runningStateChanged, this, &TrayPanel::queueRebuild);
    connect(m_services.boards, &BoardsViewModel::totalNeedsYouChanged, this, &TrayPanel::queueRebuild);
    connect(m_services.usage, &TrayUsageModel::changed, this, &TrayPanel::queueRebuild);
    watchSessions();
    // Needs m_column, which rebuild() adds the content to. With this first build the panel has its
    // rows and size before it is ever shown.
    rebuild();
}

// Replaces all session connections together. A session that stayed live would otherwise be
// connected twice. For one already destroyed, disconnect() on the old handle just returns false.
void TrayPanel::watchSessions()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_sessionConnections))
        disconnect(connection);
    m_sessionConnections.clear();
    for (AgentViewModel *session : m_services.workspace->live()) {
        for (auto signal : {&AgentViewModel::isRunningChanged, &AgentViewModel::pendingApprovalChanged,
                            &AgentViewModel::pendingQuestionsChanged, &AgentViewModel::currentToolActivityChanged,
                            &AgentViewModel::statusChanged, &AgentViewModel::sessionTitleChanged})
            m_sessionConnections.append(connect(session, signal, this, &TrayPanel::queueRebuild));
    }
}

void TrayPanel::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    m_services.usage->panelAppeared();
    // Comes before the focus is placed, since a rebuild may replace the very row that would
    // receive it.
    if (m_stale)
        rebuild();
    // The keyboard starts in the panel, on its first row: a popup takes no
    // focus of its own. A click opened it, so no ring shows until a key
    // moves the focus, whatever the last opening left.
    if (window() == this)
        Kit::forgetKeyboardFocus(*this);
    // Inside another window the panel leaves the focus alone, and focus that is already in the
    // panel is kept. With no session or board there is no row, and the first control in reading
    // order takes the keyboard.
    if (window() == this && !isAncestorOf(QApplication::focusWidget())) {
        const QList<QWidget *> stops = Kit::readingOrder(*this);
        const auto row = std::find_if(stops.cbegin(), stops.cend(),
                                      [](QWidget *stop) { return qobject_cast<TrayRowStyle *>(stop) != nullptr; });
        if (row != stops.cend())
            (*row)->setFocus(Qt::OtherFocusReason);
        else if (!stops.isEmpty())
            stops.constFirst()->setFocus(Qt::OtherFocusReason);
    }
}

void TrayPanel::catchUp()
{
    // rebuild() clears m_stale, so the showing that follows does not build a second time.
    if (m_stale)
        rebuild();
}

void TrayPanel::changeEvent(QEvent *event)
{
    // m_column is null until the constructor has made the layout. An earlier event needs no
    // rebuild, because the constructor ends with one. Comparing with the scheme of the last build
    // ignores palette changes that leave the scheme as it was.
    QFrame::changeEvent(event);
    // The colours are the scheme's at build time: build again in the new one.
    if (event->type() == QEvent::PaletteChange && m_column && Kit::schemeOf(this) != m_builtScheme)
        queueRebuild();
}

void TrayPanel::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the panel wherever the keyboard is in it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        dismissPanel();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

bool TrayPanel::focusNextPrevChild(bool next)
{
    // When the panel sits in another window, or the reading order yields no move, Qt's own tab
    // order decides.
    if (window() == this && Kit::focusInReadingOrder(*this, next))
        return true;
    return QFrame::focusNextPrevChild(next);
}

void TrayPanel::queueRebuild()
{
    // Hidden, it is built when it next shows; many changes make one build.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    // A zero timer runs after the current handlers have returned. If a session changes its title,
    // status and running state in one go, the second and third signal find m_rebuildQueued set.
    // The flag is cleared before rebuild(), so a change signalled during the build is queued again
    // and not lost.
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        rebuild();
    });
}

void TrayPanel::rebuild()
{
    // A rebuild that replaces the rows puts the keyboard back on the control at the same place.
    qsizetype keyboardAt = -1;
    // Has to be read before m_content is replaced. The place is kept as an index because the
    // focused control itself may go away.
    if (m_content && m_content->isAncestorOf(QApplication::focusWidget()))
        keyboardAt = Kit::readingOrder(*m_content).indexOf(QApplication::focusWidget());
    m_stale = false;
    m_builtScheme = Kit::schemeOf(this);
    QWidget *const shown = m_content;
    // m_content must point at the new tree before the section builders run, as they give their
    // widgets this parent. `shown` holds on to the old tree meanwhile.
    m_content = new QWidget(this);
    // Built hidden, then compared with what shows: the same rows (the usual
    // change, a session's status or title) are updated in place, so a row
    // under the pointer keeps its pressed state and a selection stays.
    m_content->hide();
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(12, 12, 12, 10);
    column->setSpacing(6);
    column->addWidget(header());
    column->addWidget(new Kit::Divider(m_content));
    addSessionRows(column);
    addBoardRows(column);
    column->addWidget(new Kit::Divider(m_content));
    column->addWidget(usageSection());
    column->addWidget(new Kit::Divider(m_content));
    column->addWidget(footer());
    if (shown && Kit::sameShape(*shown, *m_content)) {
        Kit::takeLook(*shown, *m_content, [](QWidget &to, const QWidget &from) {
            // A row keeps its look in its own fields, so it is copied by its own takeLook(). The
            // static_cast relies on the two trees having the same shape: the counterpart of a row
            // is a row.
            auto *row = qobject_cast<TrayRowStyle *>(&to);
            if (row)
                row->takeLook(static_cast<const TrayRowStyle &>(from));
            return row != nullptr;
        });
        // Makes the tree on screen the content again and deletes the new one, which was never
        // shown nor put into the layout.
        delete std::exchange(m_content, shown);
    } else {
        if (shown) {
            // Out of the tree at once, so nothing finds the old rows.
            shown->hide();
            shown->setParent(nullptr);
            // Deletion waits for the event loop, so a handler of an old widget that is still
            // running keeps its object until it returns.
            shown->deleteLater();
        }
        m_column->addWidget(m_content);
        m_content->show();
        // With the keyboard on index 9 before and only 7 stops now, min(9, 6) puts it on the last
        // one. It is left alone if it was not in the old content.
        if (const QList<QWidget *> stops = Kit::readingOrder(*m_content); keyboardAt >= 0 && !stops.isEmpty())
            stops.at(std::min(keyboardAt, stops.size() - 1))->setFocus(Qt::OtherFocusReason);
    }
    // Only as a window of its own does the panel set its size. Elsewhere the surrounding layout
    // does that.
    if (QWidget *top = window(); top == this)
        adjustSize();
}

QWidget *TrayPanel::header()
{
    auto *block = new QWidget(m_content);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    if (const QPixmap logo = headerIcon(devicePixelRatioF()); !logo.isNull()) {
        auto *icon = new QLabel(block);
        icon->setPixmap(logo);
        icon->setFixedSize(22, 22);
        row->addWidget(icon);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(label(u"pellox"_s, Kit::font(Kit::TextStyle::headline), ColorRole::primary, block));
    int running = 0;
    int needsYou = 0;
    for (const AgentViewModel *session : m_services.workspace->live()) {
        const LiveStatus status = session->liveStatus();
        // Each comparison adds 1 or 0. Both look at the one status read above, so a session counts
        // in at most one of the two numbers.
        running += status == LiveStatus::running;
        needsYou += status == LiveStatus::needsApproval;
    }
    // The last argument tells "sessions are open but none runs or waits" from "no session is
    // open", which two zeros cannot.
    QLabel *summary = label(P::headerSummary(running, needsYou, !m_services.workspace->live().isEmpty()),
                            Kit::font(Kit::TextStyle::caption), ColorRole::secondary, block);
    summary->setObjectName(u"trayHeaderSummary"_s);
    texts->addWidget(summary);
    row->addLayout(texts);
    row->addStretch();
    QPushButton *open = smallButton(u"openMainWindow"_s, u"Open"_s, {}, block);
    // Goes to the window without a request, so whatever is pending on the bridge stays as it is.
    connect(open, &QPushButton::clicked, this, &TrayPanel::openMainWindow);
    row->addWidget(open);
    column->addLayout(row);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    QPushButton *newSession = smallButton(u"trayNewSession"_s, u"New Session"_s, u"plus"_s, block);
    QPushButton *newCard = smallButton(u"trayNewCard"_s, u"New Card"_s, u"plus.rectangle.on.rectangle"_s, block);
    // Disabled while there is no board. A first board emits boardsChanged, and the rebuild after
    // it enables the button.
    newCard->setEnabled(!m_services.boards->boards().isEmpty());
    connect(newSession, &QPushButton::clicked, this, [this] { post(int(Post::newSession)); });
    connect(newCard, &QPushButton::clicked, this, [this] { post(int(Post::newCard)); });
    actions->addWidget(newSession);
    actions->addWidget(newCard);
    actions->addStretch();
    column->addLayout(actions);
    return block;
}

void TrayPanel::addSessionRows(QVBoxLayout *column)
{
    WorkspaceViewModel &workspace = *m_services.workspace;
    const QList<AgentViewModel *> &live = workspace.live();
    const QList<SessionSummary> recent = workspace.recentNotLive();
    if (!live.isEmpty()) {
        column->addWidget(sectionHeader(u"Running"_s, m_content));
        // mid() takes at most maxLiveRows and copes with shorter lists. The overflow note below is
        // given the full size, so it can tell that rows were left out.
        for (AgentViewModel *session : live.mid(0, P::maxLiveRows)) {
            const P::LiveRow look = P::liveRow(session->liveStatus(), session->activity());
            auto *row = new TrayRowStyle(look.symbol, look.tint, session->sessionTitle(), look.detail, m_content);
            row->setObjectName(u"trayRow:live:"_s + session->id().toString(QUuid::WithoutBraces));
            // Captures the id and not the session, which may be gone by the time of the click. The
            // selection is set before the window comes forward, so the window comes up with the
            // chosen session.
            connect(row, &QAbstractButton::clicked, this, [this, id = session->id()] {
                m_services.workspace->setSelectedID(id);
                post(int(Post::showSessions));
            });
            column->addWidget(row);
        }
        if (const std::optional<QString> note = P::overflowNote(live.size(), P::maxLiveRows))
            column->addWidget(overflowNote(*note, m_content));
    } else if (recent.isEmpty()) {
        QLabel *none = label(u"No sessions yet"_s, Kit::font(Kit::TextStyle::caption), ColorRole::secondary, m_content);
        none->setObjectName(u"noSessionsYet"_s);
        column->addWidget(none);
    }
    // The recent list stands apart from the live one: it follows the running sessions when there
    // are some and appears alone when there are none. "No sessions yet" needs both to be empty.
    if (recent.isEmpty())
        return;
    column->addWidget(sectionHeader(u"Recent"_s, m_content));
    // One instant for all rows, so they are measured against the same time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const SessionSummary &summary : recent.mid(0, P::maxRecentRows)) {
        auto *row = new TrayRowStyle(u"clock"_s, ColorRole::secondary, summary.title,
                                     relativeDate(summary.updatedAt, now), m_content);
        row->setObjectName(u"trayRow:recent:"_s + summary.id.toString(QUuid::WithoutBraces));
        connect(row, &QAbstractButton::clicked, this, [this, id = summary.id] {
            post(int(Post::showSessions));
            // Opened once the window is forward; nobody waits for it.
            m_services.workspace->open(id);
        });
        column->addWidget(row);
    }
}

void TrayPanel::addBoardRows(QVBoxLayout *column)
{
    const QList<PersistedBoard> &boards = m_services.boards->boards();
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(sectionHeader(u"Boards"_s, m_content));
    titleRow->addStretch();
    QToolButton *plus = plainSymbolButton(u"trayNewBoard"_s, u"plus"_s, u"New Board…"_s, m_content);
    connect(plus, &QToolButton::clicked, this, [this] { post(int(Post::newBoard)); });
    titleRow->addWidget(plus);
    column->addLayout(titleRow);
    // Tested only after the title row is in place, so the plus button is there to make the first
    // board.
    if (boards.isEmpty()) {
        QLabel *none = label(u"No boards yet"_s, Kit::font(Kit::TextStyle::caption), ColorRole::secondary, m_content);
        none->setObjectName(u"noBoardsYet"_s);
        column->addWidget(none);
        return;
    }
    for (const PersistedBoard &board : boards.mid(0, P::maxBoardRows)) {
        const BoardsViewModel::BoardRollup rollup = m_services.boards->rollup(board);
        auto *row = new TrayRowStyle(u"rectangle.split.3x1"_s, ColorRole::secondary, board.title,
                                     P::rollupDetail(rollup.running, rollup.needsYou), m_content);
        row->setObjectName(u"trayRow:board:"_s + board.id.toString(QUuid::WithoutBraces));
        // Bypasses post(), whose requests carry no data, because this one needs the board's id.
        // The order is the same: the request first, then the window.
        connect(row, &QAbstractButton::clicked, this, [this, id = board.id] {
            m_services.bridge->setPending(TrayBridge::ShowBoard{id});
            openMainWindow();
        });
        column->addWidget(row);
    }
    if (const std::optional<QString> note = P::overflowNote(boards.size(), P::maxBoardRows))
        column->addWidget(overflowNote(*note, m_content));
}

QWidget *TrayPanel::usageSection()
{
    TrayUsageModel &usage = *m_services.usage;
    auto *block = new QWidget(m_content);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(sectionHeader(u"Usage"_s, block));
    titleRow->addStretch();
    // While a fetch runs the spinner takes the button's place, so no second refresh can be started
    // from here.
    if (usage.isFetching()) {
        auto *spinner = new Kit::Spinner(block, 10);
        spinner->setObjectName(u"trayUsageSpinner"_s);
        titleRow->addWidget(spinner);
    } else {
        QToolButton *refresh =
            plainSymbolButton(u"trayRefreshUsage"_s, u"arrow.clockwise"_s, u"Refresh OpenRouter spend"_s, block);
        refresh->setEnabled(usage.hasKey());
        connect(refresh, &QToolButton::clicked, this, [this] { m_services.usage->refresh(); });
        titleRow->addWidget(refresh);
    }
    column->addLayout(titleRow);
    QLabel *line = label(P::usageLine(usage.stats(), usage.isFetching(), usage.hasKey(), usage.lastError().has_value()),
                         Kit::font(Kit::TextStyle::caption), ColorRole::primary, block);
    line->setObjectName(u"trayUsageLine"_s);
    column->addWidget(line);
    if (const std::optional<QDateTime> &fetched = usage.fetchedAt()) {
        QLabel *updated = label(P::updatedLine(*fetched, QLocale()), Kit::font(Kit::TextStyle::caption2),
                                ColorRole::tertiary, block);
        updated->setObjectName(u"trayUpdated"_s);
        column->addWidget(updated);
    }
    QList<P::TitledStatus> statuses;
    for (const AgentViewModel *session : m_services.workspace->live())
        statuses.append({session->sessionTitle(), session->status()});
    for (const QString &status : P::statusLines(statuses)) {
        QLabel *text = label(status, Kit::font(Kit::TextStyle::caption2), ColorRole::secondary, block);
        // Without this limit a long status, which does not wrap, would ask for more width than the
        // fixed-width panel has.
        text->setMaximumWidth(P::panelWidth - 24);
        column->addWidget(text);
    }
    return block;
}

QWidget *TrayPanel::footer()
{
    auto *block = new QWidget(m_content);
    auto *row = new QHBoxLayout(block);
    row->setContentsMargins(0, 0, 0, 0);
    QPushButton *settings = smallButton(u"traySettings"_s, u"Settings…"_s, {}, block);
    QPushButton *quit = smallButton(u"trayQuit"_s, u"Quit pellox"_s, {}, block);
    // The panel is hidden before the settings open, so it does not stay in front of them.
    connect(settings, &QPushButton::clicked, this, [this] {
        dismissPanel();
        if (m_services.openSettings)
            m_services.openSettings();
    });
    connect(quit, &QPushButton::clicked, this, [this] {
        if (m_services.quit)
            m_services.quit();
    });
    row->addWidget(settings);
    row->addStretch();
    row->addWidget(quit);
    return block;
}

// Takes an int made from a Post value. Any other number matches no case and would only bring the
// window forward. The request is set before the window is shown, so it is already waiting when the
// window looks for it.
void TrayPanel::post(int request)
{
    switch (Post(request)) {
    case Post::showSessions:
        m_services.bridge->setPending(TrayBridge::ShowSessions{});
        break;
    case Post::newSession:
        m_services.bridge->setPending(TrayBridge::NewSession{});
        break;
    case Post::newCard:
        m_services.bridge->setPending(TrayBridge::NewCard{});
        break;
    case Post::newBoard:
        m_services.bridge->setPending(TrayBridge::NewBoard{});
        break;
    }
    openMainWindow();
}

void TrayPanel::dismissPanel()
{
    // Only the panel itself: whatever window is active otherwise stays.
    window()->hide();
}

void TrayPanel::openMainWindow()
{
    dismissPanel();
    // The scene raises and activates the first main window ("main…") in the
    // order they were opened, or opens one.
    MainWindowScene::show();
}

} // namespace pellox

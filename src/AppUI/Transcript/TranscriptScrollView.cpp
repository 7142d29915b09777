#include "AppUI/Transcript/TranscriptScrollView.h"

#include "AppModel/Commands/SessionTrace.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Transcript/TranscriptGroups.h"
#include "AppModel/Transcript/TranscriptGroupsModel.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppModel/SessionPane/TranscriptRows.h"
#include "AppModel/Transcript/SubagentsCardTexts.h"
#include "AppUI/Files/DiffView.h"
#include "AppUI/Notebook/RichOutputsWebView.h"
#include "AppUI/SessionPane/TranscriptRowDelegate.h"
#include "AppUI/Shell/AppIcon.h"
#include "AppUI/Transcript/LiveWidgetPool.h"
#include "AppUI/Transcript/FrameChangeHeal.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

using Entry = TranscriptGroupsModel::Entry;

Entry entryOf(const QModelIndex &index)
{
    return Entry(index.data(TranscriptGroupsModel::EntryRole).toInt());
}

// Paints the welcome header and the show-earlier button and hands the rows of
// groups to the pane's row delegate.
class TranscriptEntryDelegate : public QStyledItemDelegate
{
public:
    explicit TranscriptEntryDelegate(QObject *parent) : QStyledItemDelegate(parent)
    {
        if (const std::optional<QImage> image = AppIcon::image())
            m_icon = image->scaled(192, 192, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    bool hasIcon() const { return !m_icon.isNull(); }
    void setRows(QAbstractItemDelegate *rows)
    {
        m_rows = rows;
        connect(rows, &QAbstractItemDelegate::sizeHintChanged, this, &QAbstractItemDelegate::sizeHintChanged);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        switch (entryOf(index)) {
        case Entry::welcome: {
            painter->save();
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            const QRect icon(option.rect.center().x() - iconSide / 2, option.rect.top() + welcomeTop, iconSide,
                             iconSide);
            painter->drawImage(icon, m_icon);
            QFont font = Kit::systemFont(26, QFont::DemiBold);
            painter->setFont(font);
            painter->setPen(Kit::color(ColorRole::primary, option.widget));
            painter->drawText(QRect(option.rect.left(), icon.bottom() + 10, option.rect.width(),
                                    QFontMetrics(font).height()),
                              Qt::AlignHCenter | Qt::AlignTop, u"pellox"_s);
            painter->restore();
            return;
        }
        case Entry::showEarlier: {
            painter->save();
            const QFont font = Kit::font(Kit::TextStyle::caption);
            const QString text = index.data().toString();
            const QFontMetrics metrics(font);
            const int side = metrics.height();
            const int width = side + 4 + metrics.horizontalAdvance(text);
            const int left = option.rect.center().x() - width / 2;
            const int top = option.rect.top() + (option.rect.height() - side) / 2;
            painter->drawPixmap(QRect(left, top, side, side),
                                Kit::icon(u"chevron.up"_s, ColorRole::secondary, option.widget, side));
            painter->setFont(font);
            painter->setPen(Kit::color(ColorRole::secondary, option.widget));
            painter->drawText(QRect(left + side + 4, top, width, side), Qt::AlignLeft | Qt::AlignVCenter, text);
            painter->restore();
            return;
        }
        case Entry::group:
            if (m_rows)
                m_rows->paint(painter, option, index);
            return;
        }
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        const int width = view ? view->viewport()->width() : option.rect.width();
        switch (entryOf(index)) {
        case Entry::welcome:
            return {width, welcomeTop + iconSide + 10 + QFontMetrics(Kit::systemFont(26, QFont::DemiBold)).height() + 6};
        case Entry::showEarlier: return {width, QFontMetrics(Kit::font(Kit::TextStyle::caption)).height() + 8};
        case Entry::group: return m_rows ? m_rows->sizeHint(option, index) : QSize(width, 0);
        }
        return {};
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        if (entryOf(index) == Entry::group && m_rows)
            return m_rows->editorEvent(event, model, option, index);
        return false;
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (entryOf(index) == Entry::group && m_rows)
            return m_rows->helpEvent(event, view, option, index);
        return false;
    }

private:
    static constexpr int iconSide = 96;
    static constexpr int welcomeTop = 22;
    QImage m_icon;
    QPointer<QAbstractItemDelegate> m_rows;
};

} // namespace

TranscriptScrollView::TranscriptScrollView(AgentViewModel &model, bool &autoFollow, QDateTime &lastScrollTime,
                                           QWidget *parent)
    : QListView(parent), m_model(&model), m_tracker(autoFollow, lastScrollTime)
{
    setObjectName(u"TranscriptScrollView"_s);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setWordWrap(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    // Rows are laid out in small batches so that a long transcript shows at
    // once and typing stays smooth while the rest is measured.
    setLayoutMode(QListView::Batched);
    setBatchSize(50);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);

    m_groups = new TranscriptGroupsModel(*model.transcript(), this);
    m_groups->setTraceSession(model.sessionID());
    auto *entries = new TranscriptEntryDelegate(this);
    m_groups->setWelcomeAvailable(entries->hasIcon());
    setModel(m_groups);
    QListView::setItemDelegate(entries);

    m_scrollKey = TranscriptGroups::scrollKey(model.transcript()->items());
    m_itemCount = model.transcript()->size();
    m_wasRunning = model.isRunning();
    connect(model.transcript(), &TranscriptModel::changed, this, &TranscriptScrollView::transcriptChanged);
    connect(&model, &AgentViewModel::isRunningChanged, this, [this] {
        const bool running = m_model && m_model->isRunning();
        if (std::exchange(m_wasRunning, running) != running)
            m_tracker.runningChanged(running);
    });

    m_scrollTimer = new QTimer(this);
    m_scrollTimer->setSingleShot(true);
    connect(m_scrollTimer, &QTimer::timeout, this, &TranscriptScrollView::runDueScrolls);
    m_tracker.onScheduled = [this] { armScrollTimer(); };

    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &TranscriptScrollView::rangeChanged);
    new FrameChangeHeal(*viewport(), [this] { nudge(); });

    // A result row shows its outputs in a lent web view while it is in view,
    // a diff row its change in a lent diff view.
    m_pool = new LiveWidgetPool(
        *this, livePoolCapacity, TranscriptModel::IdRole,
        [this](const QModelIndex &index, const QRect &rowRect) -> std::optional<LiveWidgetPool::Need> {
            if (entryOf(index) != Entry::group || index.data(TranscriptGroupsModel::GroupCountRole).toInt() != 1)
                return std::nullopt;
            const auto *item = index.data(TranscriptModel::ItemRole).value<const TranscriptItem *>();
            const bool streaming = m_model && item && m_model->isStreamingAssistantItem(item->id);
            const SessionPane::RowView view = item ? SessionPane::rowView(*item, streaming) : SessionPane::RowView::none;
            if (view == SessionPane::RowView::diffView && item->preview) {
                // Over the painted diff, so that its rows scroll inside their 240 points.
                const QRect rect = rowRect.adjusted(TranscriptRowDelegate::sideMargin, TranscriptRowDelegate::rowSpacing / 2,
                                                    -TranscriptRowDelegate::sideMargin, -TranscriptRowDelegate::rowSpacing / 2);
                const ChangePreview preview = *item->preview;
                const auto cached = item->cachedDiff ? std::make_shared<const LineDiff::CachedDiff>(*item->cachedDiff)
                                                     : std::shared_ptr<const LineDiff::CachedDiff>();
                return LiveWidgetPool::Need{u"diffView"_s, rect, qHash(preview.path) ^ size_t(preview.after.size()),
                                            [preview, cached](QWidget &widget) {
                                                static_cast<DiffView &>(widget).setPreview(preview, cached);
                                            }};
            }
            if (view != SessionPane::RowView::richOutputs)
                return std::nullopt;
            const QList<Output> kept = SessionPane::keptOutputs(item->outputs);
            QRect rect = rowRect.adjusted(TranscriptRowDelegate::sideMargin, TranscriptRowDelegate::rowSpacing / 2,
                                          -TranscriptRowDelegate::sideMargin, 0);
            rect.setHeight(int(SessionPane::richOutputsHeight(kept)));
            return LiveWidgetPool::Need{u"richOutputs"_s, rect, size_t(item->outputs.size()),
                                        [kept](QWidget &widget) { static_cast<RichOutputsWebView &>(widget).setOutputs(kept); }};
        },
        [](const QString &kind, QWidget *parent) -> QWidget * {
            if (kind == u"diffView"_s)
                return new DiffView(ChangePreview(), int(SessionPane::diffMaxHeight), nullptr, parent);
            return new RichOutputsWebView(parent);
        });
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_groups, signal, m_pool, &LiveWidgetPool::schedulePlace);
    connect(m_groups, &QAbstractItemModel::dataChanged, m_pool, &LiveWidgetPool::schedulePlace);
    connect(m_groups, &QAbstractItemModel::modelReset, m_pool, &LiveWidgetPool::schedulePlace);

    // Running sub-agent lanes show their elapsed time: repaint once a second
    // while one is in the transcript and the list is shown.
    m_lanesTick = new QTimer(this);
    m_lanesTick->setInterval(1000);
    connect(m_lanesTick, &QTimer::timeout, this, [this] {
        bool running = false;
        if (m_model) {
            const QList<TranscriptItem> &items = m_model->transcript()->items();
            const qsizetype from = std::max<qsizetype>(0, items.size() - TranscriptGroups::window);
            for (qsizetype i = from; i < items.size() && !running; ++i)
                running = SubagentsCardTexts::isRunning(items.at(i).subagents);
        }
        if (running)
            viewport()->update();
        else
            m_lanesTick->stop();
    });
}

TranscriptScrollView::~TranscriptScrollView()
{
    m_tracker.onScheduled = {};
}

void TranscriptScrollView::setRowDelegate(QAbstractItemDelegate *delegate)
{
    static_cast<TranscriptEntryDelegate *>(itemDelegate())->setRows(delegate);
    scheduleDelayedItemsLayout();
}

void TranscriptScrollView::setShowAllHistory(bool showAll)
{
    m_groups->setShowAllHistory(showAll);
}

bool TranscriptScrollView::contentReady() const
{
    return m_groups->contentReady();
}

void TranscriptScrollView::setLayoutEpoch(int epoch)
{
    if (epoch == m_layoutEpoch)
        return;
    m_layoutEpoch = epoch;
    nudge();
}

void TranscriptScrollView::nudge()
{
    ++m_layoutKicks;
    trace(u"frame-nudge #"_s + QString::number(m_layoutKicks));
    scheduleDelayedItemsLayout();
}

void TranscriptScrollView::trace(const QString &text) const
{
    if (m_model)
        SessionTrace::event(u"render"_s, text, m_model->sessionID());
}

void TranscriptScrollView::doItemsLayout()
{
    ++m_layoutPasses;
    QListView::doItemsLayout();
}

void TranscriptScrollView::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    if (std::exchange(m_appeared, true))
        return;
    m_tracker.appeared();
    if (!m_groups->contentReady()) {
        trace(u"contentReady → true (onAppear heal)"_s);
        // The first frame shows no rows; they arrive one event-loop turn later.
        QTimer::singleShot(0, this, [this] { m_groups->setContentReady(true); });
    }
    QTimer::singleShot(50, this, [this] { nudge(); });
    if (SessionTrace::isEnabled())
        trace(u"scroll size "_s + SessionTrace::size(QSizeF(viewport()->size())));
}

void TranscriptScrollView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    if (m_appeared && SessionTrace::isEnabled())
        trace(u"scroll resized "_s + SessionTrace::size(QSizeF(viewport()->size())));
    readGeometry();
}

void TranscriptScrollView::transcriptChanged()
{
    if (!m_model)
        return;
    const QList<TranscriptItem> &items = m_model->transcript()->items();
    const qsizetype count = items.size();
    const qint64 key = TranscriptGroups::scrollKey(items);
    if (count != m_itemCount) {
        const bool arrived = m_itemCount == 0 && count > 0;
        m_itemCount = count;
        m_tracker.itemCountChanged(count > 0 && items.constLast().kind == TranscriptItem::Kind::user);
        if (arrived) {
            trace(u"content arrived after appear → frame-nudge"_s);
            nudge();
        }
    }
    if (std::exchange(m_scrollKey, key) != key)
        m_tracker.contentChanged();
    if (m_lanesTick && !m_lanesTick->isActive() && count > 0 && SubagentsCardTexts::isRunning(items.constLast().subagents))
        m_lanesTick->start();
}

void TranscriptScrollView::updateGeometries()
{
    QListView::updateGeometries();
    readGeometry();
    if (m_pool)
        m_pool->schedulePlace();
}

void TranscriptScrollView::rangeChanged(int, int max)
{
    // The bottom is the scroll anchor: a following list resting at its end
    // stays there while content grows below it.
    QScrollBar *bar = verticalScrollBar();
    const int previous = std::exchange(m_lastMaximum, max);
    if (bar->value() >= previous && m_tracker.following())
        bar->setValue(max);
    readGeometry();
}

void TranscriptScrollView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    readGeometry();
    // Lent widgets move with their rows at once, and change hands after.
    if (m_pool)
        m_pool->place(false);
}

void TranscriptScrollView::readGeometry()
{
    const QScrollBar *bar = verticalScrollBar();
    m_tracker.geometryChanged({double(bar->value()), double(viewport()->height()),
                               double(bar->maximum() + bar->pageStep())});
}

void TranscriptScrollView::armScrollTimer()
{
    const std::optional<QDateTime> next = m_tracker.nextScrollAt();
    if (!next)
        return;
    const qint64 wait = std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(*next));
    if (!m_scrollTimer->isActive() || m_scrollTimer->remainingTime() > wait)
        m_scrollTimer->start(int(wait));
}

void TranscriptScrollView::runDueScrolls()
{
    if (m_tracker.takeDueScrolls() > 0) {
        // Lay the rows out first so that the bottom is the real one.
        executeDelayedItemsLayout();
        scrollToBottom();
    }
    if (m_tracker.pendingScrolls() > 0) {
        const qint64 wait = std::max<qint64>(1, QDateTime::currentDateTimeUtc().msecsTo(*m_tracker.nextScrollAt()));
        m_scrollTimer->start(int(wait));
    }
}

void TranscriptScrollView::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && entryOf(index) == Entry::showEarlier) {
        if (m_showEarlier)
            m_showEarlier();
        setShowAllHistory(true);
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

} // namespace pellox

#include "AppUI/Transcript/TranscriptScrollView.h"

#include <QKeyEvent>

#include "AppModel/Commands/SessionTrace.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Transcript/ElidedCopy.h"
#include "AppModel/Transcript/TranscriptGroups.h"
#include "AppModel/Transcript/TranscriptGroupsModel.h"
#include "AppUI/Kit/ElidedTextEdit.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppModel/SessionPane/TranscriptRows.h"
#include "AppModel/Transcript/SubagentsCardTexts.h"
#include "AppUI/Files/DiffView.h"
#include "AppUI/Notebook/RichOutputsWebView.h"
#include "AppUI/SessionPane/TranscriptRowDelegate.h"
#include "AppUI/Shell/AppIcon.h"
#include "AppUI/Shell/WebEngineStart.h"
#include "AppUI/Transcript/LiveWidgetPool.h"
#include "AppUI/Transcript/FrameChangeHeal.h"
#include "AppUI/Transcript/StatusOrnamentViews.h"

#include <QApplication>
#include <QMimeData>
#include <QPlainTextEdit>

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

using Entry = TranscriptGroupsModel::Entry;

Entry entryOf(const QModelIndex &index)
{
    return Entry(index.data(TranscriptGroupsModel::EntryRole).toInt());
}

// Where the show-earlier button's symbol and text lie in its row.
QRect showEarlierButton(const QRect &row, const QString &text)
{
    const QFontMetrics metrics(Kit::font(Kit::TextStyle::caption));
    const int side = metrics.height();
    const int width = side + 4 + metrics.horizontalAdvance(text);
    return {row.center().x() - width / 2, row.top() + (row.height() - side) / 2, width, side};
}

// Paints the welcome header and the show-earlier button and hands the rows of
// groups to the pane's row delegate.
class TranscriptEntryDelegate : public QStyledItemDelegate
{
public:
    explicit TranscriptEntryDelegate(QObject *parent) : QStyledItemDelegate(parent)
    {
        if (const std::optional<QImage> image = AppIcon::image(192))
            m_icon = *image;
    }

    // The opacity a row is painted at.
    std::function<qreal(const QModelIndex &)> opacityOf;

    bool hasIcon() const { return !m_icon.isNull(); }
    QAbstractItemDelegate *rows() const { return m_rows; }
    void setRows(QAbstractItemDelegate *rows)
    {
        m_rows = rows;
        connect(rows, &QAbstractItemDelegate::sizeHintChanged, this, &QAbstractItemDelegate::sizeHintChanged);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const qreal opacity = opacityOf ? opacityOf(index) : 1.0;
        if (opacity <= 0)
            return;
        painter->save();
        painter->setOpacity(painter->opacity() * opacity);
        paintEntry(painter, option, index);
        painter->restore();
    }

    void paintEntry(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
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
            const QRect button = showEarlierButton(option.rect, text);
            const int width = button.width();
            const int left = button.left();
            const int top = button.top();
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

// Keeps a lent web view clipped to the rounded frame its row paints: the
// page's own corners would otherwise show square over the row's ground.
class RoundedClip : public QObject
{
public:
    static constexpr int radius = 8;
    explicit RoundedClip(QWidget &widget) : QObject(&widget) { widget.installEventFilter(this); }

    static QRegion region(const QSize &size)
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(), QSizeF(size)), radius, radius);
        return QRegion(path.toFillPolygon().toPolygon());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            auto *widget = static_cast<QWidget *>(watched);
            widget->setMask(region(widget->size()));
        }
        return false;
    }
};

// Hands the wheel over a lent web view to the transcript unless the page
// under it can still scroll that way: a chart's or a table's frame fills most
// of the viewport, and the page would otherwise take every turn of the wheel.
// The page's widgets come and go (its view is made when first shown, its
// render widget with each page), so each child is watched as it arrives.
class WheelToTranscript : public QObject
{
public:
    WheelToTranscript(RichOutputsWebView &web, QAbstractScrollArea &list) : QObject(&web), m_web(web), m_list(list)
    {
        watch(web);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        Q_UNUSED(watched)
        if (event->type() == QEvent::ChildAdded) {
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                watch(*child);
            return false;
        }
        if (event->type() != QEvent::Wheel)
            return false;
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const int dy = wheel->angleDelta().y();
        if (dy == 0)
            return false;
        QWidget *view = m_web.webView();
        WebEngine *engine = WebEngineStart::isLoaded() ? WebEngineStart::ensureReady() : nullptr;
        if (view && engine && engine->canScrollVertically(view, dy))
            return false;
        QWidget *viewport = m_list.viewport();
        QWheelEvent moved(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(), wheel->pixelDelta(),
                          wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                          wheel->source(), wheel->pointingDevice());
        QCoreApplication::sendEvent(viewport, &moved);
        return true;
    }

private:
    void watch(QWidget &widget)
    {
        widget.installEventFilter(this);
        for (QWidget *child : widget.findChildren<QWidget *>())
            child->installEventFilter(this);
    }

    RichOutputsWebView &m_web;
    QAbstractScrollArea &m_list;
};

// The read-only plain text lent over a row's painted text (a user message, a
// system line) so that the user can select and copy it.
class SelectableTextView : public ElidedTextEdit
{
public:
    explicit SelectableTextView(QWidget *parent) : ElidedTextEdit(parent)
    {
        setObjectName(u"TranscriptTextView"_s);
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setContentsMargins(0, 0, 0, 0);
        document()->setDocumentMargin(0);
        setBackgroundVisible(false);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        setFocusPolicy(Qt::ClickFocus);
    }

    // `whole` is what was written when `text` is only the start the row shows:
    // a selection that reaches the cut copies the rest too.
    void showText(const QString &text, const QString &whole, const QFont &font, const QColor &color)
    {
        setShownAndWhole(text, whole);
        setFont(font);
        QPalette colors = palette();
        colors.setColor(QPalette::Text, color);
        colors.setColor(QPalette::Base, Qt::transparent);
        setPalette(colors);
        setPlainText(text);
    }

};

} // namespace

TranscriptScrollView::TranscriptScrollView(AgentViewModel &model, bool &autoFollow, QDateTime &lastScrollTime,
                                           QWidget *parent)
    : QListView(parent), m_model(&model), m_tracker(autoFollow, lastScrollTime)
{
    setObjectName(u"TranscriptScrollView"_s);
    setAccessibleName(u"Transcript"_s);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab reaches the transcript to scroll it by key; a click leaves the focus in the composer.
    setFocusPolicy(Qt::TabFocus);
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
    // The room at both ends lies outside the scrolled rows: which row is the
    // first or the last changes as rows arrive, fade out and fold into
    // groups, and a row whose height followed that would be measured again
    // at each change.
    setViewportMargins(0, TranscriptRowDelegate::stackPadding - TranscriptRowDelegate::rowTop, 0,
                       TranscriptRowDelegate::stackPadding - TranscriptRowDelegate::rowBottom);

    m_groups = new TranscriptGroupsModel(*model.transcript(), this);
    m_groups->setTraceSession(model.sessionID());
    auto *entries = new TranscriptEntryDelegate(this);
    m_groups->setWelcomeAvailable(entries->hasIcon());
    setModel(m_groups);
    QListView::setItemDelegate(entries);
    entries->opacityOf = [this](const QModelIndex &index) {
        return m_fading.isEmpty() ? 1.0 : rowOpacity(index.data(TranscriptModel::IdRole).toUuid());
    };
    m_fadeTick = new QTimer(this);
    m_fadeTick->setInterval(16);
    connect(m_fadeTick, &QTimer::timeout, this, &TranscriptScrollView::fadeStep);
    connect(m_groups, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { rowsArrived(first, last); });
    connect(m_groups, &QAbstractItemModel::modelReset, this, [this] {
        m_fading.clear();
        // A transcript read afresh shows at once: nothing of the old one fades over it.
        if (m_leaveFade)
            m_leaveFade->stop();
        m_leaving.clear();
    });
    // Taken from the transcript before it lets the items go, while the rows still show them.
    connect(model.transcript(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { itemsLeaving(first, last); });
    m_leaveFade = new QVariantAnimation(this);
    m_leaveFade->setObjectName(u"rowLeaveFade"_s);
    m_leaveFade->setStartValue(1.0);
    m_leaveFade->setEndValue(0.0);
    m_leaveFade->setDuration(fadeInMs);
    m_leaveFade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_leaveFade, &QVariantAnimation::valueChanged, viewport(), qOverload<>(&QWidget::update));
    connect(m_leaveFade, &QVariantAnimation::finished, this, [this] {
        m_leaving.clear();
        viewport()->update();
    });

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
            if (entryOf(index) != Entry::group)
                return std::nullopt;
            const auto *item = index.data(TranscriptModel::ItemRole).value<const TranscriptItem *>();
            // The row whose text the user pressed into borrows a read-only text view over it.
            if (item && !m_textLoan.isNull() && item->id == m_textLoan) {
                const TranscriptRowDelegate *rows = rowDelegate();
                const QList<TranscriptRowDelegate::SelectableText> texts =
                    rows ? rows->selectableTexts(rowRect, index, viewport()) : QList<TranscriptRowDelegate::SelectableText>();
                const auto text = std::find_if(texts.cbegin(), texts.cend(), [this](const auto &t) {
                    return t.item == m_textOwner;
                });
                if (text == texts.cend())
                    return std::nullopt;
                const TranscriptRowDelegate::SelectableText shown = *text;
                if (shown.isMarkdown)
                    return LiveWidgetPool::Need{u"markdownText"_s, shown.rect, qHash(shown.text), [shown](QWidget &widget) {
                                                    auto &view = static_cast<StreamingMarkdownView &>(widget);
                                                    view.setFont(shown.font);
                                                    // A fresh layout: no selection is left from an earlier loan.
                                                    view.setMarkdown(QString());
                                                    view.setMarkdown(shown.text);
                                                }};
                // A little room below so that the view never scrolls its last line.
                return LiveWidgetPool::Need{u"plainText"_s, shown.rect.adjusted(0, 0, 0, 4), qHash(shown.text),
                                            [shown](QWidget &widget) {
                                                static_cast<SelectableTextView &>(widget).showText(
                                                    shown.text, shown.whole, shown.font, shown.color);
                                            }};
            }
            if (index.data(TranscriptGroupsModel::GroupCountRole).toInt() != 1)
                return std::nullopt;
            const bool streaming = m_model && item && m_model->isStreamingAssistantItem(item->id);
            const SessionPane::RowView view = item ? SessionPane::rowView(*item, streaming) : SessionPane::RowView::none;
            if (view == SessionPane::RowView::diffView && item->preview) {
                // Over the painted diff, so that its rows scroll inside their 240 points.
                const QRect rect = TranscriptRowDelegate::contentRect(rowRect);
                // The pool fills a widget within place(), while `item` is still the
                // model's: the change is copied only when a view is filled, not at
                // every scroll step.
                return LiveWidgetPool::Need{u"diffView"_s, rect, qHash(item->preview->path) ^ size_t(item->preview->after.size()),
                                            [item](QWidget &widget) {
                                                const auto cached = item->cachedDiff
                                                    ? std::make_shared<const LineDiff::CachedDiff>(*item->cachedDiff)
                                                    : std::shared_ptr<const LineDiff::CachedDiff>();
                                                static_cast<DiffView &>(widget).setPreview(*item->preview, cached);
                                            }};
            }
            if (view != SessionPane::RowView::richOutputs)
                return std::nullopt;
            QRect rect = TranscriptRowDelegate::contentRect(rowRect);
            rect.setHeight(int(SessionPane::richOutputsHeight(SessionPane::keptOutputs(item->outputs))));
            return LiveWidgetPool::Need{u"richOutputs"_s, rect, size_t(item->outputs.size()),
                                        [item](QWidget &widget) {
                                            static_cast<RichOutputsWebView &>(widget).setOutputs(
                                                SessionPane::keptOutputs(item->outputs));
                                        },
                                        true};
        },
        [this](const QString &kind, QWidget *parent) -> QWidget * {
            if (kind == u"diffView"_s)
                return new DiffView(ChangePreview(), int(SessionPane::diffMaxHeight), nullptr, parent);
            if (kind == u"plainText"_s)
                return new SelectableTextView(parent);
            if (kind == u"markdownText"_s) {
                auto *view = new StreamingMarkdownView(QString(), parent);
                view->setObjectName(u"TranscriptTextView"_s);
                return view;
            }
            auto *web = new RichOutputsWebView(parent);
            new RoundedClip(*web);
            new WheelToTranscript(*web, *this);
            return web;
        });
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_groups, signal, m_pool, &LiveWidgetPool::schedulePlace);
    connect(m_groups, &QAbstractItemModel::dataChanged, m_pool, &LiveWidgetPool::schedulePlace);
    connect(m_groups, &QAbstractItemModel::modelReset, m_pool, &LiveWidgetPool::schedulePlace);
    // The lent text view goes back when its row leaves the viewport or the
    // view loses the focus.
    connect(m_pool, &LiveWidgetPool::placed, this, [this] {
        if (!m_textLoan.isNull() && !m_pool->lentTo(m_textLoan))
            endTextLoan();
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        QWidget *lent = m_textLoan.isNull() ? nullptr : m_pool->lentTo(m_textLoan);
        const auto inside = [lent](const QWidget *widget) {
            return lent && widget && (widget == lent || lent->isAncestorOf(widget));
        };
        // Only the focus leaving this view: an earlier view handed back moves
        // the focus on too.
        if (inside(old) && !inside(now))
            endTextLoan();
    });

    // Running sub-agent lanes turn their spinners, slide their detail lines
    // and show their elapsed time, and a card's count and trace lists move
    // when they change: those cards are repainted at the pace of an animation
    // (once a second with animations off) while one runs or moves, and one
    // whose trace list opens or closes, or a setup card that unfolds or
    // folds, is measured again at each step.
    m_lanesTick = new QTimer(this);
    m_lanesTick->setInterval(Kit::animationsEnabled() ? 40 : 1000);
    connect(m_lanesTick, &QTimer::timeout, this, [this] {
        bool ticking = false;
        QSet<QUuid> resizing;
        TranscriptRowDelegate *rows = rowDelegate();
        if (m_model) {
            const QList<TranscriptItem> &items = m_model->transcript()->items();
            const qsizetype from = std::max<qsizetype>(0, items.size() - TranscriptGroups::window);
            for (qsizetype i = from; i < items.size(); ++i) {
                const TranscriptItem &item = items.at(i);
                const QString card = item.id.toString();
                const bool grows = rows && rows->cardMotion().resizing(card);
                // A setup card ticks only while it unfolds or folds.
                if (item.subagents.isEmpty() && !grows && !m_resizingCards.contains(item.id))
                    continue;
                if (!SubagentsCardTexts::isRunning(item.subagents) && !grows && !m_resizingCards.contains(item.id)
                    && !(rows && rows->cardMotion().moving(card)))
                    continue;
                ticking = true;
                const int row = m_groups->rowOfItem(item.id);
                if (row < 0)
                    continue;
                if (grows)
                    resizing.insert(item.id);
                if (grows || m_resizingCards.contains(item.id))
                    Q_EMIT rows->sizeHintChanged(m_groups->index(row, 0));
                viewport()->update(visualRect(m_groups->index(row, 0)));
            }
        }
        // A change that started and ended between two ticks (a slow machine,
        // a held clock) is laid out at its end once.
        if (std::exchange(m_cardMotionStarted, false) && resizing.isEmpty())
            scheduleDelayedItemsLayout();
        m_resizingCards = resizing;
        if (!ticking)
            m_lanesTick->stop();
        m_lanesTick->setInterval(Kit::animationsEnabled() ? 40 : 1000);
    });
}

TranscriptScrollView::~TranscriptScrollView()
{
    m_tracker.onScheduled = {};
    // QWidget's destructor hands the focus on, which the application tells;
    // by then this view is no more.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void TranscriptScrollView::setRowDelegate(QAbstractItemDelegate *delegate)
{
    static_cast<TranscriptEntryDelegate *>(itemDelegate())->setRows(delegate);
    // A card that starts to move (its count, a trace list) is ticked until it settles.
    if (auto *rows = qobject_cast<TranscriptRowDelegate *>(delegate)) {
        rows->cardMotion().started = [self = QPointer<TranscriptScrollView>(this)] {
            if (!self)
                return;
            self->m_cardMotionStarted = true;
            if (!self->m_lanesTick->isActive()) {
                self->m_lanesTick->setInterval(Kit::animationsEnabled() ? 40 : 1000);
                self->m_lanesTick->start();
            }
        };
    }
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

void TranscriptScrollView::keyPressEvent(QKeyEvent *event)
{
    // The keys scroll the transcript itself: its rows are not a cursor's stops.
    const std::optional<QAbstractSlider::SliderAction> action = [&]() -> std::optional<QAbstractSlider::SliderAction> {
        if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return std::nullopt;
        switch (event->key()) {
        case Qt::Key_Up: return QAbstractSlider::SliderSingleStepSub;
        case Qt::Key_Down: return QAbstractSlider::SliderSingleStepAdd;
        case Qt::Key_PageUp: return QAbstractSlider::SliderPageStepSub;
        case Qt::Key_PageDown: return QAbstractSlider::SliderPageStepAdd;
        case Qt::Key_Home: return QAbstractSlider::SliderToMinimum;
        case Qt::Key_End: return QAbstractSlider::SliderToMaximum;
        default: return std::nullopt;
        }
    }();
    if (!action) {
        const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        const bool acts = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
        if (plain && acts && activateKeyStop()) {
            event->accept();
            return;
        }
        QListView::keyPressEvent(event);
        return;
    }
    verticalScrollBar()->triggerAction(*action);
    event->accept();
}

QList<std::pair<TranscriptScrollView::KeyStop, QRect>> TranscriptScrollView::keyStops() const
{
    QList<std::pair<KeyStop, QRect>> stops;
    const QRect shown = viewport()->rect();
    TranscriptRowDelegate *rows = rowDelegate();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (int row = 0; row < m_groups->rowCount(); ++row) {
        const QModelIndex index = m_groups->index(row, 0);
        const QRect rect = visualRect(index);
        if (!rect.intersects(shown))
            continue;
        switch (entryOf(index)) {
        case Entry::welcome: break;
        case Entry::showEarlier:
            stops.append({KeyStop{QUuid(), u"showEarlier"_s}, showEarlierButton(rect, index.data().toString())});
            break;
        case Entry::group: {
            if (!rows)
                break;
            option.rect = rect;
            const QUuid id = index.data(TranscriptModel::IdRole).toUuid();
            for (const TranscriptRowDelegate::RowControl &control : rows->controls(option, index)) {
                if (control.rect.intersects(shown))
                    stops.append({KeyStop{id, control.key}, control.rect});
            }
            break;
        }
        }
    }
    return stops;
}

QRect TranscriptScrollView::keyStopRect() const
{
    if (!m_keyStop)
        return {};
    for (const auto &[stop, rect] : keyStops()) {
        if (stop == *m_keyStop)
            return rect;
    }
    return {};
}

void TranscriptScrollView::setKeyStop(std::optional<KeyStop> stop)
{
    if (m_keyStop == stop)
        return;
    m_keyStop = std::move(stop);
    viewport()->update();
}

bool TranscriptScrollView::stepKeyStop(bool next)
{
    const QList<std::pair<KeyStop, QRect>> stops = keyStops();
    qsizetype at = -1;
    if (m_keyStop) {
        for (qsizetype i = 0; i < stops.size(); ++i) {
            if (stops.at(i).first == *m_keyStop)
                at = i;
        }
    }
    // From the view itself (or a control scrolled away) Tab goes to the
    // first control on screen; Shift+Tab from the first goes back to the view.
    qsizetype to = at < 0 ? (next ? 0 : -1) : (next ? at + 1 : at - 1);
    if (to < 0 || to >= stops.size()) {
        const bool held = !next && m_keyStop.has_value();
        setKeyStop(std::nullopt);
        return held;
    }
    setKeyStop(stops.at(to).first);
    // A control cut by the viewport's edge is brought wholly into view.
    const QRect rect = stops.at(to).second;
    QScrollBar *bar = verticalScrollBar();
    if (rect.bottom() > viewport()->rect().bottom())
        bar->setValue(bar->value() + std::min(rect.bottom() - viewport()->rect().bottom(), rect.top()));
    else if (rect.top() < 0)
        bar->setValue(bar->value() + rect.top());
    return true;
}

bool TranscriptScrollView::activateKeyStop()
{
    if (!m_keyStop)
        return false;
    if (m_keyStop->row.isNull()) {
        if (m_showEarlier)
            m_showEarlier();
        setShowAllHistory(true);
        setKeyStop(std::nullopt);
        return true;
    }
    TranscriptRowDelegate *rows = rowDelegate();
    const int row = m_groups->rowOfItem(m_keyStop->row);
    if (!rows || row < 0)
        return false;
    const QModelIndex index = m_groups->index(row, 0);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    if (!rows->activate(m_keyStop->key, option, index))
        return false;
    viewport()->update();
    return true;
}

bool TranscriptScrollView::event(QEvent *event)
{
    // Return or Space on a row's control is that control's, before any
    // window shortcut (the approval bar's Return) takes the key.
    if (event->type() == QEvent::ShortcutOverride && m_keyStop) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) {
            event->accept();
            return true;
        }
    }
    return QListView::event(event);
}

bool TranscriptScrollView::focusNextPrevChild(bool next)
{
    // Only Tab pressed in the view itself walks its rows' controls; a lent
    // text view's Tab moves on through the window.
    if (hasFocus() && stepKeyStop(next))
        return true;
    return QListView::focusNextPrevChild(next);
}

void TranscriptScrollView::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    // Shift+Tab into the transcript lands on the last control on screen, so
    // that the way back walks the way forth in reverse.
    if (event->reason() == Qt::BacktabFocusReason) {
        const QList<std::pair<KeyStop, QRect>> stops = keyStops();
        setKeyStop(stops.isEmpty() ? std::nullopt : std::optional(stops.constLast().first));
    } else if (event->reason() == Qt::TabFocusReason) {
        setKeyStop(std::nullopt);
    }
    viewport()->update();
}

void TranscriptScrollView::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    // A menu or another window taking the focus for a while leaves the keyboard where it was.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        setKeyStop(std::nullopt);
    viewport()->update();
}

void TranscriptScrollView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    if (!m_leaving.isEmpty()) {
        QPainter painter(viewport());
        painter.setOpacity(m_leaveFade->currentValue().toReal());
        for (const Leaving &row : std::as_const(m_leaving))
            painter.drawPixmap(row.rect.translated(0, -verticalOffset()), row.picture);
    }
    if (!hasFocus())
        return;
    QPainter painter(viewport());
    if (const QRect stop = keyStopRect(); stop.isValid())
        Kit::paintFocusRing(painter, QRectF(stop).adjusted(-3, -2, 3, 2), this, 6);
    else if (!m_keyStop)
        Kit::paintFocusRing(painter, QRectF(viewport()->rect()).adjusted(1, 1, -1, -1), this, 8);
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

qreal TranscriptScrollView::rowOpacity(const QUuid &key) const
{
    const auto it = m_fading.constFind(key);
    if (it == m_fading.cend())
        return 1.0;
    const qreal progress = qreal(QDateTime::currentMSecsSinceEpoch() - *it) / fadeInMs;
    return progress >= 1 ? 1.0 : QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(std::max<qreal>(0, progress));
}

void TranscriptScrollView::rowsArrived(int first, int last)
{
    // Only rows that arrive while the list shows fade; the first rows of a
    // session that opens show at once.
    if (!Kit::animationsEnabled() || !m_appeared || !m_groups->contentReady() || !isVisible())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int row = first; row <= last; ++row) {
        const QUuid key = m_groups->index(row, 0).data(TranscriptModel::IdRole).toUuid();
        if (!key.isNull())
            m_fading.insert(key, now);
    }
    if (!m_fading.isEmpty() && !m_fadeTick->isActive())
        m_fadeTick->start();
}

void TranscriptScrollView::itemsLeaving(int first, int last)
{
    // Only while the list shows; a fade already running ends at once.
    m_leaveFade->stop();
    m_leaving.clear();
    if (!Kit::animationsEnabled() || !m_appeared || !m_groups->contentReady() || !isVisible() || !m_model)
        return;
    const QList<TranscriptItem> &items = m_model->transcript()->items();
    const QRect shown = viewport()->rect();
    for (int i = first; i <= last && i < items.size(); ++i) {
        // A row of its own (or a setup card's first): the others' rows stay.
        const int row = m_groups->rowOfItem(items.at(i).id);
        if (row < 0 || m_groups->index(row, 0).data(TranscriptModel::IdRole).toUuid() != items.at(i).id)
            continue;
        const QRect rect = visualRect(m_groups->index(row, 0)).intersected(shown);
        if (rect.isEmpty())
            continue;
        m_leaving.append({viewport()->grab(rect), rect.translated(0, verticalOffset())});
    }
    if (!m_leaving.isEmpty())
        m_leaveFade->start();
}

void TranscriptScrollView::fadeStep()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = m_fading.begin(); it != m_fading.end();) {
        const int row = m_groups->rowOfItem(it.key());
        if (row >= 0)
            viewport()->update(visualRect(m_groups->index(row, 0)));
        if (row < 0 || now - *it >= fadeInMs)
            it = m_fading.erase(it);
        else
            ++it;
    }
    if (m_fading.isEmpty())
        m_fadeTick->stop();
}

TranscriptRowDelegate *TranscriptScrollView::rowDelegate() const
{
    return qobject_cast<TranscriptRowDelegate *>(static_cast<TranscriptEntryDelegate *>(itemDelegate())->rows());
}

std::optional<TranscriptScrollView::TextSpot> TranscriptScrollView::textAt(const QPoint &at) const
{
    const QModelIndex index = indexAt(at);
    const TranscriptRowDelegate *rows = rowDelegate();
    if (!rows || !index.isValid() || entryOf(index) != Entry::group)
        return std::nullopt;
    for (const TranscriptRowDelegate::SelectableText &text : rows->selectableTexts(visualRect(index), index, viewport())) {
        if (text.rect.contains(at))
            return TextSpot{QPersistentModelIndex(index), text.item};
    }
    return std::nullopt;
}

bool TranscriptScrollView::lendText(QMouseEvent *event)
{
    const std::optional<TextSpot> spot = textAt(event->position().toPoint());
    TranscriptRowDelegate *rows = rowDelegate();
    if (!spot || !rows)
        return false;
    const QModelIndex index = spot->index;
    const QUuid row = index.data(TranscriptModel::IdRole).toUuid();
    if (m_textLoan != row || m_textOwner != spot->owner) {
        endTextLoan();
        m_textLoan = row;
        m_textOwner = spot->owner;
        rows->setLentText(spot->owner);
    }
    m_pool->place();
    QWidget *widget = m_pool->lentTo(row);
    if (!widget) {
        // The pool is spent: the row keeps its painted text.
        endTextLoan();
        return false;
    }
    viewport()->update(visualRect(index));
    widget->setFocus(Qt::MouseFocusReason);
    auto *plain = qobject_cast<QPlainTextEdit *>(widget);
    m_dragTarget = plain ? plain->viewport() : widget;
    forward(event);
    return true;
}

void TranscriptScrollView::endTextLoan()
{
    if (m_textLoan.isNull())
        return;
    m_textLoan = {};
    m_textOwner = {};
    m_dragTarget = nullptr;
    if (TranscriptRowDelegate *rows = rowDelegate())
        rows->setLentText({});
    viewport()->update();
    m_pool->schedulePlace();
}

void TranscriptScrollView::forward(QMouseEvent *event)
{
    QWidget *target = m_dragTarget;
    if (!target)
        return;
    QMouseEvent moved(event->type(), target->mapFrom(viewport(), event->position()), event->scenePosition(),
                      event->globalPosition(), event->button(), event->buttons(), event->modifiers());
    QCoreApplication::sendEvent(target, &moved);
}

void TranscriptScrollView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && lendText(event)) {
        event->accept();
        return;
    }
    endTextLoan();
    QListView::mousePressEvent(event);
}

void TranscriptScrollView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragTarget && (event->buttons() & Qt::LeftButton)) {
        forward(event);
        event->accept();
        return;
    }
    if (event->buttons() == Qt::NoButton) {
        // Text that a press would lend a view to shows the text cursor.
        if (textAt(event->position().toPoint()))
            viewport()->setCursor(Qt::IBeamCursor);
        else
            viewport()->unsetCursor();
    }
    QListView::mouseMoveEvent(event);
}

void TranscriptScrollView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragTarget && event->button() == Qt::LeftButton) {
        forward(event);
        m_dragTarget = nullptr;
        event->accept();
        return;
    }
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

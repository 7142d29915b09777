#include "AppUI/Transcript/TranscriptScrollView.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Transcript/TranscriptFollow.h"

#include <QScrollBar>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace pellox {

TranscriptScrollView::TranscriptScrollView(AgentViewModel &model, bool &autoFollow, QDateTime &lastScrollTime,
                                           QWidget *parent)
    : QListView(parent), m_model(&model), m_autoFollow(autoFollow), m_lastScrollTime(lastScrollTime)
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
    // Rows are laid out in small batches so that a long transcript shows at
    // once and typing stays smooth while the rest is measured.
    setLayoutMode(QListView::Batched);
    setBatchSize(50);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setModel(model.transcript());
    connect(model.transcript(), &TranscriptModel::changed, this, &TranscriptScrollView::transcriptChanged);
    QTimer::singleShot(0, this, [this] { scrollToBottom(); });
}

void TranscriptScrollView::setLayoutEpoch(int epoch)
{
    if (epoch == m_layoutEpoch)
        return;
    m_layoutEpoch = epoch;
    ++m_layoutKicks;
    scheduleDelayedItemsLayout();
}

void TranscriptScrollView::doItemsLayout()
{
    ++m_layoutPasses;
    QListView::doItemsLayout();
}

void TranscriptScrollView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    if (m_programmaticScroll)
        return;
    const QScrollBar *bar = verticalScrollBar();
    const double bottom = bar->value() + viewport()->height();
    m_autoFollow = TranscriptFollow::nearBottom(bottom, bar->maximum() + viewport()->height());
}

void TranscriptScrollView::transcriptChanged()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!TranscriptFollow::shouldScroll(m_autoFollow, m_lastScrollTime, now))
        return;
    m_lastScrollTime = now;
    QTimer::singleShot(TranscriptFollow::scrollDelayMs, this, [this] {
        m_programmaticScroll = true;
        scrollToBottom();
        m_programmaticScroll = false;
    });
}

} // namespace pellox

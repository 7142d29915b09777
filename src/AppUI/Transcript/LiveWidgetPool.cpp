#include "AppUI/Transcript/LiveWidgetPool.h"

#include <QAbstractItemView>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace pellox {

LiveWidgetPool::LiveWidgetPool(QAbstractItemView &view, int capacity, int keyRole, NeedOf needOf, Make make)
    : QObject(&view), m_view(view), m_capacity(capacity), m_keyRole(keyRole), m_needOf(std::move(needOf)),
      m_make(std::move(make))
{
}

QWidget *LiveWidgetPool::lentTo(const QUuid &key) const
{
    const auto it = m_lent.constFind(key);
    return it == m_lent.cend() ? nullptr : it->widget.data();
}

void LiveWidgetPool::schedulePlace()
{
    if (std::exchange(m_scheduled, true))
        return;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        place();
    });
}

QWidget *LiveWidgetPool::borrow(const QUuid &key, const QString &kind, bool pastCapacity, const QSet<QUuid> &shown)
{
    // The row's own last widget first: it may still hold what the row shows
    // (a web view keeps its page), so coming back costs no new load. Else
    // the one given back longest ago whose row is not on screen too (that
    // row would take its own back in this pass), then any.
    const auto take = [&](const auto &fits) -> QWidget * {
        for (qsizetype i = 0; i < m_free.size(); ++i) {
            if (m_free.at(i).kind == kind && m_free.at(i).widget && fits(m_free.at(i)))
                return m_free.takeAt(i).widget;
        }
        return nullptr;
    };
    if (QWidget *own = take([&](const Spare &spare) { return spare.lastKey == key; }))
        return own;
    if (QWidget *unwanted = take([&](const Spare &spare) { return !shown.contains(spare.lastKey); }))
        return unwanted;
    if (QWidget *oldest = take([](const Spare &) { return true; }))
        return oldest;
    // A free widget of another kind makes room for one of this kind.
    if (m_all.size() >= m_capacity) {
        for (qsizetype i = 0; i < m_free.size(); ++i) {
            if (QWidget *spare = m_free.at(i).widget) {
                m_free.removeAt(i);
                m_all.removeAll(spare);
                delete spare;
                break;
            }
        }
    }
    if (m_all.size() >= m_capacity && !pastCapacity)
        return nullptr;
    QWidget *widget = m_make(kind, m_view.viewport());
    if (widget)
        m_all.append(widget);
    return widget;
}

void LiveWidgetPool::giveBack(const QUuid &key)
{
    const Loan loan = m_lent.take(key);
    if (!loan.widget)
        return;
    loan.widget->hide();
    if (m_all.size() > m_capacity) {
        // Made past the capacity for a crowded screen: not kept.
        m_all.removeAll(loan.widget);
        loan.widget->deleteLater();
        return;
    }
    if (onGiveBack)
        onGiveBack(*loan.widget);
    m_free.append({loan.kind, loan.widget, key});
}

void LiveWidgetPool::returnAll()
{
    const QList<QUuid> keys = m_lent.keys();
    for (const QUuid &key : keys)
        giveBack(key);
}

void LiveWidgetPool::place(bool lend)
{
    struct Wanted {
        QUuid key;
        Need need;
    };
    QList<Wanted> wanted;
    QAbstractItemModel *model = m_view.model();
    const QRect viewport = m_view.viewport()->rect();
    if (model) {
        const QModelIndex first = m_view.indexAt(QPoint(viewport.width() / 2, 0));
        for (int row = first.isValid() ? first.row() : 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            const QRect rowRect = m_view.visualRect(index);
            // A row of no height has nothing to lend to, and QListView gives
            // its rect unscrolled (an invalid rect is not mapped to the
            // viewport): read as lying below it, it would end the walk before
            // the rows on screen after it.
            if (rowRect.height() <= 0)
                continue;
            if (rowRect.top() > viewport.bottom())
                break;
            if (!rowRect.intersects(viewport))
                continue;
            std::optional<Need> need = m_needOf(index, rowRect);
            if (!need || !need->rect.intersects(viewport))
                continue;
            wanted.append({index.data(m_keyRole).toUuid(), std::move(*need)});
        }
    }
    // What left the viewport or wants another kind goes back before anything
    // is lent, so that the rows now in view can have it in this same pass.
    QSet<QUuid> keep;
    for (const Wanted &w : std::as_const(wanted)) {
        const auto it = m_lent.constFind(w.key);
        if (it != m_lent.cend() && it->widget && it->kind == w.need.kind)
            keep.insert(w.key);
    }
    const QList<QUuid> keys = m_lent.keys();
    for (const QUuid &key : keys) {
        if (!keep.contains(key))
            giveBack(key);
    }
    std::stable_partition(wanted.begin(), wanted.end(), [](const Wanted &w) { return w.need.essential; });
    QSet<QUuid> shown;
    for (const Wanted &w : std::as_const(wanted))
        shown.insert(w.key);
    for (Wanted &w : wanted) {
        auto it = m_lent.find(w.key);
        if (it == m_lent.end()) {
            if (!lend)
                continue;
            QWidget *widget = borrow(w.key, w.need.kind, false, shown);
            if (!widget && w.need.essential) {
                // A row that can paint itself makes room for one that cannot.
                for (auto other = m_lent.cbegin(); other != m_lent.cend(); ++other) {
                    if (!other->essential) {
                        giveBack(other.key());
                        break;
                    }
                }
                widget = borrow(w.key, w.need.kind, true, shown);
            }
            if (!widget)
                continue;
            it = m_lent.insert(w.key, Loan{widget, w.need.kind, w.need.stamp, w.need.essential});
            w.need.fill(*widget);
        } else if (it->stamp != w.need.stamp) {
            it->stamp = w.need.stamp;
            w.need.fill(*it->widget);
        }
        it->widget->setGeometry(w.need.rect);
        it->widget->show();
    }
    m_mostLent = std::max(m_mostLent, int(m_lent.size()));
    if (!lend)
        schedulePlace();
    Q_EMIT placed();
}

} // namespace pellox

#include "AppUI/Transcript/LiveWidgetPool.h"

#include <QAbstractItemView>
#include <QSet>
#include <QTimer>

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

QWidget *LiveWidgetPool::borrow(const QString &kind)
{
    for (qsizetype i = 0; i < m_free.size(); ++i) {
        if (m_free.at(i).first == kind && m_free.at(i).second) {
            QWidget *widget = m_free.takeAt(i).second;
            return widget;
        }
    }
    // A free widget of another kind makes room for one of this kind.
    if (m_all.size() >= m_capacity) {
        for (qsizetype i = 0; i < m_free.size(); ++i) {
            if (QWidget *spare = m_free.at(i).second) {
                m_free.removeAt(i);
                m_all.removeAll(spare);
                delete spare;
                break;
            }
        }
    }
    if (m_all.size() >= m_capacity)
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
    if (onGiveBack)
        onGiveBack(*loan.widget);
    m_free.append({loan.kind, loan.widget});
}

void LiveWidgetPool::returnAll()
{
    const QList<QUuid> keys = m_lent.keys();
    for (const QUuid &key : keys)
        giveBack(key);
}

void LiveWidgetPool::place(bool lend)
{
    QAbstractItemModel *model = m_view.model();
    QSet<QUuid> visible;
    if (model) {
        const QRect viewport = m_view.viewport()->rect();
        const QModelIndex first = m_view.indexAt(QPoint(viewport.width() / 2, 0));
        for (int row = first.isValid() ? first.row() : 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            const QRect rowRect = m_view.visualRect(index);
            if (rowRect.top() > viewport.bottom())
                break;
            if (!rowRect.intersects(viewport))
                continue;
            std::optional<Need> need = m_needOf(index, rowRect);
            if (!need || !need->rect.intersects(viewport))
                continue;
            const QUuid key = index.data(m_keyRole).toUuid();
            auto it = m_lent.find(key);
            if (it != m_lent.end() && (!it->widget || it->kind != need->kind)) {
                giveBack(key);
                it = m_lent.end();
            }
            if (it == m_lent.end()) {
                if (!lend)
                    continue;
                QWidget *widget = borrow(need->kind);
                if (!widget)
                    continue;
                it = m_lent.insert(key, Loan{widget, need->kind, need->stamp});
                need->fill(*widget);
            } else if (it->stamp != need->stamp) {
                it->stamp = need->stamp;
                need->fill(*it->widget);
            }
            visible.insert(key);
            it->widget->setGeometry(need->rect);
            it->widget->show();
        }
    }
    const QList<QUuid> keys = m_lent.keys();
    for (const QUuid &key : keys) {
        if (!visible.contains(key))
            giveBack(key);
    }
    m_mostLent = std::max(m_mostLent, int(m_lent.size()));
    if (!lend)
        schedulePlace();
    Q_EMIT placed();
}

} // namespace pellox

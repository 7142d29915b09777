#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractItemView;
class QModelIndex;

namespace pellox {

// A bounded pool of live widgets (web views, diff views) for a list whose
// rows are painted: a visible row that needs one borrows it, placed over the
// row's frame, and gives it back when it leaves the viewport. Rows never own
// a widget; with the pool exhausted a row keeps its painted stand-in. A row
// with no stand-in worth reading (rich outputs) is served first, and past the
// capacity while more such rows are on screen than the pool holds. The list
// calls place() after every layout or scroll.
class LiveWidgetPool : public QObject
{
    Q_OBJECT
public:
    // What a row needs: a widget of `kind` over `rect` (viewport
    // coordinates), filled by `fill` when lent and whenever `stamp` changes.
    // `fill` runs within the place() that asked for the need, so it may refer
    // to the row's data as it is then instead of copying it.
    struct Need {
        QString kind;
        QRect rect;
        size_t stamp = 0;
        std::function<void(QWidget &)> fill;
        // The row paints only an empty frame without the widget: it goes
        // before rows whose painted stand-in shows their content.
        bool essential = false;
    };
    using NeedOf = std::function<std::optional<Need>(const QModelIndex &index, const QRect &rowRect)>;
    using Make = std::function<QWidget *(const QString &kind, QWidget *parent)>;

    // Rows are told apart by the QUuid of `keyRole`.
    LiveWidgetPool(QAbstractItemView &view, int capacity, int keyRole, NeedOf needOf, Make make);

    // Lends to the visible rows that need a widget and takes back the rest.
    // Without `lend`, only moves the widgets already lent and takes back
    // those out of view: safe inside a scroll or a paint, where making a
    // widget (the first web view starts the web engine) is not.
    void place(bool lend = true);
    // place() on the next event-loop turn, once however often asked.
    void schedulePlace();

    int capacity() const { return m_capacity; }
    // Widgets kept (more than the capacity only while more essential rows
    // are on screen than it holds).
    int created() const { return int(m_all.size()); }
    int lent() const { return int(m_lent.size()); }
    // The widget lent to the row of `key`, if any.
    QWidget *lentTo(const QUuid &key) const;
    // The most widgets ever lent at once.
    int mostLent() const { return m_mostLent; }
    // Takes back every widget lent (the list is hidden).
    void returnAll();

    // Called on each widget as it comes back, e.g. to empty a web view's
    // page so that its frames leave the renderer until it is lent again.
    std::function<void(QWidget &)> onGiveBack;

Q_SIGNALS:
    void placed();

private:
    struct Loan {
        QPointer<QWidget> widget;
        QString kind;
        size_t stamp = 0;
        bool essential = false;
    };
    QWidget *borrow(const QUuid &key, const QString &kind, bool pastCapacity, const QSet<QUuid> &shown);
    void giveBack(const QUuid &key);

    QAbstractItemView &m_view;
    int m_capacity;
    int m_keyRole;
    NeedOf m_needOf;
    Make m_make;
    QHash<QUuid, Loan> m_lent;
    // Given back, the oldest first, each with the row it was last lent to.
    struct Spare {
        QString kind;
        QPointer<QWidget> widget;
        QUuid lastKey;
    };
    QList<Spare> m_free;
    QList<QPointer<QWidget>> m_all;
    int m_mostLent = 0;
    bool m_scheduled = false;
};

} // namespace pellox

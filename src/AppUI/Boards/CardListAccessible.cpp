/*
 * Gives assistive tools a tree for a list that paints its cards rather than making widgets of
 * them: the list, one item for each row, and one button under each item. Interfaces are made when
 * first asked for, registered with QAccessible's cache and remembered by id, and each level
 * deletes the ids it registered. Rows and toggles hold a row number, not a card, and read the
 * model afresh on every question, so each checks that its row still exists before it answers. An
 * action looks up the card's id and emits the list's own signal, the same one a mouse click emits.
 */
#include "AppUI/Boards/CardListAccessible.h"

#include "AppModel/Boards/BoardCanvasTexts.h"
#include "AppModel/Boards/ColumnCardsModel.h"
#include "AppUI/Boards/CardChip.h"
#include "AppUI/Boards/ColumnView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace pellox {

namespace {

// Null for a missing list, for a list without a model and for a model of another type, so callers
// need only one check.
const ColumnCardsModel *cardsOf(const CardListView *list)
{
    return list ? qobject_cast<const ColumnCardsModel *>(list->model()) : nullptr;
}

// The range check everything here rests on: with 3 cards, rows 0 to 2 pass, while -1 and 3 fail.
// An interface kept from a longer list fails it instead of reading past the cards.
bool hasRow(const CardListView *list, int row)
{
    const ColumnCardsModel *cards = cardsOf(list);
    return cards && row >= 0 && row < cards->rowCount();
}

// `rect` of the list's viewport on the screen.
QRect onScreen(const CardListView *list, const QRect &rect)
{
    return QRect(list->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

// A card's completion toggle, the one child of its row.
class CardToggleAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    CardToggleAccessible(CardListView *list, int row, QAccessibleInterface *parent)
        : m_list(list), m_row(row), m_parent(parent)
    {
    }

    bool isValid() const override { return hasRow(m_list, m_row); }
    // The toggle is painted, so there is no QObject behind it; the window has to come from the
    // parent instead.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_parent->window(); }
    QAccessibleInterface *parent() const override { return m_parent; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        if ((kind != QAccessible::Name && kind != QAccessible::Help) || !isValid())
            return {};
        return CardChipTexts::make(cardsOf(m_list)->cardAt(m_row), false).toggleHelp;
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect chip = m_list->visualRect(m_list->model()->index(m_row, 0));
        // The chip's toggle area has fractional edges; toAlignedRect rounds outwards, so the whole
        // numbers still cover all of it.
        return onScreen(m_list, CardChip::toggleRect(chip).toAlignedRect());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid() || !m_list->isVisible())
            state.invisible = true;
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The result travels as a void pointer, and with two base classes the action part has its
        // own address. The static_cast picks that address; returning a bare `this` would give the
        // wrong one.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name != pressAction() || !isValid())
            return;
        // A copy: the toggle replaces the model's cards, the id's home among them.
        const QUuid id = cardsOf(m_list)->cardAt(m_row).id;
        Q_EMIT m_list->toggleRequested(id);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Turns null when the list is destroyed, which makes isValid() false and keeps the other
    // methods from touching it.
    QPointer<CardListView> m_list;
    int m_row;
    // Not owned. The row deletes its toggle in its own destructor, so this pointer holds for as
    // long as the toggle lives.
    QAccessibleInterface *m_parent;
};

// One card of the list: an item named by its title, pressed to open it.
class CardRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    CardRowAccessible(CardListView *list, int row, QAccessibleInterface *parent)
        : m_list(list), m_row(row), m_parent(parent)
    {
    }
    ~CardRowAccessible() override
    {
        if (m_toggleId)
            QAccessible::deleteAccessibleInterface(m_toggleId);
    }

    bool isValid() const override { return hasRow(m_list, m_row); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_parent->window(); }
    QAccessibleInterface *parent() const override { return m_parent; }
    int childCount() const override { return isValid() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        if (index != 0 || !isValid())
            return nullptr;
        // Made on the first request and reused after that, so a tool that asks twice gets the same
        // object.
        if (!m_toggleId) {
            auto *toggle = new CardToggleAccessible(m_list, m_row, const_cast<CardRowAccessible *>(this));
            // The cache owns it from here; this row deletes it with itself.
            m_toggleId = QAccessible::registerAccessibleInterface(toggle);
        }
        return QAccessible::accessibleInterface(m_toggleId);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Compares with the toggle already registered and never makes one: before child() has run,
        // no pointer can be ours.
        return m_toggleId && child == QAccessible::accessibleInterface(m_toggleId) ? 0 : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAccessibleInterface *toggle = child(0);
        return toggle && toggle->rect().contains(x, y) ? toggle : nullptr;
    }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        // The description says where the card stands ("<column>, <n> of <m>").
        if (kind == QAccessible::Description)
            return m_list->model()->index(m_row, 0).data(Qt::AccessibleDescriptionRole).toString();
        if (kind != QAccessible::Name)
            return {};
        return m_list->model()->index(m_row, 0).data(Qt::AccessibleTextRole).toString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        return isValid() ? onScreen(m_list, m_list->visualRect(m_list->model()->index(m_row, 0))) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid() || !m_list->isVisible()) {
            state.invisible = true;
            return state;
        }
        state.focusable = true;
        // Keyboard focus stays on the list widget; the row that counts as focused is the one at
        // the list's current index.
        state.focused = m_list->hasFocus() && m_list->currentIndex().row() == m_row;
        const QRect shown = m_list->visualRect(m_list->model()->index(m_row, 0));
        // Scrolled out of view is reported as offscreen, not invisible: in a viewport 400 high, a
        // chip from 420 to 480 is still in the list and can be scrolled to.
        state.offscreen = !m_list->viewport()->rect().intersects(shown);
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name != pressAction() || !isValid())
            return;
        const QUuid id = cardsOf(m_list)->cardAt(m_row).id;
        Q_EMIT m_list->openRequested(id);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<CardListView> m_list;
    int m_row;
    QAccessibleInterface *m_parent;
    // 0 means no toggle has been registered yet. Mutable because the const child() fills it in.
    mutable QAccessible::Id m_toggleId = 0;
};

// The list: its children are the cards' rows, by row, as the list's own focus
// events name them.
class CardListViewAccessible : public QAccessibleWidget
{
public:
    explicit CardListViewAccessible(CardListView *list) : QAccessibleWidget(list, QAccessible::List) {}
    ~CardListViewAccessible() override
    {
        // Deleting a row's interface also deletes its toggle, through the row's destructor.
        for (const QAccessible::Id id : std::as_const(m_rowIds))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override
    {
        const ColumnCardsModel *cards = cardsOf(list());
        return cards ? cards->rowCount() : 0;
    }
    QAccessibleInterface *child(int index) const override
    {
        // Comes before the lookup below, since operator[] on the hash would add an entry for a row
        // that does not exist.
        if (!hasRow(list(), index))
            return nullptr;
        QAccessible::Id &id = m_rowIds[index];
        if (!id)
            id = QAccessible::registerAccessibleInterface(
                new CardRowAccessible(list(), index, const_cast<CardListViewAccessible *>(this)));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Only rows handed out before can match. One whose row has since gone, say row 4 of a list
        // now 3 long, is still in the hash but answers -1.
        for (auto it = m_rowIds.cbegin(); it != m_rowIds.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return hasRow(list(), it.key()) ? it.key() : -1;
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        // A point in a gap between chips or below the last one has no index, so it belongs to no
        // child.
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        if (!list()->hasFocus())
            return nullptr;
        const QModelIndex current = list()->currentIndex();
        return current.isValid() ? child(current.row()) : nullptr;
    }

private:
    CardListView *list() const { return static_cast<CardListView *>(widget()); }

    // Keyed by row, not by card: after a reorder the interface of row 2 speaks for whichever card
    // stands there now. Entries stay when the list shrinks and serve again if it grows back.
    mutable QHash<int, QAccessible::Id> m_rowIds;
};

// Returning null tells Qt that this factory does not know the class, and Qt goes on to look
// elsewhere.
QAccessibleInterface *cardListInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String(CardListView::staticMetaObject.className()) && object->isWidgetType())
        return new CardListViewAccessible(static_cast<CardListView *>(object));
    return nullptr;
}

} // namespace

void installCardListAccessibility()
{
    // A static local is initialised once, so the factory goes in on the first call, and every
    // later list that calls this does nothing.
    static const bool installed = [] {
        QAccessible::installFactory(&cardListInterface);
        return true;
    }();
    (void)installed;
}

} // namespace pellox

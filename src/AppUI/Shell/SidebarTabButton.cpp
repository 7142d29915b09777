/*
 * Makes sidebar tabs known to assistive tools through Qt's accessibility factories. The
 * SidebarTabButton constructor calls installAccessibility, after which sidebarTabInterface answers
 * Qt's query for a tab with a SidebarTabAccessible. That interface reads the tab live and creates
 * the interface of the "plus" on first request, keeping just its id. Presses travel back the other
 * way, into click() or pressPlus(), and setState calls announceChecked once the new active value
 * is stored.
 */
#include "AppUI/Shell/SidebarTabButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

namespace pellox {

namespace {

// The "plus" painted at a tab's trailing end, as a button of its own.
class SidebarTabPlusAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    SidebarTabPlusAccessible(SidebarTabButton *tab, QAccessibleInterface *parent) : m_tab(tab), m_parent(parent) {}

    // Turns false once the tab is destroyed, which clears the QPointer, or once its "plus" is
    // switched off.
    bool isValid() const override { return m_tab && m_tab->hasPlus(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_parent->window(); }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return m_parent; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text kind) const override
    {
        // Asks for the help text at the centre of the "plus", so the spoken name and the tooltip
        // stay one string. In a 100 by 30 tab plusRect is (76, 5, 20, 20) and the point asked is
        // (85, 14).
        return kind == QAccessible::Name && m_tab ? m_tab->toolTipAt(m_tab->plusRect().center()) : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        // Accessible rectangles are in screen coordinates, so the corner is mapped; the size
        // carries over as it is.
        return m_tab ? QRect(m_tab->mapToGlobal(m_tab->plusRect().topLeft()), m_tab->plusRect().size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!m_tab || !m_tab->isVisible())
            state.invisible = true;
        if (m_tab && !m_tab->isEnabled())
            state.disabled = true;
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && m_tab)
            m_tab->pressPlus();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<SidebarTabButton> m_tab;
    // Not owned: this is the tab's interface, whose destructor deletes this one.
    QAccessibleInterface *m_parent;
};

// A tab of the sidebar as assistive tools see it: a page tab, checkable,
// checked while its page shows, pressed to show it; its "plus", when it has
// one, is its one child.
class SidebarTabAccessible : public QAccessibleWidget
{
public:
    explicit SidebarTabAccessible(SidebarTabButton *tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}
    ~SidebarTabAccessible() override
    {
        // An id of 0 means child() never registered a "plus", so there is nothing to delete.
        if (m_plusId)
            QAccessible::deleteAccessibleInterface(m_plusId);
    }

    int childCount() const override { return tab()->hasPlus() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        // A "plus" switched off later stays registered but is no longer handed out, in step with
        // childCount().
        if (index != 0 || !tab()->hasPlus())
            return nullptr;
        if (!m_plusId) {
            auto *plus = new SidebarTabPlusAccessible(tab(), const_cast<SidebarTabAccessible *>(this));
            // The cache owns it from here; this tab's interface deletes it with itself.
            m_plusId = QAccessible::registerAccessibleInterface(plus);
        }
        return QAccessible::accessibleInterface(m_plusId);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Without the id check a null child would equal the null interface found for id 0 and be
        // reported as index 0.
        return m_plusId && child == QAccessible::accessibleInterface(m_plusId) ? 0 : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAccessibleInterface *plus = child(0);
        return plus && plus->rect().contains(x, y) ? plus : nullptr;
    }

    QString text(QAccessible::Text kind) const override
    {
        // A name or description set on the widget wins; the title and tooltip only fill in for
        // empty ones.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return tab()->text();
        if (kind == QAccessible::Description && widget()->accessibleDescription().isEmpty())
            return tab()->toolTip();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = tab()->isActive();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            tab()->click();
    }

private:
    SidebarTabButton *tab() const { return static_cast<SidebarTabButton *>(widget()); }

    // Mutable because the const child() fills it in on first use.
    mutable QAccessible::Id m_plusId = 0;
};

QAccessibleInterface *sidebarTabInterface(const QString &className, QObject *object)
{
    // The static_cast below relies on this name check. The name comes from the meta-object, so it
    // includes the namespace just as Qt passes it.
    if (className == QLatin1String(SidebarTabButton::staticMetaObject.className()) && object->isWidgetType())
        return new SidebarTabAccessible(static_cast<SidebarTabButton *>(object));
    return nullptr;
}

} // namespace

void SidebarTabButton::installAccessibility()
{
    // The static's initializer runs once per process, so further tabs do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(&sidebarTabInterface);
        return true;
    }();
    (void)installed;
}

void SidebarTabButton::announceChecked()
{
    QAccessible::State changed;
    // Marks which flag changed, not its new value: a tab going inactive also sends true here, and
    // the tool then reads false from state().
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace pellox

#include "AppUI/Shell/SidebarTabButton.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace pellox {

namespace {

// A tab of the sidebar as assistive tools see it: a page tab, checkable,
// checked while its page shows, pressed to show it.
class SidebarTabAccessible : public QAccessibleWidget
{
public:
    explicit SidebarTabAccessible(SidebarTabButton *tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}

    QString text(QAccessible::Text kind) const override
    {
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
};

QAccessibleInterface *sidebarTabInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String(SidebarTabButton::staticMetaObject.className()) && object->isWidgetType())
        return new SidebarTabAccessible(static_cast<SidebarTabButton *>(object));
    return nullptr;
}

} // namespace

void SidebarTabButton::installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&sidebarTabInterface);
        return true;
    }();
    (void)installed;
}

void SidebarTabButton::announceChecked()
{
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace pellox

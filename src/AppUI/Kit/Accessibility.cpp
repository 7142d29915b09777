#include "AppUI/Kit/Accessibility.h"

#include "AppUI/Kit/Painters.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>

namespace pellox::Kit {

namespace {

class ControlDefaults : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            // Painted buttons watched their focus from their constructor; this leaves them as they are.
            if (qobject_cast<QAbstractButton *>(widget))
                showsKeyboardFocusRing(widget, 5);
        }
        return false;
    }
};

} // namespace

void installAccessibility()
{
    static ControlDefaults *defaults = nullptr;
    if (defaults || !qApp)
        return;
    defaults = new ControlDefaults(qApp);
    qApp->installEventFilter(defaults);
}

} // namespace pellox::Kit

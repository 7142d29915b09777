#include "AppUI/Kit/Accessibility.h"

#include "AppUI/Kit/Painters.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVariant>

namespace pellox::Kit {

namespace {

// The name this file gave, which it may replace while the control still
// has it (a name set in code since wins).
constexpr const char *givenNameProperty = "pelloxGivenAccessibleName";

bool hasGivenName(const QWidget *widget)
{
    const QVariant given = widget->property(givenNameProperty);
    return given.isValid() && given.toString() == widget->accessibleName();
}

void nameFromHelp(QWidget *widget)
{
    auto *button = qobject_cast<QAbstractButton *>(widget);
    auto *line = button ? nullptr : qobject_cast<QLineEdit *>(widget);
    auto *text = button || line ? nullptr : qobject_cast<QPlainTextEdit *>(widget);
    // No other kind of widget is ever given a name here. Asked first, since
    // reading the property walks every property of the widget's classes, and
    // every widget of a new window is polished.
    if (!button && !line && !text)
        return;
    const bool given = hasGivenName(widget);
    if (!given && !widget->accessibleName().isEmpty())
        return;
    QString name;
    if (button) {
        if (button->text().isEmpty())
            name = button->toolTip().section(u'\n', 0, 0).trimmed();
    } else if (line) {
        name = line->placeholderText();
    } else {
        name = text->placeholderText();
    }
    if (name.isEmpty() && !given)
        return;
    widget->setProperty(givenNameProperty, name);
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

class ControlDefaults : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A button given its help text as a name may get a text later (its
        // repaint tells), which then names it.
        if (event->type() == QEvent::Paint && qobject_cast<QAbstractButton *>(watched)
            && hasGivenName(static_cast<QWidget *>(watched))) {
            nameFromHelp(static_cast<QWidget *>(watched));
            return false;
        }
        if ((event->type() == QEvent::Polish || event->type() == QEvent::ToolTipChange) && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            nameFromHelp(widget);
            // Painted buttons watched their focus from their constructor; this leaves them as they are.
            if (event->type() == QEvent::Polish && qobject_cast<QAbstractButton *>(widget))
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

#include "AppUI/Kit/Accessibility.h"

#include "AppUI/Kit/ComboBoxAccessible.h"
#include "AppUI/Kit/FocusAfterAction.h"
#include "AppUI/Kit/Painters.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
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

// Whether `widget` is a text field a person types in: an editable line or
// text edit of its own, not the line inside a spin box or a combo box.
bool isTextField(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget)) {
        const QWidget *parent = line->parentWidget();
        return !line->isReadOnly() && !qobject_cast<const QAbstractSpinBox *>(parent)
               && !qobject_cast<const QComboBox *>(parent);
    }
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (const auto *rich = qobject_cast<const QTextEdit *>(widget))
        return !rich->isReadOnly();
    return false;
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
            // Text fields too, round themselves unless their view gave them a box.
            else if (event->type() == QEvent::Polish && isTextField(widget))
                showsKeyboardFocusRingAround(widget, widget, 4);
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
    installComboBoxNames();
    installInputTracking();
}

} // namespace pellox::Kit

#include "AppUI/Kit/Accessibility.h"

#include "AppUI/Kit/ComboBoxAccessible.h"
#include "AppUI/Kit/FocusAfterAction.h"
#include "AppUI/Kit/Painters.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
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

// Whether `widget` is a text field of several lines a person types in.
bool isMultiLineField(const QWidget *widget)
{
    return isTextField(widget) && !qobject_cast<const QLineEdit *>(widget);
}

bool isPlainReturn(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
           && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The push or tool button that has the focus and takes this Return: Qt
// presses only a dialog's auto-default push buttons on Return, and a
// window's shortcut for Return would take it first.
QAbstractButton *returnTarget(QObject *watched, const QKeyEvent *key)
{
    if (!isPlainReturn(key) || !watched->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(watched);
    if (!widget->hasFocus() || !(qobject_cast<QPushButton *>(widget) || qobject_cast<QToolButton *>(widget)))
        return nullptr;
    return static_cast<QAbstractButton *>(widget);
}

// What Space does to `button`: a button that only holds a menu opens it.
void press(QAbstractButton *button)
{
    if (auto *tool = qobject_cast<QToolButton *>(button);
        tool && tool->menu() && tool->popupMode() != QToolButton::MenuButtonPopup) {
        tool->showMenu();
        return;
    }
    if (auto *push = qobject_cast<QPushButton *>(button); push && push->menu()) {
        push->showMenu();
        return;
    }
    button->click();
}

// Ctrl+Tab and Ctrl+Shift+Tab leave a text field of several lines, which
// may take Tab itself: they go on as the window's Tab would from the field.
bool leavesField(QObject *watched, const QKeyEvent *key)
{
    if (!watched->isWidgetType() || !(key->modifiers() & Qt::ControlModifier)
        || (key->modifiers() & (Qt::AltModifier | Qt::MetaModifier)))
        return false;
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
        return false;
    auto *field = static_cast<QWidget *>(watched);
    if (!field->hasFocus() || !isMultiLineField(field))
        return false;
    const bool backwards = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
    // Sent to the field's parent, so that the containers on the way (a view
    // that walks its own stops) see it as their Tab, from the field.
    QWidget *from = field->parentWidget() ? field->parentWidget() : field->window();
    QKeyEvent tab(QEvent::KeyPress, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                  backwards ? Qt::ShiftModifier : Qt::NoModifier);
    QCoreApplication::sendEvent(from, &tab);
    return true;
}

class ControlDefaults : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (QAbstractButton *button = returnTarget(watched, key)) {
                // Claimed before any shortcut, then pressed as Space would.
                if (event->type() == QEvent::ShortcutOverride) {
                    event->accept();
                    return true;
                }
                if (!key->isAutoRepeat() && button->isEnabled())
                    press(button);
                return true;
            }
            return event->type() == QEvent::KeyPress && leavesField(watched, key);
        }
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
            // Combo boxes as buttons: the style's own frame of their focus is a pixel.
            if (event->type() == QEvent::Polish
                && (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget)))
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

void returnKeyboardAfter(QDialog &picker)
{
    QWidget *owner = picker.parentWidget() ? picker.parentWidget()->window() : nullptr;
    if (!owner)
        return;
    const QPointer<QWidget> window = owner;
    const QPointer<QWidget> control = owner->focusWidget();
    QObject::connect(&picker, &QDialog::finished, owner, [window, control] {
        // After the picker has gone from the screen; the window itself may be done by then.
        QTimer::singleShot(0, window, [window, control] {
            if (!window || !window->isVisible())
                return;
            window->activateWindow();
            // As it was before the picker: ringed when the keyboard had brought it there.
            if (control && control->window() == window && control->isVisible())
                control->setFocus(Qt::ActiveWindowFocusReason);
        });
    });
}

} // namespace pellox::Kit

/*
 * Answers assistive tools' questions about a combo box through an accessibility interface made on
 * demand. The installed factory builds one when Qt asks for a QComboBox and returns null for other
 * class names. The interface keeps no copy of the box's state: name, value, popup state and
 * children are read from the live widget at each query, so nothing has to be kept in step.
 */
#include "AppUI/Kit/ComboBoxAccessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace pellox::Kit {

namespace {

class ComboBoxInterface : public QAccessibleWidget
{
public:
    explicit ComboBoxInterface(QComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QComboBox *box() const { return static_cast<QComboBox *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: {
            if (!box()->accessibleName().isEmpty())
                return box()->accessibleName();
            if (const QString label = labelText(); !label.isEmpty())
                return label;
            // With neither a set name nor a label, name and value are the same: a box showing
            // "Small" is called "Small".
            return value();
        }
        case QAccessible::Value:
            return value();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = box()->view() && box()->view()->isVisible();
        state.editable = box()->isEditable();
        return state;
    }

    // The list it pops up (and the field of an editable one).
    int childCount() const override { return box()->isEditable() ? 2 : 1; }
    // Index 0 is the popup list and index 1 the line edit. indexOfChild must keep the same
    // numbering, since tools go from a child to its index and back.
    QAccessibleInterface *child(int index) const override
    {
        if (index == 0 && box()->view())
            return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->isEditable())
            return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        if (child->object() == box()->view())
            return 0;
        if (box()->isEditable() && child->object() == box()->lineEdit())
            return 1;
        return -1;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        // Both actions toggle the popup, so a tool can close the list with the action that opened
        // it.
        if (action == showMenuAction() || action == pressAction()) {
            if (box()->view() && box()->view()->isVisible())
                box()->hidePopup();
            else
                box()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QString value() const { return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText(); }

    // The text of the label whose buddy the box is, without its mnemonic or colon.
    QString labelText() const
    {
        // The whole window is searched, as a label need not share the box's parent. The first
        // label with this buddy decides.
        const QWidget *top = box()->window();
        for (const QLabel *label : top->findChildren<QLabel *>()) {
            if (label->buddy() != box())
                continue;
            // Trimmed before the colon is looked for, so that "&Size: " becomes "Size:" and then
            // "Size".
            QString text = label->text();
            text.remove(u'&');
            text = text.trimmed();
            if (text.endsWith(u':'))
                text.chop(1);
            return text;
        }
        return {};
    }
};

// Qt tries the object's own class name and then those of its base classes, so a subclass of
// QComboBox can be served here too.
QAccessibleInterface *comboBoxInterface(const QString &className, QObject *object)
{
    if (className == u"QComboBox" && object && object->isWidgetType())
        return new ComboBoxInterface(static_cast<QComboBox *>(object));
    return nullptr;
}

} // namespace

void installComboBoxNames()
{
    QAccessible::installFactory(&comboBoxInterface);
}

} // namespace pellox::Kit

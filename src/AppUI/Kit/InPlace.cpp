/*
 * Two widget trees are walked in step, pairing children by their position in the parent's child
 * list. One pass compares the trees; the other copies appearance from one to the other and relies
 * on that comparison having succeeded, since it casts source widgets unchecked.
 */
#include "AppUI/Kit/InPlace.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>

namespace pellox::Kit {

namespace {

QList<QWidget *> children(const QWidget &widget)
{
    // Direct children only, since both walks recurse: a deeper search would visit grandchildren
    // twice.
    return widget.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
}

} // namespace

bool sameShape(const QWidget &a, const QWidget &b)
{
    if (a.metaObject() != b.metaObject() || a.objectName() != b.objectName())
        return false;
    const QList<QWidget *> first = children(a);
    const QList<QWidget *> second = children(b);
    if (first.size() != second.size())
        return false;
    for (qsizetype i = 0; i < first.size(); ++i)
        if (!sameShape(*first[i], *second[i]))
            return false;
    return true;
}

void takeLook(QWidget &to, const QWidget &from, const std::function<bool(QWidget &, const QWidget &)> &special)
{
    // A true result skips only the label and button copying; the steps below and the children
    // still follow.
    if (special && special(to, from)) {
    } else if (auto *text = qobject_cast<QLabel *>(&to)) {
        // Set only when it changed: a new text drops the label's selection.
        const auto &source = static_cast<const QLabel &>(from);
        if (const QPixmap picture = source.pixmap(); !picture.isNull())
            text->setPixmap(picture);
        else if (text->text() != source.text())
            text->setText(source.text());
        if (text->textInteractionFlags() != source.textInteractionFlags())
            text->setTextInteractionFlags(source.textInteractionFlags());
    } else if (auto *button = qobject_cast<QAbstractButton *>(&to)) {
        const auto &source = static_cast<const QAbstractButton &>(from);
        if (button->text() != source.text())
            button->setText(source.text());
        button->setIcon(source.icon());
    }
    if (to.toolTip() != from.toolTip())
        to.setToolTip(from.toolTip());
    // Only a palette set on the source itself is copied; an inherited one would become fixed on
    // the target.
    if (from.testAttribute(Qt::WA_SetPalette) && to.palette() != from.palette())
        to.setPalette(from.palette());
    if (to.styleSheet() != from.styleSheet())
        to.setStyleSheet(from.styleSheet());
    // The widget's own disabling, not isEnabled(): a button merely inside a disabled panel stays
    // enabled itself and revives with the panel.
    to.setEnabled(!from.testAttribute(Qt::WA_ForceDisabled));
    const QList<QWidget *> targets = children(to);
    const QList<QWidget *> sources = children(from);
    for (qsizetype i = 0; i < targets.size() && i < sources.size(); ++i)
        takeLook(*targets[i], *sources[i], special);
}

} // namespace pellox::Kit

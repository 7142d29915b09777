#include "AppUI/Kit/ReadingOrder.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>

namespace pellox::Kit {

namespace {

bool takesTab(const QWidget &widget)
{
    return (widget.focusPolicy() & Qt::TabFocus) && widget.isEnabled() && !widget.focusProxy();
}

// The shown children of `parent`, in lines top to bottom, each line left to right.
QList<QWidget *> childrenInLines(const QWidget &parent)
{
    QList<QWidget *> shown;
    for (QObject *object : parent.children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (child && !child->isWindow() && child->isVisibleTo(&parent) && !child->isHidden())
            shown.append(child);
    }
    std::stable_sort(shown.begin(), shown.end(), [](const QWidget *a, const QWidget *b) { return a->y() < b->y(); });
    QList<QWidget *> ordered;
    for (qsizetype start = 0; start < shown.size();) {
        // A child whose top lies above the middle of the line's first one is on that line.
        const QRect first = shown.at(start)->geometry();
        qsizetype end = start + 1;
        while (end < shown.size() && shown.at(end)->y() < first.center().y())
            ++end;
        QList<QWidget *> line = shown.mid(start, end - start);
        std::stable_sort(line.begin(), line.end(), [](const QWidget *a, const QWidget *b) { return a->x() < b->x(); });
        ordered.append(line);
        start = end;
    }
    return ordered;
}

void collect(const QWidget &parent, QList<QWidget *> &stops)
{
    for (QWidget *child : childrenInLines(parent)) {
        if (takesTab(*child))
            stops.append(child);
        // A scroll area's content holds stops of its own; other controls' parts are theirs.
        if (!takesTab(*child) || qobject_cast<QAbstractScrollArea *>(child))
            collect(*child, stops);
    }
}

} // namespace

QList<QWidget *> readingOrder(QWidget &window)
{
    QList<QWidget *> stops;
    collect(window, stops);
    return stops;
}

bool focusInReadingOrder(QWidget &window, bool next)
{
    const QList<QWidget *> stops = readingOrder(window);
    if (stops.isEmpty())
        return false;
    // The stop that holds the focus: the focused widget or its nearest stop ancestor.
    qsizetype at = -1;
    for (const QWidget *focused = QApplication::focusWidget(); focused && at < 0 && focused != &window;
         focused = focused->parentWidget())
        at = stops.indexOf(const_cast<QWidget *>(focused));
    const qsizetype count = stops.size();
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    stops.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

namespace {

// A widget that Tab can land on, whether or not it may now.
bool takesTabFocus(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->isWindow();
}

} // namespace

QWidget *placeInTabOrder(QWidget *block, QWidget *after)
{
    if (!block || !after)
        return after;
    QList<QWidget *> stops{block};
    stops += block->findChildren<QWidget *>();
    for (QWidget *stop : std::as_const(stops)) {
        if (!takesTabFocus(stop))
            continue;
        QWidget::setTabOrder(after, stop);
        after = stop;
    }
    return after;
}

QWidget *tabStopBefore(QWidget *widget)
{
    for (QWidget *at = widget->previousInFocusChain(); at && at != widget; at = at->previousInFocusChain()) {
        if (at->isWindow())
            return nullptr;
        if (takesTabFocus(at) && !widget->isAncestorOf(at))
            return at;
    }
    return nullptr;
}

void keepsFocusInSight(QScrollArea *area, int xMargin, int yMargin)
{
    QObject::connect(qApp, &QApplication::focusChanged, area, [area, xMargin, yMargin](QWidget *, QWidget *now) {
        if (now && area->widget() && area->widget()->isAncestorOf(now)
            && QGuiApplication::mouseButtons() == Qt::NoButton)
            area->ensureWidgetVisible(now, xMargin, yMargin);
    });
}

} // namespace pellox::Kit

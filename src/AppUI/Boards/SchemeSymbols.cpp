/*
 * Remembers which symbol and colour role each widget shows, so that refresh can redraw them all
 * from the owner's palette; the `scheme` passed to a set call serves that one drawing and is not
 * kept.
 */
#include "AppUI/Boards/SchemeSymbols.h"

#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Theme.h"

#include <QAbstractButton>
#include <QLabel>

namespace pellox {

void SchemeSymbols::set(QAbstractButton *button, const QString &symbol, ColorRole role, const QWidget *scheme)
{
    // A button set again, say with another symbol for its toggled state, has its entry replaced,
    // so refresh draws the latest symbol.
    for (Entry &entry : m_entries) {
        if (entry.widget == button) {
            entry.symbol = symbol;
            entry.role = role;
            apply(entry, scheme ? scheme : button);
            return;
        }
    }
    m_entries.append({button, symbol, role});
    apply(m_entries.last(), scheme ? scheme : button);
}

void SchemeSymbols::set(QLabel *label, const QString &symbol, ColorRole role, int size)
{
    m_entries.append({label, symbol, role, size});
    apply(m_entries.last(), label);
}

void SchemeSymbols::refresh(const QWidget *owner)
{
    for (const Entry &entry : std::as_const(m_entries))
        apply(entry, owner);
}

void SchemeSymbols::apply(const Entry &entry, const QWidget *scheme) const
{
    // The pointer clears itself when the widget is destroyed; its entry stays in the list and is
    // skipped.
    if (!entry.widget)
        return;
    const QColor color = Kit::color(entry.role, scheme);
    if (auto *button = qobject_cast<QAbstractButton *>(entry.widget.data()))
        button->setIcon(Kit::symbolIcon(entry.symbol, color));
    else if (auto *label = qobject_cast<QLabel *>(entry.widget.data()))
        label->setPixmap(Kit::icon(entry.symbol, color, entry.size, label->devicePixelRatioF()));
}

} // namespace pellox

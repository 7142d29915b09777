#pragma once

#include "AppModel/Shell/ColorRole.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace pellox {

// The symbols of a view's buttons and labels in role colours, drawn again
// in the new scheme's colours when the view's palette changes.
class SchemeSymbols
{
public:
    // `scheme`: the widget whose palette gives the scheme; none, the button.
    void set(QAbstractButton *button, const QString &symbol, ColorRole role, const QWidget *scheme = nullptr);
    void set(QLabel *label, const QString &symbol, ColorRole role, int size);
    // Call from the view's PaletteChange, with the view: it has its new
    // palette before its children get theirs.
    void refresh(const QWidget *owner);

private:
    struct Entry {
        QPointer<QWidget> widget;
        QString symbol;
        ColorRole role;
        int size = 0; // labels only
    };
    void apply(const Entry &entry, const QWidget *scheme) const;
    QList<Entry> m_entries;
};

} // namespace pellox

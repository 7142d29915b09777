#pragma once

#include <QIcon>
#include <QString>

namespace pellox {

// The label of the tray item: its icon and tooltip. Placeholder: the
// application's icon (a drawn mark when there is none) and its name.
class TrayMenuLabel
{
public:
    QIcon icon() const;
    QString toolTip() const;
};

} // namespace pellox

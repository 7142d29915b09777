#pragma once

#include <QFrame>

namespace pellox {

// The content of the tray panel. Placeholder: the application's name with
// "Open pellox", which dismisses the panel and brings the first main window
// to the front (opening one when none is open), and "Quit pellox", so that a
// closed window can always come back.
class TrayPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TrayPanel(QWidget *parent = nullptr);
};

} // namespace pellox

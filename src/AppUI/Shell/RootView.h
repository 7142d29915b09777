#pragma once

#include <QWidget>

namespace pellox {

// The content of a main window. Placeholder: it shows that the workspace
// (sidebar, sessions, boards) is not built yet, and publishes no menu record.
class RootView : public QWidget
{
    Q_OBJECT
public:
    explicit RootView(QWidget *parent = nullptr);
};

} // namespace pellox

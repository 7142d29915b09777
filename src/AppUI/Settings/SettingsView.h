#pragma once

#include <QWidget>

namespace pellox {

// The whole content of the settings window. Placeholder: it says that the
// settings panes are not built yet.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsView(QWidget *parent = nullptr);
    QSize sizeHint() const override;
};

} // namespace pellox

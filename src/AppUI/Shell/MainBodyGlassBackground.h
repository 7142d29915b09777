#pragma once

#include <QWidget>

namespace pellox {

// The detail pane's backdrop: the wash, the diagonal gradient and the top
// line of the window's scheme over the window's base colour. X11 gives no
// blur behind a window, so there is none.
class MainBodyGlassBackground : public QWidget
{
    Q_OBJECT
public:
    explicit MainBodyGlassBackground(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace pellox

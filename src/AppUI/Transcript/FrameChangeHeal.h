#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace pellox {

// Calls `heal` whenever the watched widget's height changes; width changes
// pass unnoticed. The transcript hangs it on its viewport to lay its rows out
// again when the space it is given changes.
class FrameChangeHeal : public QObject
{
    Q_OBJECT
public:
    FrameChangeHeal(QWidget &watched, std::function<void()> heal);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_heal;
    int m_height = -1;
};

} // namespace pellox

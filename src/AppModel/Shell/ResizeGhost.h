#pragma once

#include <QObject>
#include <optional>

namespace pellox {

// The drag state a resize handle shares with its ghost line: the pane width
// when the drag began, and where the line stands while a drag is on.
class ResizeGhost : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Plain: nothing watches it, only the handle reads it back mid-drag.
    double start = 0;

    // None while no drag is in progress; the line is drawn only while set.
    const std::optional<double> &x() const { return m_x; }
    void setX(std::optional<double> x);

Q_SIGNALS:
    void xChanged();

private:
    std::optional<double> m_x;
};

} // namespace pellox

#pragma once

#include <QWidget>

class QVariantAnimation;

namespace pellox {

// The animated border over a skill row while its update merges: a 2-point
// rounded outline stroked with a conical gradient through the rainbow,
// turning a full circle every 2 seconds while animations are on. It covers
// its parent and lets clicks and hover through to it.
class RainbowBorder : public QWidget
{
    Q_OBJECT
public:
    explicit RainbowBorder(QWidget *parent);

    // The gradient's turn, in degrees.
    qreal shift() const { return m_shift; }
    bool isTurning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    qreal m_shift = 0;
    QVariantAnimation *m_animation;
};

} // namespace pellox

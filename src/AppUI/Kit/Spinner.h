#pragma once

#include "AppModel/Shell/ColorRole.h"

#include <QWidget>

class QVariantAnimation;

namespace pellox::Kit {

// A small progress indicator: an arc turning on a faint ring, in a role's
// colour of the widget's scheme. It turns only while shown and while
// animations are on; otherwise it is drawn still.
class Spinner : public QWidget
{
    Q_OBJECT

public:
    explicit Spinner(QWidget *parent = nullptr, int diameter = 16, ColorRole role = ColorRole::secondary);

    void setRole(ColorRole role);
    bool isSpinning() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    ColorRole m_role;
    qreal m_angle = 0;
    QVariantAnimation *m_animation;
};

} // namespace pellox::Kit

#pragma once

#include <QWidget>

namespace pellox::Kit {

// A one-point line in the separator colour of the scheme.
class Divider : public QWidget
{
public:
    explicit Divider(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A capsule in the secondary colour at 12 %, behind a search or filter row.
class CapsuleBackground : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace pellox::Kit

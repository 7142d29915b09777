#pragma once

#include <QPlainTextEdit>
#include <QWidget>

class QPushButton;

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

// A multi-line text editor on a rounded rectangle (radius 6) stroked one
// point in the secondary colour at `strokeOpacity`, its text `inset` points
// in from the stroke. The stroke follows the scheme it is painted in.
class FramedTextEdit : public QPlainTextEdit
{
public:
    static constexpr int inset = 4;
    static constexpr qreal radius = 6;
    static constexpr qreal strokeOpacity = 0.3;
    explicit FramedTextEdit(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
};

// Gives a push button the prominent look of a window's main action: filled
// with the accent colour (half faded while disabled), white text, rounded.
// The fill follows the scheme the button is shown in.
void makeProminent(QPushButton &button);

} // namespace pellox::Kit

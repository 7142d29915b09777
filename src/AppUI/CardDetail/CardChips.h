#pragma once

#include "AppUI/Kit/Painters.h"

#include "AppModel/Shell/ColorRole.h"

#include <QAbstractButton>
#include <QToolButton>
#include <QWidget>
#include <optional>

class QLabel;
class QToolButton;

namespace pellox {

// A capsule button of the card sheet: a symbol and a text in a tint, on the
// tint faded, with an optional outline of the tint (a tag suggestion).
class CapsuleChip : public QAbstractButton
{
    Q_OBJECT
public:
    struct Look {
        QString symbol;
        ColorRole tint = ColorRole::secondary;
        qreal fillOpacity = 0.18;
        std::optional<qreal> strokeOpacity;
    };
    CapsuleChip(const QString &text, Look look, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};

// One tag of the card: its text in its colour and a remove button. The chip
// places and paints its text itself: a sheet shows many tags, and a label per
// tag would be laid out and painted on its own each time.
class CardTagChip : public QWidget
{
    Q_OBJECT
public:
    CardTagChip(const QString &tag, ColorRole tint, QWidget *parent = nullptr);

    const QString &tag() const { return m_tag; }
    QToolButton *removeButton() const { return m_remove; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void removeRequested(const QString &tag);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();
    int textWidth() const;

    QString m_tag;
    ColorRole m_tint;
    QToolButton *m_remove = nullptr;
    mutable int m_textWidth = -1;
    Kit::LineText m_label;
};

// A small plain button of the sheet: a symbol and a text in the secondary colour.
QToolButton *sheetPlainButton(const QString &objectName, const QString &symbol, const QString &text,
                               QWidget *parent);

// A plain sheet button on a chip that the chip paints while the button
// rests (no pointer over it, not pressed, not focused): a row of chips would
// otherwise paint one more widget per chip. Out of rest it paints itself, as
// any button does. It stays a real button throughout: focus, clicks and its
// accessible name are its own.
class ChipButton : public QToolButton
{
public:
    ChipButton(const QString &objectName, const QString &symbol, QWidget *chip);

    // Its resting look, drawn where it sits on its chip, as its own paint
    // would draw it; nothing while it paints itself.
    void paintAtRest(QPainter &painter) const;

protected:
    bool event(QEvent *event) override;

private:
    void restyle();
    void settle();

    QString m_symbol;
    bool m_hovered = false;
};

} // namespace pellox

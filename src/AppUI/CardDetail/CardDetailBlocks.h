#pragma once

#include "AppModel/Shell/ColorRole.h"

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

namespace pellox {

// The tinted rounded panel of one group of the card sheet's sections: the
// tint fading into the quaternary fill from left to right, 12 px around the
// content, which is a vertical stack with the spacing given.
class SectionCard : public QWidget
{
    Q_OBJECT
public:
    SectionCard(ColorRole tint, int spacing, QWidget *parent = nullptr);
    QVBoxLayout *content() const { return m_content; }
    ColorRole tint() const { return m_tint; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ColorRole m_tint;
    QVBoxLayout *m_content = nullptr;
};

// A small capsule of a symbol and a short text in one tint, on the tint at 10 %.
class MetaChip : public QWidget
{
    Q_OBJECT
public:
    MetaChip(const QString &icon, const QString &label, ColorRole tint, QWidget *parent = nullptr);
    void set(const QString &icon, const QString &label);
    const QString &icon() const { return m_icon; }
    const QString &label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    QString m_label;
    ColorRole m_tint;
};

// A system symbol in a tint at a size, as a label; its name is the label's
// "symbol" property, for tests and accessibility.
QLabel *symbolLabel(const QString &symbol, ColorRole tint, int size, QWidget *parent);

// A section's plain text button in the caption font (Edit, Save, Cancel):
// flat, and never the sheet's default, so Return in a field does not press it.
QPushButton *captionButton(const QString &objectName, const QString &text, QWidget *parent);

// The header row of a collapsible section: a chevron, the title and room for
// more after it; a click anywhere on the row flips the section.
class SectionToggle : public QWidget
{
    Q_OBJECT
public:
    SectionToggle(const QString &title, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    QString title() const;
    void setCollapsed(bool collapsed);
    bool collapsed() const { return m_collapsed; }
    // Where a section puts its badges and buttons, after the title.
    QHBoxLayout *trailing() const { return m_trailing; }
    // Shows or hides a section's body the way a flip of its toggle does:
    // easing in and out over 0.2 s, at once with animations off or while the
    // sheet is not on screen. A body that can grow long only fades, so that
    // no frame lays a whole thread out again.
    static void reveal(QWidget *body, bool shown, bool slide = true);

Q_SIGNALS:
    void toggled(bool collapsed);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();
    QLabel *m_chevron = nullptr;
    QLabel *m_title = nullptr;
    QHBoxLayout *m_trailing = nullptr;
    bool m_collapsed = false;
};

// A rounded box filled with a tint at an opacity, outlined by the tint at
// another when given; painted in the scheme of the moment.
class TintedBox : public QWidget
{
    Q_OBJECT
public:
    TintedBox(ColorRole tint, qreal fill, std::optional<qreal> stroke, int radius, QWidget *parent = nullptr);
    void setTint(ColorRole tint);
    ColorRole tint() const { return m_tint; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ColorRole m_tint;
    qreal m_fill;
    std::optional<qreal> m_stroke;
    int m_radius;
};

// A capsule badge ("work request", "live", "needs your answer") in a tint on
// the tint faded.
class CapsuleBadge : public QWidget
{
    Q_OBJECT
public:
    CapsuleBadge(const QString &text, ColorRole tint, qreal fillOpacity, QWidget *parent = nullptr);
    void set(const QString &text, ColorRole tint);
    const QString &text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    ColorRole m_tint;
    qreal m_fillOpacity;
};

// Sets a style sheet only when it differs: each set repolishes the widget and
// lays its window out again.
void setStyleSheetIfChanged(QWidget *widget, const QString &styleSheet);

} // namespace pellox

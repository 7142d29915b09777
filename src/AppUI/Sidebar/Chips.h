#pragma once

#include "AppUI/Kit/Painters.h"

#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;

namespace pellox {

// The chips and badges of the sidebar and the session pane share one look:
// the content in a small semibold font on a capsule of the chip's colour
// fading from 24 % at the top to 10 % at the bottom, on one line at its
// natural size. Each is a painter (a row delegate draws it without a widget)
// and, through ChipView, a small widget.

// A capsule of the shared look.
Kit::Badge chipBadge(const QString &symbol, const QString &text, const QColor &tint, const QFont &font,
                     qreal horizontalPadding = 5, qreal verticalPadding = 1, qreal gap = 3);

// One session tag in its own colour (9 points, semibold).
class TagChip {
public:
    TagChip(QString tag, const QWidget *scheme);
    // The tag's colour in the scheme of `widget`.
    static QColor color(const QString &tag, const QWidget *widget);
    QSizeF size() const { return Kit::badgeSize(m_badge); }
    QRectF paint(QPainter &painter, const QPointF &topLeft) const { return Kit::paintBadge(painter, topLeft, m_badge); }

private:
    Kit::Badge m_badge;
};

// The first four tags as tag chips, 5 points apart; nothing (and no space) without tags.
class SessionTagChips {
public:
    SessionTagChips(const QStringList &tags, const QWidget *scheme);
    QSizeF size() const;
    bool isEmpty() const { return m_chips.isEmpty(); }
    // Keeps the first chips that fit in `width` whole (a chip is never
    // compressed); the rest are left out.
    void fitTo(qreal width);
    // Vertically centred on `centerY`, from `left`; returns the rectangle taken.
    QRectF paint(QPainter &painter, qreal left, qreal centerY) const;

    static constexpr qreal gap = 5;

private:
    QList<TagChip> m_chips;
};

// The number of a session's artifacts beside a cube, in purple (10 points).
class ArtifactCountBadge {
public:
    ArtifactCountBadge(int count, const QWidget *scheme);
    QSizeF size() const { return Kit::badgeSize(m_badge); }
    QRectF paint(QPainter &painter, const QPointF &topLeft) const { return Kit::paintBadge(painter, topLeft, m_badge); }
    QString toolTip() const;

private:
    int m_count;
    Kit::Badge m_badge;
};

// "worktree" with the branch symbol, in purple (9 points), for an isolated session.
class WorktreeBadge {
public:
    WorktreeBadge(QUrl path, std::optional<QString> branch, const QWidget *scheme);
    QSizeF size() const { return Kit::badgeSize(m_badge); }
    QRectF paint(QPainter &painter, const QPointF &topLeft) const { return Kit::paintBadge(painter, topLeft, m_badge); }
    QString toolTip() const;
    const Kit::Badge &badge() const { return m_badge; }

private:
    QUrl m_path;
    std::optional<QString> m_branch;
    Kit::Badge m_badge;
};

// A chip painter as a small widget: its natural size, never compressed; the
// badge is made again for the widget's scheme at every paint.
class ChipView : public QWidget
{
    Q_OBJECT
public:
    using Make = std::function<Kit::Badge(const QWidget *scheme)>;
    explicit ChipView(Make make, QWidget *parent = nullptr);
    void setMake(Make make);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Make m_make;
};

// The session pane's chip of one attached skill: a star, the name and a
// remove button, in green; the button calls `onRemove`.
class SkillChip : public QWidget
{
    Q_OBJECT
public:
    SkillChip(QString name, std::function<void()> onRemove, QWidget *parent = nullptr);
    const QString &name() const { return m_name; }
    // Where the remove button is, in the chip's coordinates.
    QRect removeButtonRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_name;
    std::function<void()> m_onRemove;
};

} // namespace pellox

namespace pellox {

// The small pull-request badge of a branch ready for one: "PR" in pink, or
// "Draft PR" in teal while a draft opened moments ago.
Kit::Badge prReadyBadge(bool draft, const QWidget *scheme);

} // namespace pellox

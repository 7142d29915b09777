#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "AppUI/Kit/TextStyle.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>

class QLayout;
class QVBoxLayout;

namespace pellox {

// A label in one text style and colour role that follows its window's scheme.
// Its text is always plain: it may come from files, models or the network.
class RoleLabel : public QLabel
{
    Q_OBJECT
public:
    RoleLabel(const QString &text, Kit::TextStyle style, ColorRole role, QWidget *parent = nullptr);
    void setRole(ColorRole role);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyRole();

    ColorRole m_role;
};

// A caption: caption font, secondary colour, wrapping, under its control.
RoleLabel *caption(const QString &text, QWidget *parent = nullptr);

// A caption wrapped to at most `maxLines` lines, the last cut with an
// ellipsis when the text runs on.
class LineLimitedCaption : public RoleLabel
{
    Q_OBJECT
public:
    LineLimitedCaption(const QString &text, int maxLines, QWidget *parent = nullptr);
    int maxLines() const { return m_maxLines; }
    // The lines shown at `width`.
    QStringList shownLines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_maxLines;
};

// The row of a stored file that could not be read, in the look of a session
// row whose file does not read: a red dot, the file's name, "⚠︎ Can't be read"
// and the reason, which is also the row's help text. Named `objectName`.
QWidget *unreadableFileRow(const QString &name, const QString &reason, const QString &objectName,
                           QWidget *parent = nullptr);

// An 8-point filled circle in a colour role: a status light.
class StatusDot : public QWidget
{
    Q_OBJECT
public:
    explicit StatusDot(ColorRole role = ColorRole::gray, QWidget *parent = nullptr);
    ColorRole role() const { return m_role; }
    void setRole(ColorRole role);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ColorRole m_role;
};

// A short text in the smallest caption size on a capsule of its tint faded
// to `fillOpacity`.
class TextBadge : public QWidget
{
    Q_OBJECT
public:
    TextBadge(const QString &text, ColorRole tint, qreal fillOpacity, qreal verticalPadding = 2,
              QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    ColorRole m_tint;
    qreal m_fillOpacity;
    qreal m_verticalPadding;
};
// Empties a layout of rows that are built anew: nested layouts are emptied
// too, and the widgets hidden at once and deleted later, since one of them
// may be the button whose click is being handled.
void clearRows(QLayout *layout);

// The default workspace's part of a list pane (skills, sub-agents): a divider,
// a folder heading and the rows under it.
struct ProjectSection {
    QWidget *widget;
    RoleLabel *heading;
    QVBoxLayout *rows;
};
ProjectSection projectSection(QWidget *owner, int rowSpacing);

// One grouped section's rounded, lightly filled box.
class SectionBox : public QFrame
{
    Q_OBJECT
public:
    explicit SectionBox(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A grouped form: titled sections stacked in a vertical scroll area.
class SettingsForm : public QScrollArea
{
    Q_OBJECT
public:
    explicit SettingsForm(QWidget *parent = nullptr);
    // A new section at the bottom, titled (an empty title: no heading); rows
    // go into the returned layout.
    QVBoxLayout *addSection(const QString &title, const QString &objectName = {});
    // A widget of its own at the bottom, outside any section (a banner).
    void addWidget(QWidget *widget);
    void finish();

private:
    QVBoxLayout *m_column;
};

} // namespace pellox

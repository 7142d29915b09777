#pragma once

#include "AppUI/Notebook/MarkdownLayout.h"

#include <QWidget>

namespace pellox {

// Markdown drawn natively: fenced code, headings, bullet and ordered items,
// quotes, pipe tables and paragraphs, with inline emphasis, strong text, code
// and links. Cheap to create and to feed: a parent sets the whole text again
// whenever it changes (on every update while a reply streams), and only the
// blocks that changed are laid out again. Paragraphs, items, quotes and cells
// use the widget's font; headings and code set their own.
//
// Rows of item views that hold no widget paint the same `MarkdownLayout`
// through paint().
class MarkdownText : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString markdown READ markdown WRITE setMarkdown)

public:
    explicit MarkdownText(QWidget *parent = nullptr);
    explicit MarkdownText(const QString &markdown, QWidget *parent = nullptr);

    QString markdown() const { return m_layout.markdown(); }
    void setMarkdown(const QString &markdown);

    const MarkdownLayout &layout() const { return m_layout; }
    // Shows at most the caps' worth of the text, as the row it stands for
    // does (`MarkdownLayout::setBounded`).
    void setBounded(bool bounded);
    // How far the code block at `index` is scrolled sideways.
    qreal codeOffset(qsizetype index) const { return m_offsets.value(index, 0); }
    // The text the user selected (by dragging, or Ctrl+A), which Ctrl+C copies.
    QString selectedText() const;

    // The painting entry for item delegates: lays `layout` out for `rect`'s
    // width in the font and scheme given, and draws it there; code blocks are
    // clipped at the row's edge.
    static void paint(QPainter *painter, const QRect &rect, MarkdownLayout &layout, const QString &markdown,
                      const QFont &font, ColorScheme scheme);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void restyle();

    // heightForWidth() lays the text out for the width asked about, which is
    // the width the widget is about to get.
    mutable MarkdownLayout m_layout;
    MarkdownLayout::CodeOffsets m_offsets;
    QString m_pressedLink;
    MarkdownLayout::Selection m_selection;
    bool m_selecting = false;
};

} // namespace pellox

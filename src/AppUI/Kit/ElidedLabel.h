#pragma once

#include <QLabel>

namespace pellox::Kit {

// `text` wrapped at `width` in `font`, at most `maxLines` lines: when it needs
// more, the last one ends with "…".
QStringList elidedLines(const QString &text, const QFont &font, int width, int maxLines);

// A one-line label that, given less room than its text needs, shows the text
// cut with "…" and offers the whole of it as its tooltip; its size hints are
// those of the whole text, so that a layout can give it less than that.
class ElidedLabel : public QLabel
{
public:
    explicit ElidedLabel(QWidget *parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);

    void setFullText(const QString &text);
    QString fullText() const { return m_full; }
    // Whether the text shown is cut.
    bool isElided() const { return text() != m_full; }
    // The width the whole text takes, margins included.
    int wholeWidth() const;

    QSize sizeHint() const override;
    // Room for "…" alone, or `minimumWidth` when set.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QString m_full;
    Qt::TextElideMode m_mode;
};

} // namespace pellox::Kit

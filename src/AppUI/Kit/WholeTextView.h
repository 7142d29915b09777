#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

class QPushButton;

namespace pellox {

// Text too long for the row that shows it, opened whole in a window of its
// own: read-only and scrolling. Lines are cut into pieces of `pieceLength`
// characters for display only, so that each piece lays out quickly and only
// the pieces on screen are laid out; copying joins them again, so what is
// copied is the text as it stands.
class WholeTextView final : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr qsizetype pieceLength = 1000;

    explicit WholeTextView(QWidget *parent = nullptr);
    void setWholeText(const QString &text);
    const QString &wholeText() const { return m_text; }
    // The text between two places of the shown document, pieces joined again.
    QString textBetween(int from, int to) const;

protected:
    QMimeData *createMimeDataFromSelection() const override;

private:
    QString m_text;
};

// The window around a WholeTextView, with a button that copies everything.
class WholeTextWindow final : public QWidget
{
    Q_OBJECT
public:
    explicit WholeTextWindow(const QString &title, const QString &text, QWidget *parent = nullptr);
    WholeTextView *view() const { return m_view; }
    // The link a row draws below the start it shows ("Show all (312 KB)"), in its font.
    static QString linkLabel(const QString &text);
    static QFont linkFont();
    // Opens one for `text` over `anchor`'s window; it deletes itself when closed.
    static WholeTextWindow *open(const QString &title, const QString &text, const QWidget *anchor);

private:
    WholeTextView *m_view;
    QPushButton *m_copy;
};

} // namespace pellox

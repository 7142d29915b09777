#pragma once

#include "AppModel/Transcript/ElidedCopy.h"

#include <QMimeData>
#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>

namespace pellox {

// A read-only text that may show only the start of what was written: a
// selection that reaches the cut copies what was left out after it too.
class ElidedTextEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    // What the view shows, and what was written when that is only its start.
    void setShownAndWhole(const QString &shown, const QString &whole)
    {
        m_shown = shown;
        m_whole = whole;
    }

    QMimeData *createMimeDataFromSelection() const override
    {
        // A plain text's places are the text's own, a line feed counting one.
        if (m_whole.size() <= m_shown.size() || document()->characterCount() - 1 != m_shown.size())
            return QPlainTextEdit::createMimeDataFromSelection();
        const QTextCursor cursor = textCursor();
        auto *data = new QMimeData;
        data->setText(ElidedCopy::selected(m_shown, m_whole, cursor.selectionStart(), cursor.selectionEnd()));
        return data;
    }

private:
    QString m_shown;
    QString m_whole;
};

} // namespace pellox

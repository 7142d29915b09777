#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace pellox {

class MarkdownTextEditor;

// Applies markdown formatting to an editor's selection for other views (the
// toolbar). Owned by the editor's parent; the editor sets `textView` (held
// weakly, so it empties when the editor goes). Every operation does nothing
// without an editor. Its edits join the editor's undo history.
class MarkdownEditorController : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    QPointer<MarkdownTextEditor> textView;
    // Called after every change made by the user or by this controller, not
    // when the text is set from outside.
    std::function<void()> onTextChanged;

    void wrapSelection(const QString &prefix, const QString &suffix, const QString &placeholder);
    void prefixLines(const QString &prefix, bool numbered);

private:
    struct Range {
        qsizetype location;
        qsizetype length;
    };
    std::optional<Range> selectedRange() const;
    void replace(Range range, const QString &text);
    void setSelectedRange(Range range);
    void changed();
};

} // namespace pellox

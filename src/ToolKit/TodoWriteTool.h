#pragma once

#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"
#include "ToolKit/TodoItem.h"

#include <QCoroTask>
#include <QList>
#include <functional>

namespace pellox {

// `todo_write`: the model keeps a visible plan. Every call replaces the whole
// list, which goes to the application through `update`; the model gets the list
// back as text. Needs no approval and changes no file.
class TodoWriteTool : public DeclaredTool {
public:
    using Update = std::function<QCoro::Task<>(QList<TodoItem>)>;

    // One item as the model sends it; looser than the schema (status may be missing).
    struct WireItem {
        QString content;
        std::optional<QString> status;
        std::optional<QString> note;
        static WireItem decode(const ArgReader &in);
    };
    struct Args {
        QList<WireItem> todos;
        static Args decode(const ArgReader &in);
    };

    explicit TodoWriteTool(Update update);

    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

    // "task list cleared" for an empty list, else a header with the done count
    // and one line per item (plus an indented note line when there is a note).
    static QString render(const QList<TodoItem> &items);

    // The cleaned list: blank items dropped, content and note trimmed, unknown
    // statuses taken as pending.
    static QList<TodoItem> clean(const QList<WireItem> &wireItems);

private:
    Update m_update;
};

} // namespace pellox

/*
 * Decodes the model's list, cleans it, passes it to the update callback and returns it as text.
 * The callback and the rendered reply get the same cleaned items, so the model sees any dropped or
 * altered entry.
 */
#include "ToolKit/TodoWriteTool.h"

#include "ToolKit/ToolDeclarations.h"

#include <algorithm>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

QString mark(TodoItem::Status status)
{
    switch (status) {
    case TodoItem::Status::pending:
        return u"[ ]"_s;
    case TodoItem::Status::inProgress:
        return u"[~]"_s;
    case TodoItem::Status::completed:
        return u"[x]"_s;
    }
    return {};
}

} // namespace

TodoWriteTool::WireItem TodoWriteTool::WireItem::decode(const ArgReader &in)
{
    WireItem item;
    item.content = in.required<QString>(u"content");
    item.status = in.optional<QString>(u"status");
    item.note = in.optional<QString>(u"note");
    return item;
}

TodoWriteTool::Args TodoWriteTool::Args::decode(const ArgReader &in)
{
    return Args{in.required<QList<WireItem>>(u"todos")};
}

TodoWriteTool::TodoWriteTool(Update update)
    : DeclaredTool(ToolDeclarations::todoWrite())
    , m_update(std::move(update))
{
}

QList<TodoItem> TodoWriteTool::clean(const QList<WireItem> &wireItems)
{
    QList<TodoItem> items;
    for (const WireItem &wire : wireItems) {
        const QString content = wire.content.trimmed();
        if (content.isEmpty())
            continue;
        TodoItem item;
        item.content = content;
        // Matching is exact, so a missing status, "done" or "Completed" all become pending rather
        // than failing the call.
        item.status = todoStatusFromRawValue(wire.status.value_or(QString())).value_or(TodoItem::Status::pending);
        if (wire.note) {
            const QString note = wire.note->trimmed();
            // A blank note stays absent, so no empty note is passed on.
            if (!note.isEmpty())
                item.note = note;
        }
        items.append(item);
    }
    return items;
}

QCoro::Task<ToolResult> TodoWriteTool::execute(QString argumentsJSON, ToolContext context)
{
    Q_UNUSED(context);
    const Args args = decodeArgs<Args>(argumentsJSON);
    const QList<TodoItem> items = clean(args.todos);
    // Awaited before rendering: if the update throws, the model gets no text claiming the list was
    // accepted. An empty callback is skipped.
    if (m_update)
        co_await m_update(items);
    co_return ToolResult::text(render(items));
}

QString TodoWriteTool::render(const QList<TodoItem> &items)
{
    // Also the result when every item sent was blank, since clean drops them all.
    if (items.isEmpty())
        return u"task list cleared"_s;
    // In-progress items do not count: one completed, one in progress and one pending give "Task
    // list (1/3 done):".
    const auto done = std::count_if(items.begin(), items.end(),
                                    [](const TodoItem &item) { return item.status == TodoItem::Status::completed; });
    QStringList lines;
    for (const TodoItem &item : items) {
        lines.append(mark(item.status) + QLatin1Char(' ') + item.content);
        if (item.note && !item.note->isEmpty()) {
            QString note = *item.note;
            // Six spaces match the width of the four-space indent, arrow and blank, so later note
            // lines align with the first.
            note.replace(QLatin1Char('\n'), u"\n      "_s);
            lines.append(u"    ↳ "_s + note);
        }
    }
    return u"Task list ("_s + QString::number(done) + QLatin1Char('/') + QString::number(items.size())
        + u" done):\n"_s + lines.join(QLatin1Char('\n'));
}

} // namespace pellox

/*
 * Decodes a model's undo request, normalises it and hands it to the function given at
 * construction, whose text becomes the tool result. execute and approvalSummary decode the same
 * JSON separately, so both apply the same defaults for count and author.
 */
#include "ToolKit/UndoEditsTool.h"

#include "ToolKit/ToolDeclarations.h"

#include <algorithm>

namespace pellox {

using namespace Qt::StringLiterals;

UndoEditsTool::Args UndoEditsTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.count = in.required<qint64>(u"count");
    args.author = in.optional<QString>(u"author");
    args.file = in.optional<QString>(u"file");
    return args;
}

UndoEditsTool::UndoEditsTool(Undo undo)
    : DeclaredTool(ToolDeclarations::undoEdits())
    , m_undo(std::move(undo))
{
}

UndoRequest UndoEditsTool::request(const Args &args)
{
    // A negative count becomes 0, so -3 asks for no entries, and an absent author means "user".
    return UndoRequest{
        .count = std::max<qint64>(args.count, 0),
        .author = args.author.value_or(u"user"_s),
        .file = args.file,
    };
}

QCoro::Task<ToolResult> UndoEditsTool::execute(QString argumentsJSON, ToolContext context)
{
    Q_UNUSED(context);
    const UndoRequest undoRequest = request(decodeArgs<Args>(argumentsJSON));
    QString report;
    // Calling an empty std::function would throw, so without one the report stays empty.
    if (m_undo)
        report = co_await m_undo(undoRequest);
    co_return ToolResult::text(report);
}

std::optional<QString> UndoEditsTool::approvalSummary(const QString &argumentsJSON) const
{
    try {
        const Args args = decodeArgs<Args>(argumentsJSON);
        // An absent author reads as "your", matching the default in request(); count 3 with author
        // "agent" gives "Undo the last 3 agent edit(s)".
        const QString whose = !args.author || *args.author == u"user"_s ? u"your"_s : *args.author;
        return u"Undo the last "_s + QString::number(std::max<qint64>(args.count, 0)) + QLatin1Char(' ') + whose
            + u" edit(s)"_s;
    } catch (const ToolError &) {
        return std::nullopt;
    }
}

} // namespace pellox

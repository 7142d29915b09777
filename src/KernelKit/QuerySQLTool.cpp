/*
 * Turns a model's JSON arguments into one querySQL request on the shared kernel. The arguments are
 * decoded, an empty query is refused and the row limit is brought into range, then the call is
 * wrapped in a closure that KernelToolResult::run takes along with the kernel and the context.
 */
#include "KernelKit/QuerySQLTool.h"

#include "KernelKit/KernelToolResult.h"
#include "ToolKit/ToolError.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

QuerySQLTool::Args QuerySQLTool::Args::decode(const ArgReader &in)
{
    return Args{in.required<QString>(u"query"), in.optional<qint64>(u"limit")};
}

QuerySQLTool::QuerySQLTool(std::shared_ptr<PythonKernel> kernel)
    : DeclaredTool(ToolDeclarations::querySQL()), m_kernel(std::move(kernel))
{
}

QCoro::Task<ToolResult> QuerySQLTool::execute(QString argumentsJSON, ToolContext context)
{
    const Args args = decodeArgs<Args>(argumentsJSON);
    if (args.query.trimmed().isEmpty())
        throw ToolError::badArguments(u"'query' is empty: give one SQL query"_s);
    // Clamped in 64 bits before the cast, so a huge limit cannot wrap: 0 gives 1, 50000 gives
    // 10000, none gives 100.
    const int limit = int(std::clamp<qint64>(args.limit.value_or(kDefaultLimit), 1, kMaxLimit));
    const QString query = args.query;
    const QString root = context.root;
    // Built in a statement of its own: g++ 12 destroys a lambda made inside a co_await twice.
    std::function<QCoro::Task<ExecResult>(PythonKernel &)> request = [query, root, limit](PythonKernel &kernel) {
        return kernel.querySQL(query, root, limit);
    };
    QCoro::Task<ToolResult> running = KernelToolResult::run(m_kernel, std::move(request), std::move(context));
    co_return co_await std::move(running);
}

} // namespace pellox

/*
 * Checks one call's arguments and passes the code on as a closure over PythonKernel::execute, so
 * the cell waits its turn in that kernel's queue and sees the variables earlier cells left.
 */
#include "KernelKit/RunCodeTool.h"

#include "KernelKit/KernelToolResult.h"
#include "ToolKit/ToolError.h"

using namespace Qt::StringLiterals;

namespace pellox {

RunCodeTool::Args RunCodeTool::Args::decode(const ArgReader &in)
{
    return Args{in.required<QString>(u"code"), in.optional<QString>(u"language")};
}

RunCodeTool::RunCodeTool(std::shared_ptr<PythonKernel> kernel, std::function<void(const KernelStream &)> onStream)
    : DeclaredTool(ToolDeclarations::runCode()), m_kernel(std::move(kernel)), m_onStream(std::move(onStream))
{
}

QCoro::Task<ToolResult> RunCodeTool::execute(QString argumentsJSON, ToolContext context)
{
    const Args args = decodeArgs<Args>(argumentsJSON);
    // An absent language passes, and so does "PYTHON"; "python3" is refused.
    if (args.language && args.language->compare(u"python"_s, Qt::CaseInsensitive) != 0)
        throw ToolError::badArguments(u"language '"_s + *args.language + u"' is not supported: only python runs here"_s);
    // The closure holds its own copies of the callback and the code instead of `this`, so it stays
    // valid wherever the coroutine it is moved into keeps it.
    auto onStream = m_onStream;
    const QString code = args.code;
    // Built in a statement of its own: g++ 12 destroys a lambda made inside a co_await twice.
    std::function<QCoro::Task<ExecResult>(PythonKernel &)> request = [code, onStream](PythonKernel &kernel) {
        return kernel.execute(code, onStream);
    };
    QCoro::Task<ToolResult> running = KernelToolResult::run(m_kernel, std::move(request), std::move(context));
    co_return co_await std::move(running);
}

} // namespace pellox

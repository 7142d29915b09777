#pragma once

#include "KernelKit/PythonKernel.h"
#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"

#include <functional>
#include <memory>
#include <optional>

namespace pellox {

// `run_code`: one cell of Python in the session's kernel, which keeps its
// variables from call to call (and shares them with the notebook).
class RunCodeTool : public DeclaredTool {
public:
    struct Args {
        QString code;
        std::optional<QString> language;
        static Args decode(const ArgReader &in);
    };

    // `onStream` hears the cell's output as it is printed (the transcript's live view).
    RunCodeTool(std::shared_ptr<PythonKernel> kernel, std::function<void(const KernelStream &)> onStream = {});

    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

    const std::shared_ptr<PythonKernel> &kernel() const { return m_kernel; }

private:
    std::shared_ptr<PythonKernel> m_kernel;
    std::function<void(const KernelStream &)> m_onStream;
};

} // namespace pellox

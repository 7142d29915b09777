#pragma once

#include "KernelKit/PythonKernel.h"
#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"

#include <memory>
#include <optional>

namespace pellox {

// `query_sql`: SQL over the kernel's pandas data frames (by variable name)
// and the workspace's CSV, TSV and JSON files (by quoted path after FROM or
// JOIN). On this platform SQLite answers, through the kernel's own sqlite3;
// the result says so. Queries only read.
class QuerySQLTool : public DeclaredTool {
public:
    static constexpr int kDefaultLimit = 100;
    static constexpr int kMaxLimit = 10'000;

    struct Args {
        QString query;
        std::optional<qint64> limit;
        static Args decode(const ArgReader &in);
    };

    explicit QuerySQLTool(std::shared_ptr<PythonKernel> kernel);

    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

private:
    std::shared_ptr<PythonKernel> m_kernel;
};

} // namespace pellox

#pragma once

#include "ToolKit/DecodeArgs.h"
#include "ToolKit/Tool.h"

#include <optional>

namespace pellox {

// `read_file`: a window of a UTF-8 text file with numbered lines. Reads the
// file through the context's contained open, and keeps in memory only the
// lines it returns (the rest is only counted).
class ReadFileTool : public Tool {
public:
    static constexpr qint64 kDefaultLimit = 1000;
    static constexpr qsizetype kMaxBodyBytes = 100'000;

    struct Args {
        QString path;
        std::optional<qint64> offset;
        std::optional<qint64> limit;
        static Args decode(const ArgReader &in);
    };

    QString name() const override;
    QString description() const override;
    SafetyClass safetyClass() const override { return SafetyClass::auto_; }
    QString parametersJSONSchema() const override;

    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;
};

} // namespace pellox

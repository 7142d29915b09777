#pragma once

#include "ToolKit/DecodeArgs.h"
#include "ToolKit/Tool.h"

#include <QSet>
#include <optional>

namespace pellox {

// `list_dir`: a folder's entries down to a chosen depth, depth first, at most
// kEntryCap lines. Opens the folder beneath the root it was checked against and
// walks below it by descriptor, never entering a link.
class ListDirTool : public Tool {
public:
    static constexpr int kDefaultDepth = 1;
    static constexpr int kMaxDepth = 4;
    static constexpr qsizetype kEntryCap = 400;

    // Folders never descended into (matched exactly).
    static const QSet<QString> &skippedDirectories();

    struct Args {
        std::optional<QString> path;
        std::optional<qint64> depth;
        static Args decode(const ArgReader &in);
    };

    QString name() const override;
    QString description() const override;
    SafetyClass safetyClass() const override { return SafetyClass::auto_; }
    QString parametersJSONSchema() const override;

    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;
};

} // namespace pellox

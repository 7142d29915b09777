#pragma once

#include "ToolKit/DecodeArgs.h"
#include "ToolKit/Tool.h"

namespace pellox {

// `glob`: the files matching a ripgrep glob below the working directory,
// newest-modified first, capped at kOutputCap bytes.
class GlobTool : public Tool {
public:
    static constexpr qsizetype kOutputCap = 60'000;
    static constexpr double kTimeoutSeconds = 120;

    struct Args {
        QString pattern;
        static Args decode(const ArgReader &in);
    };

    QString name() const override;
    QString description() const override;
    SafetyClass safetyClass() const override { return SafetyClass::auto_; }
    QString parametersJSONSchema() const override;

    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

    // The program arguments after "/usr/bin/env": "rg" and its flags.
    static QStringList ripgrepArguments(const QString &pattern);
};

} // namespace pellox

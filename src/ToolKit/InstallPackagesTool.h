#pragma once

#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"

#include <QStringList>

namespace pellox {

// `install_packages`: pip of the private Python environment (KernelEnv) installs
// the named packages, so run_code and the shell find them. Every name is checked
// first: only package names and version specifiers reach pip, never an option,
// a path or an address, and one bad name installs nothing.
class InstallPackagesTool : public DeclaredTool {
public:
    static constexpr double kTimeoutSeconds = 600;
    static constexpr qsizetype kOutputCap = 20'000;

    struct Args {
        QStringList packages;
        static Args decode(const ArgReader &in);
    };

    InstallPackagesTool();

    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

    // A name with optional extras and version specifiers ("plotly",
    // "scikit-learn==1.5", "requests[socks]>=2,<3"), surrounding spaces ignored.
    static bool isRequirement(const QString &text);

    // What follows the environment's python3: pip's install command, its
    // options, "--" and the packages.
    static QStringList pipArguments(const QStringList &packages);
};

} // namespace pellox

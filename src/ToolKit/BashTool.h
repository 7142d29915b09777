#pragma once

#include "Sandbox/SandboxProfile.h"
#include "ToolKit/DecodeArgs.h"
#include "ToolKit/Tool.h"

#include <QMap>
#include <optional>

namespace pellox {

// `bash`: one command line run with zsh in the working directory, inside the
// session's sandbox when it has one. Commands the read-only classifier accepts
// run without asking, and therefore always in a stricter sandbox of their own
// (nothing writable but a private /tmp, no network), so a line it misjudges
// can neither write, reach the network nor read secrets.
class BashTool : public Tool {
public:
    static constexpr double kDefaultTimeout = 120;
    static constexpr double kMaxTimeout = 600;
    static constexpr double kMinTimeout = 1;
    static constexpr qsizetype kOutputCap = 60'000;

    struct Args {
        QString command;
        std::optional<qint64> timeout;
        static Args decode(const ArgReader &in);
    };

    QString name() const override;
    QString description() const override;
    SafetyClass safetyClass() const override { return SafetyClass::gated; }
    QString parametersJSONSchema() const override;

    // Auto only for a read-only command whose sandbox can start here.
    SafetyClass safety(const QString &argumentsJSON) const override;
    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

    static bool isOsascriptAppleEventsDenial(const QString &command, const QString &output);

    // The model back-ends' key variables, never handed to a command.
    static const QStringList &backendKeyVariables();
    // Git settings for read-only commands: no system or user configuration,
    // no optional locks, no pager, no fsmonitor, no hooks and no signature checks.
    static QMap<QString, QString> readOnlyGitEnvironment();
    // The sandbox of read-only commands in this context: nothing writable but
    // a fresh, sized /tmp and /var/tmp, no network, and resource bounds.
    static SandboxProfile readOnlyProfile(const ToolContext &context);
    // Whether that sandbox can start on this machine (bubblewrap present and
    // user namespaces allowed); when not, read-only commands ask like any other.
    static bool readOnlySandboxAvailable();
};

} // namespace pellox

#pragma once

#include "ComputerKit/DesktopSession.h"
#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"

#include <QSet>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

// The agent's one tool for the user's desktop: sixteen actions selected by
// "action", each carried out by one DesktopSession operation.
class ComputerTool : public DeclaredTool {
public:
    struct Resolved {
        std::shared_ptr<DesktopSession> session;
        bool enabled = false; // the user's desktop-control switch, read as the call runs
    };
    // Called for every executed call; may be called from any thread.
    using Resolver = std::function<QCoro::Task<Resolved>()>;
    // Rates a Shortcut by name before it runs.
    using ShortcutRiskFunction = std::function<SafetyClass(const QString &name)>;

    struct Args {
        QString action;
        std::optional<QString> name, input, app, element, role, combo, menu, direction, path, text;
        std::optional<bool> submit;
        std::optional<double> x, y;
        static Args decode(const ArgReader &in);
    };

    static const QString toolName;
    static const QSet<QString> &knownArgKeys();
    static const QStringList &actionNames();

    explicit ComputerTool(Resolver resolve, std::optional<ShortcutRiskFunction> shortcutRisk = std::nullopt);
    // A tool whose every call gets this session and switch.
    ComputerTool(std::shared_ptr<DesktopSession> session, bool enabled,
                 std::optional<ShortcutRiskFunction> shortcutRisk = std::nullopt);

    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;
    SafetyClass safety(const QString &argumentsJSON) const override;
    std::optional<QString> approvalSummary(const QString &argumentsJSON) const override;

    // The top-level keys of an arguments object that are not arguments, sorted.
    static QStringList unknownArgKeys(const QString &argumentsJSON);
    // The error text, with the remedy appended when it says accessibility is missing.
    static QString withAccessibilityHint(const QString &error);
    // After a click on a menu path that does not exist: the menus there are.
    static QCoro::Task<QString> menuHint(QString app, QString topMenu, std::shared_ptr<DesktopSession> session);

private:
    QCoro::Task<ToolResult> perform(QString argumentsJSON);

    Resolver m_resolve;
    std::optional<ShortcutRiskFunction> m_shortcutRisk;
};

} // namespace pellox

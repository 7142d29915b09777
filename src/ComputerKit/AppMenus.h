#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// An application's menu bar read and clicked through the accessibility bus.
// Every function blocks its thread on inter-process requests: call them off
// the GUI thread.
namespace pellox::AppMenus {

struct Outcome {
    std::optional<QString> output{}; // titles joined with ", "
    std::optional<QString> error{};
};

// What every error about a menu or item that does not exist contains.
inline constexpr QStringView missingMarker = u"no such menu";

// The menu bar's titles, or with `menu` the titles of that menu's items.
Outcome list(const QString &app, const std::optional<QString> &menu);
// Activates the item at `path` (two or three titles).
Outcome click(const QString &app, const QStringList &path);

} // namespace pellox::AppMenus

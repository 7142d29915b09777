#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {

// What the desktop session's operations answer. An `error` is meant for the
// model; none of these is stored.
struct ShortcutList {
    QStringList names{};
    std::optional<QString> error{};
};

struct ShortcutRunResult {
    std::optional<QString> output{};
    std::optional<QString> error{};
};

struct ActionResult {
    std::optional<QString> output{};
    std::optional<QString> error{};
    QMap<QString, QString> detail{}; // how an input action was carried out
};

struct ScreenshotResult {
    std::optional<QString> pngBase64{};
    std::optional<int> width{};
    std::optional<int> height{};
    std::optional<QString> error{};
};

} // namespace pellox

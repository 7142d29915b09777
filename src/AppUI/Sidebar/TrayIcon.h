#pragma once

#include "AppModel/Shell/ColorScheme.h"

#include <QIcon>
#include <QImage>
#include <QString>
#include <optional>

// The tray's image: the bundled monochrome glyph, 18 points, tinted for the
// scheme (light in dark, dark in light: trays take no template images) over a
// thin outline of the opposite colour, so that it shows on a panel of either
// colour whatever the scheme; else the symbol map's "hurricane"; else an empty
// 18×18 image. Built once per scheme and pixel ratio, on first use.
namespace pellox::TrayIcon {

inline constexpr int side = 18;

QImage image(ColorScheme scheme, qreal devicePixelRatio = 1);

// The icon the tray shows, with `badge` (the count of sessions that wait for
// the user) painted on its corner, since trays show no text beside icons.
QIcon icon(ColorScheme scheme, const std::optional<QString> &badge);

} // namespace pellox::TrayIcon

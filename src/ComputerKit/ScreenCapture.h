#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <optional>
#include <variant>

// Pictures of the X display, taken in process from the root window.
namespace pellox::ScreenCapture {

// The primary output's rectangle on the root window (the whole root window
// when the display names no primary output); none without a display.
std::optional<QRect> primaryOutput();
// The primary output as an image, or why it could not be taken.
std::variant<QImage, QString> capture();
// The image as PNG bytes.
QByteArray encodePng(const QImage &image);

} // namespace pellox::ScreenCapture

#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

// A chart's PNG, as a rich-output page hands it over when its download
// button is pressed, and its save.
namespace pellox::ChartPNG {

// The name of the page's message.
inline constexpr auto messageName = "pxDownloadPNG";
inline constexpr auto dataURLPrefix = "data:image/png;base64,";

// The name the save dialog proposes.
QString defaultFileName();

// The image of a message, or none when the message is to be ignored: another
// name, not from the host page's main frame, a body that is not text, without
// the PNG data-URL prefix, bad base64 (strict: white space is bad too), or no bytes.
std::optional<QByteArray> bytes(const QString &name, bool fromMainFrame, const QJsonValue &body);

// The notice of a failed save.
QString failureNotice(const QString &reason);

// Writes the image at `path`, whole and atomically, off the GUI thread; a
// failure's notice goes to `notify` (the workspace's banner). True when written.
QCoro::Task<bool> save(QString path, QByteArray png, std::function<void(QString)> notify);

} // namespace pellox::ChartPNG

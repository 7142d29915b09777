#pragma once

#include "NotebookKit/Output.h"
#include "ToolKit/ToolResult.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// What the media tools hand back: the media as notebook data outputs, one per
// image or video, and for the model only a short note of what was shown.
namespace pellox::MediaOutput {

// A data output holding the image as "image/png" base64. PNG bytes are kept as
// they are; another format (JPEG, WebP …) is converted. Throws Error when the
// bytes are no image this system can read.
Output image(const QByteArray &bytes);
// A data output holding a "text/html" video element that plays the MP4 bytes
// from a base64 data address.
Output video(const QByteArray &mp4);

// The result of a successful call: `summary`, then one "[rendered <type>]"
// line per output.
ToolResult rendered(const QString &summary, const QList<Output> &outputs);

// A failed call: `message` as the result's text, marked as an error.
ToolResult failure(QString message);

// A service's reply read as a JSON object. Throws Error, naming `service`
// ("the video service"), when it is anything else.
QJsonObject replyObject(const QByteArray &reply, const QString &service);

// `text` with every non-empty key in `keys` replaced, so that a service that
// echoes a key in its error never puts it before the model or the user.
QString withoutKeys(QString text, const QStringList &keys);

} // namespace pellox::MediaOutput

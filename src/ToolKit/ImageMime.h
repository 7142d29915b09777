#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace pellox {

// The MIME type of image bytes: PNG, JPEG, GIF or WebP told by their leading
// bytes first, then by the file name's extension; none for anything else.
// Used wherever the system takes in an image file (analysis, attachments).
std::optional<QString> imageMime(const QByteArray &data, const QString &name);

} // namespace pellox

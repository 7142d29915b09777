#pragma once

#include "AppModel/Session/ItemId.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>

namespace pellox {

// Text pasted into the composer, which the application keeps whole although
// only its start goes to the model: in memory until its message is sent, then
// in a file of its own beside the session (never inside the session file).
struct PastedText {
    QString whole{};       // the whole text while the session holds it in memory
    QString file{};        // the file that keeps it whole, once its message was sent
    qint64 sentBytes = 0;  // how much of it goes to the model, in UTF-8 bytes

    friend bool operator==(const PastedText &, const PastedText &) = default;
};

// A file attached in the composer and sent with a message. Equal when every
// field is, the id included: the same file attached twice is two attachments.
struct Attachment {
    QUuid id = newItemId(); // fixed when made; the chip's identity
    QString name{};                 // last path component
    QString content{};              // the text; empty for images and binary files
    qint64 bytes = 0;
    std::optional<QByteArray> thumbnailData{}; // a small encoded image, for images only
    std::optional<QString> imageDataURL{};     // "data:<type>;base64,…" when it may go to the model
    std::optional<PastedText> pasted{};        // for a paste: the whole of it

    bool isText() const { return !content.isEmpty(); }
    bool isImage() const { return thumbnailData.has_value(); }
    // The size as the application writes sizes ("12 KB").
    QString sizeLabel() const;
    // Only part of a paste goes to the model.
    bool isCut() const { return pasted && pasted->sentBytes < bytes; }
    // The size, and for a paste that is cut how much of it is sent
    // ("5.2 MB · first 200 KB sent").
    QString sizeNote() const;

    friend bool operator==(const Attachment &, const Attachment &) = default;
};

} // namespace pellox

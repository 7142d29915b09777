#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>

namespace pellox {

// A file attached in the composer and sent with a message. Equal when every
// field is, the id included: the same file attached twice is two attachments.
struct Attachment {
    QUuid id = QUuid::createUuid(); // fixed when made; the chip's identity
    QString name{};                 // last path component
    QString content{};              // the text; empty for images and binary files
    qint64 bytes = 0;
    std::optional<QByteArray> thumbnailData{}; // a small encoded image, for images only
    std::optional<QString> imageDataURL{};     // "data:<type>;base64,…" when it may go to the model

    bool isText() const { return !content.isEmpty(); }
    bool isImage() const { return thumbnailData.has_value(); }
    // The size as the application writes sizes ("12 KB").
    QString sizeLabel() const;

    friend bool operator==(const Attachment &, const Attachment &) = default;
};

} // namespace pellox

#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// Real images in the four formats the image tools take: PNG and JPEG written by
// Qt's encoders; GIF and WebP (Qt writes neither) as the smallest complete 1×1
// files.
namespace pellox::test::images {

inline QByteArray encoded(const char *format)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QByteArray png()
{
    return encoded("PNG");
}

inline QByteArray jpeg()
{
    return encoded("JPEG");
}

inline QByteArray gif()
{
    return QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
}

inline QByteArray webp()
{
    // Lossless (VP8L): "RIFF", size 26, "WEBP", one "VP8L" chunk of 13 bytes and its pad byte.
    return QByteArray::fromBase64("UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA==");
}

} // namespace pellox::test::images

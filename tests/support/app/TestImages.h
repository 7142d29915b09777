#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>
#include <gtest/gtest.h>

// Real images for the tests of thumbnails and attachments, encoded with Qt's
// own encoders; the EXIF block Qt does not write is put together here.
namespace pellox::test {

inline QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, 95));
    return bytes;
}

inline QImage decodedPNG(const QByteArray &png)
{
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), "png");
    return reader.read();
}

// Left half red, right half blue.
inline QImage halves(QSize size, QColor left, QColor right)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(right);
    QPainter(&image).fillRect(0, 0, size.width() / 2, size.height(), left);
    return image;
}

inline QByteArray bigEndian16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray ifdEntry(quint16 tag, quint16 type, quint32 value)
{
    // A SHORT value sits in the first two bytes of the value field.
    return bigEndian16(tag) + bigEndian16(type) + bigEndian32(1)
        + (type == 3 ? bigEndian16(quint16(value)) + bigEndian16(0) : bigEndian32(value));
}

// A JPEG whose EXIF block says "turn 90° clockwise to show" (orientation 6)
// and carries its own embedded thumbnail. Qt writes no EXIF, so the APP1
// segment is put together here, right after the start-of-image marker.
inline QByteArray rotatedJPEGWithThumbnail(const QImage &stored, const QImage &embedded)
{
    const QByteArray thumb = encoded(embedded, "JPG");
    QByteArray tiff = "MM" + bigEndian16(42) + bigEndian32(8);
    // IFD0 at 8: orientation; the next IFD follows it.
    const quint32 ifd1 = 8 + 2 + 12 + 4;
    tiff += bigEndian16(1) + ifdEntry(0x0112, 3, 6) + bigEndian32(ifd1);
    // IFD1: the embedded thumbnail, JPEG-compressed, right after the IFD.
    const quint32 thumbOffset = ifd1 + 2 + 3 * 12 + 4;
    tiff += bigEndian16(3) + ifdEntry(0x0103, 3, 6) + ifdEntry(0x0201, 4, thumbOffset)
        + ifdEntry(0x0202, 4, quint32(thumb.size())) + bigEndian32(0);
    tiff += thumb;
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const QByteArray app1 = QByteArray("\xFF\xE1", 2) + bigEndian16(quint16(payload.size() + 2)) + payload;
    QByteArray jpeg = encoded(stored, "JPG");
    jpeg.insert(2, app1);
    return jpeg;
}

inline bool near(QColor actual, QColor expected)
{
    return qAbs(actual.red() - expected.red()) < 60 && qAbs(actual.green() - expected.green()) < 60
        && qAbs(actual.blue() - expected.blue()) < 60;
}

} // namespace pellox::test

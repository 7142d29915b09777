// Decodes one of the icon PNGs at build time into the pixels the application
// would decode from it at start-up, so that start-up reads them as they lie in
// its resources instead of inflating and unfiltering the PNG first.
//   pellox-icon-pixels IN.png OUT.pixels [SIDE]
// With SIDE, the picture is scaled smoothly to SIDE pixels square first, as
// AppIcon scales the artwork to sizes it has no PNG of.
// The output is "PXIC", then width, height, bytes per line and QImage::Format
// (four little-endian 32-bit numbers), then the lines as QImage holds them.
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtEndian>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s IN.png OUT.pixels [SIDE]\n", argv[0]);
        return 2;
    }
    // Read exactly as the application reads its PNGs (AppIcon::imageAt).
    QImageReader reader(QString::fromLocal8Bit(argv[1]), "png");
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(reader.errorString()));
        return 1;
    }
    if (argc == 4) {
        bool isNumber = false;
        const int side = QByteArray(argv[3]).toInt(&isNumber);
        if (!isNumber || side <= 0) {
            std::fprintf(stderr, "not a size: %s\n", argv[3]);
            return 2;
        }
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray out("PXIC");
    for (const qint64 number : {qint64(image.width()), qint64(image.height()), image.bytesPerLine(),
                                qint64(image.format())}) {
        char word[4];
        qToLittleEndian(quint32(number), word);
        out.append(word, 4);
    }
    out.append(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

// Renders AppIcon.svg into the PNGs beside it (the application's own icon and
// the sizes of the hicolor icon theme), and TrayGlyph.svg into the tray's. A development tool: run render-icons.sh
// after changing the drawing and commit the PNGs.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <utility>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QSvgRenderer svg(QStringLiteral("AppIcon.svg"));
    if (!svg.isValid()) {
        std::fprintf(stderr, "AppIcon.svg does not parse\n");
        return 1;
    }
    for (const int size : {1024, 256, 128, 48}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        painter.end();
        const QString name = QStringLiteral("AppIcon-%1.png").arg(size);
        if (!image.save(name)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            return 1;
        }
    }
    // The tray's glyph, at the tray's size and twice it.
    QSvgRenderer glyph(QStringLiteral("TrayGlyph.svg"));
    if (!glyph.isValid()) {
        std::fprintf(stderr, "TrayGlyph.svg does not parse\n");
        return 1;
    }
    for (const auto &[size, name] : {std::pair{18, "TrayGlyph.png"}, std::pair{36, "TrayGlyph@2x.png"}}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        glyph.render(&painter);
        painter.end();
        if (!image.save(QString::fromLatin1(name))) {
            std::fprintf(stderr, "cannot write %s\n", name);
            return 1;
        }
    }
    return 0;
}

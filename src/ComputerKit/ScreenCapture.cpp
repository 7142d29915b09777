#include "ComputerKit/ScreenCapture.h"

#include "ComputerKit/ComputerPermissions.h"
#include "ComputerKit/X11Extensions.h"
#include "ComputerKit/XConnection.h"

#include <QBuffer>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Qt::StringLiterals;

namespace pellox::ScreenCapture {

namespace {

std::optional<QRect> outputOf(Display *display)
{
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, root, &attributes))
        return std::nullopt;
    const QRect whole(0, 0, attributes.width, attributes.height);
    int eventBase = 0, errorBase = 0;
    const ComputerKit::XRandrLibrary *xrandr = ComputerKit::xrandrLibrary();
    if (!xrandr || !xrandr->XRRQueryExtension(display, &eventBase, &errorBase))
        return whole;
    XRRScreenResources *resources = xrandr->XRRGetScreenResourcesCurrent(display, root);
    if (!resources)
        return whole;
    QRect result = whole;
    const RROutput primary = xrandr->XRRGetOutputPrimary(display, root);
    if (primary) {
        if (XRROutputInfo *output = xrandr->XRRGetOutputInfo(display, resources, primary)) {
            if (output->crtc) {
                if (XRRCrtcInfo *crtc = xrandr->XRRGetCrtcInfo(display, resources, output->crtc)) {
                    const QRect area(crtc->x, crtc->y, int(crtc->width), int(crtc->height));
                    if (!area.isEmpty())
                        result = area.intersected(whole);
                    xrandr->XRRFreeCrtcInfo(crtc);
                }
            }
            xrandr->XRRFreeOutputInfo(output);
        }
    }
    xrandr->XRRFreeScreenResources(resources);
    return result;
}

// Each channel's shift and width in a pixel of the visual's masks.
struct Channel {
    int shift = 0;
    int bits = 0;
    explicit Channel(unsigned long mask)
    {
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
    }
    int value(unsigned long pixel) const
    {
        if (bits == 0)
            return 0;
        const unsigned long raw = (pixel >> shift) & ((1ul << bits) - 1);
        return int(raw * 255 / ((1ul << bits) - 1));
    }
};

QImage toImage(XImage *image)
{
    // The usual true-colour layout is already Qt's RGB32 in memory.
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000
        && image->green_mask == 0x00ff00 && image->blue_mask == 0x0000ff)
        return QImage(reinterpret_cast<const uchar *>(image->data), image->width, image->height,
                      image->bytes_per_line, QImage::Format_RGB32)
            .copy();
    const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
    QImage result(image->width, image->height, QImage::Format_RGB32);
    for (int y = 0; y < image->height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            line[x] = qRgb(red.value(pixel), green.value(pixel), blue.value(pixel));
        }
    }
    return result;
}

} // namespace

std::optional<QRect> primaryOutput()
{
    const ComputerKit::XConnection display = ComputerKit::openDisplay();
    if (!display)
        return std::nullopt;
    return outputOf(display.get());
}

std::variant<QImage, QString> capture()
{
    if (ComputerPermissions::waylandSession())
        return ComputerPermissions::waylandRefusal();
    const ComputerKit::XConnection display = ComputerKit::openDisplay();
    if (!display)
        return u"no X display to capture (DISPLAY is not set or cannot be reached)"_s;
    const auto area = outputOf(display.get());
    if (!area || area->isEmpty())
        return u"no image"_s;
    XImage *image = XGetImage(display.get(), DefaultRootWindow(display.get()), area->x(), area->y(),
                              unsigned(area->width()), unsigned(area->height()), AllPlanes, ZPixmap);
    if (!image)
        return u"no image"_s;
    QImage result = toImage(image);
    XDestroyImage(image);
    return result;
}

QByteArray encodePng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace pellox::ScreenCapture

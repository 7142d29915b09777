// The panel painter draws what the card painter draws, from its cached pieces;
// a plain fill drawn from a kept raster is the shape drawn in place.
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/ScrollBarStyle.h"

#include <QImage>
#include <QStyleFactory>
#include <QPainter>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>

using namespace pellox;

namespace {

QImage drawn(QSize size, qreal ratio, const std::function<void(QPainter &)> &paint)
{
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(0xf4, 0xf4, 0xf6));
    QPainter painter(&image);
    paint(painter);
    painter.end();
    return image;
}

int largestDifference(const QImage &a, const QImage &b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            worst = std::max({worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                              std::abs(p.blue() - q.blue())});
        }
    return worst;
}

} // namespace

TEST(KitPainters, APanelLooksLikeTheCardItStandsFor)
{
    struct Case {
        QRect rect;
        QColor fill;
        QColor stroke;
        int radius;
        qreal ratio;
    };
    const Case cases[] = {
        {{2, 3, 300, 180}, QColor(0, 0, 0, 8), QColor(0, 0, 0, 40), 7, 1.0},
        {{0, 0, 120, 40}, QColor(10, 132, 255, 31), QColor(10, 132, 255, 140), 7, 1.0},
        {{4, 4, 200, 90}, QColor(255, 255, 255, 20), QColor(), 10, 1.0},
        {{1, 1, 150, 60}, QColor(0, 0, 0, 8), QColor(0, 0, 0, 40), 7, 2.0},
        // Smaller than its corners: drawn as the card itself.
        {{0, 0, 10, 10}, QColor(200, 0, 0, 120), QColor(0, 0, 0, 90), 7, 1.0},
    };
    for (const Case &c : cases) {
        const QSize canvas(c.rect.right() + 4, c.rect.bottom() + 4);
        const QImage card = drawn(canvas, c.ratio, [&](QPainter &p) {
            Kit::paintCard(p, QRectF(c.rect), c.fill, c.radius, c.stroke);
        });
        const QImage panel = drawn(canvas, c.ratio, [&](QPainter &p) {
            Kit::paintPanel(p, c.rect, c.fill, c.radius, c.stroke);
        });
        EXPECT_LE(largestDifference(card, panel), 3) << c.rect.width() << "x" << c.rect.height() << " @" << c.ratio;
        // Twice, from the cache: the same.
        const QImage again = drawn(canvas, c.ratio, [&](QPainter &p) {
            Kit::paintPanel(p, c.rect, c.fill, c.radius, c.stroke);
        });
        EXPECT_EQ(again, panel);
    }
}

// A line laid out once draws what drawText draws in the same rectangle,
// pixel for pixel: centred at fractions of a pixel, clipped where it
// overflows, its trailing spaces kept, a text with breaks or tabs left to
// drawText; and again when the text or font changed between paints.
TEST(KitPainters, ALineLaidOutOnceDrawsAsDrawTextDoes)
{
    using namespace Qt::StringLiterals;
    QFont small;
    small.setPixelSize(11);
    QFont medium = small;
    medium.setWeight(QFont::Medium);
    QFont large;
    large.setPixelSize(17);
    struct Case {
        QString text;
        QFont font;
        QRect rect;
    };
    const Case cases[] = {
        {u"tag-12"_s, small, {7, 3, 40, 14}},
        {u"file-19.txt"_s, medium, {41, 4, 60, 13}},
        {u"0 B"_s, small, {41, 18, 60, 14}},
        {u"A title wider than its box"_s, large, {2, 1, 80, 12}},
        {u"trailing  "_s, small, {0, 0, 90, 21}},
        {u"ÄÖ ß — ✓ 日本"_s, medium, {3, 2, 120, 17}},
        {u"two\nlines"_s, small, {0, 0, 80, 30}},
        {u"a\ttab"_s, small, {0, 0, 80, 16}},
        {QString(), small, {0, 0, 20, 10}},
    };
    Kit::LineText line;
    for (const Case &c : cases) {
        const QSize canvas(c.rect.right() + 6, c.rect.bottom() + 6);
        for (const qreal ratio : {1.0, 2.0}) {
            const QImage expected = drawn(canvas, ratio, [&](QPainter &p) {
                p.setFont(c.font);
                p.setPen(QColor(20, 30, 200));
                p.drawText(c.rect, Qt::AlignLeft | Qt::AlignVCenter, c.text);
            });
            const QImage laid = drawn(canvas, ratio, [&](QPainter &p) {
                p.setFont(c.font);
                p.setPen(QColor(20, 30, 200));
                line.set(c.text, c.font);
                line.draw(p, c.rect);
            });
            EXPECT_EQ(laid, expected) << c.text.toStdString() << " @" << ratio;
        }
    }
}

// One line drawn for drawText's flags is what drawText draws, pixel for
// pixel, for each alignment it takes on (left, centred, at the top, in the
// middle, clipped or not, with a mnemonic flag and no "&"), the second time
// from what it kept; and it declines, drawing nothing, what it does not lay
// out alike (a mnemonic, a break, the right, the bottom, right to left).
TEST(KitPainters, ALineDrawnForDrawTextsFlagsIsWhatDrawTextDraws)
{
    using namespace Qt::StringLiterals;
    QFont small;
    small.setPixelSize(11);
    QFont large;
    large.setPixelSize(17);
    large.setWeight(QFont::DemiBold);
    struct Case {
        QString text;
        QFont font;
        QRect rect;
        int flags;
    };
    // As a label asks: forced left to right, the one case an image's painter takes too.
    const int left = Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter | Qt::TextExpandTabs | Qt::TextForceLeftToRight;
    const Case drawn[] = {
        {u"Description"_s, small, {3, 2, 90, 15}, left},
        {u"Plan"_s, small, {1, 1, 40, 13}, Qt::AlignLeft | Qt::AlignTop},
        {u"Mark Complete"_s, small, {2, 3, 101, 20}, Qt::AlignVCenter | Qt::AlignHCenter | Qt::TextShowMnemonic},
        {u"Edit"_s, small, {0, 0, 37, 21}, Qt::AlignCenter | Qt::TextHideMnemonic},
        {u"odd width"_s, large, {1, 2, 77, 23}, Qt::AlignCenter},
        {u"Wider than its box by far"_s, small, {2, 1, 60, 14}, Qt::AlignCenter},
        {u"Wider than its box by far"_s, small, {2, 1, 60, 14}, left},
        {u"Wider than its box by far"_s, small, {2, 1, 60, 14}, left | Qt::TextDontClip},
        {u"trailing  "_s, small, {0, 0, 90, 21}, Qt::AlignCenter},
        {u"ÄÖ ß — ✓ 日本"_s, large, {3, 2, 140, 27}, Qt::AlignHCenter | Qt::TextSingleLine},
        {u"שלום and more"_s, small, {2, 2, 120, 16}, left},
    };
    for (const Case &c : drawn) {
        const QSize canvas(c.rect.right() + 40, c.rect.bottom() + 6);
        for (const qreal ratio : {1.0, 2.0}) {
            const auto paint = [&](bool laid) {
                return ::drawn(canvas, ratio, [&](QPainter &p) {
                    // As a widget's painter is.
                    p.setLayoutDirection(Qt::LeftToRight);
                    p.setFont(c.font);
                    p.setPen(QColor(20, 30, 200));
                    if (!laid)
                        p.drawText(c.rect, c.flags, c.text);
                    else
                        EXPECT_TRUE(Kit::drawLine(p, c.rect, c.flags, c.text)) << c.text.toStdString();
                });
            };
            const QImage expected = paint(false);
            const std::string what = c.text.toStdString() + " flags " + std::to_string(c.flags) + " @"
                                     + std::to_string(ratio);
            EXPECT_EQ(paint(true), expected) << what;
            EXPECT_EQ(paint(true), expected) << what << ", again";
        }
    }
    const Case declined[] = {
        {u"&Save"_s, small, {0, 0, 60, 20}, Qt::AlignCenter | Qt::TextShowMnemonic},
        {u"two\nlines"_s, small, {0, 0, 60, 30}, left},
        {u"line\u2028separated"_s, small, {0, 0, 90, 30}, left},
        {u"right"_s, small, {0, 0, 60, 20}, Qt::AlignRight | Qt::AlignVCenter},
        {u"bottom"_s, small, {0, 0, 60, 20}, Qt::AlignLeft | Qt::AlignBottom},
        {u"wraps"_s, small, {0, 0, 60, 20}, left | Qt::TextWordWrap},
        {QString(), small, {0, 0, 60, 20}, left},
        // An image's painter takes the direction from the text's script.
        {u"שלום and more"_s, small, {2, 2, 60, 16}, Qt::AlignCenter},
    };
    for (const Case &c : declined) {
        QImage untouched = ::drawn(QSize(70, 40), 1.0, [](QPainter &) {});
        const QImage image = ::drawn(QSize(70, 40), 1.0, [&](QPainter &p) {
            p.setFont(c.font);
            EXPECT_FALSE(Kit::drawLine(p, c.rect, c.flags, c.text)) << c.text.toStdString();
        });
        EXPECT_EQ(image, untouched) << c.text.toStdString();
    }
    const QImage image = ::drawn(QSize(70, 40), 1.0, [&](QPainter &p) {
        p.setLayoutDirection(Qt::RightToLeft);
        EXPECT_FALSE(Kit::drawLine(p, QRect(0, 0, 60, 20), Qt::AlignCenter, u"mirrored"_s));
    });
    EXPECT_EQ(image, ::drawn(QSize(70, 40), 1.0, [](QPainter &) {}));
}

// The application's style draws an item's text as Fusion does, pixel for
// pixel: in the role's colour or the painter's pen, enabled or not, on the
// quick path and off it.
TEST(KitPainters, TheStyleDrawsAnItemsTextAsFusionDoes)
{
    using namespace Qt::StringLiterals;
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(u"Fusion"_s));
    Kit::ScrollBarStyle kit(QStyleFactory::create(u"Fusion"_s));
    QPalette palette = fusion->standardPalette();
    palette.setColor(QPalette::ButtonText, QColor(200, 40, 10));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    QFont font;
    font.setPixelSize(13);
    struct Case {
        QString text;
        int flags;
        bool enabled;
        QPalette::ColorRole role;
    };
    const Case cases[] = {
        {u"Attachments"_s, Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter, true, QPalette::WindowText},
        {u"Open Session"_s, Qt::AlignCenter | Qt::TextShowMnemonic, true, QPalette::ButtonText},
        {u"Open Session"_s, Qt::AlignCenter | Qt::TextShowMnemonic, false, QPalette::ButtonText},
        {u"pen's colour"_s, Qt::AlignLeft | Qt::AlignVCenter, true, QPalette::NoRole},
        {u"&Close"_s, Qt::AlignCenter | Qt::TextShowMnemonic, true, QPalette::ButtonText},
        {u"to the right"_s, Qt::AlignRight | Qt::AlignVCenter, true, QPalette::ButtonText},
    };
    for (const Case &c : cases) {
        const auto paint = [&](const QStyle &style) {
            return drawn(QSize(130, 30), 1.0, [&](QPainter &p) {
                p.setFont(font);
                p.setPen(QPen(QColor(10, 140, 60), 1.5));
                style.drawItemText(&p, QRect(4, 3, 120, 22), c.flags, palette, c.enabled, c.text, c.role);
                // The painter's pen is the caller's again.
                EXPECT_EQ(p.pen(), QPen(QColor(10, 140, 60), 1.5));
            });
        };
        EXPECT_EQ(paint(kit), paint(*fusion)) << c.text.toStdString() << " flags " << c.flags;
    }
}

// A capsule or card filled with a plain colour comes out pixel for pixel as
// drawing its shape in place does: at whole and fractional places, under a
// moved or scaled painter, on a background of every shade, into an opaque
// and a translucent target; the first time and again from what it kept.
TEST(KitPainters, AFilledCapsuleOrCardIsExactlyItsShapeDrawnInPlace)
{
    struct Case {
        QRectF rect;
        QColor fill;
        qreal radius; // 0: a capsule
    };
    const Case cases[] = {
        {{0, 0, 52, 20}, QColor(175, 82, 222, 46), 0},
        {{3.5, 2.25, 52, 20}, QColor(175, 82, 222, 46), 0},
        {{1, 1, 130, 36}, QColor(120, 120, 128, 23), 7},
        {{2.75, 0.5, 130, 36}, QColor(120, 120, 128, 23), 7},
        {{0, 0, 7, 7}, QColor(255, 59, 48), 0},
        {{4, 5, 61, 21}, QColor(10, 132, 255, 255), 6},
        {{0.5, 0.5, 40, 18}, QColor(255, 255, 255, 128), 0},
    };
    struct Painter {
        qreal ratio;
        QPointF moved;
    };
    const Painter painters[] = {{1.0, {0, 0}}, {1.0, {3, 1}}, {1.0, {0.5, 0.25}}, {2.0, {0, 0}}, {2.0, {1.5, 2}},
                                {1.5, {1, 0}}};
    const auto background = [](QSize pixels, QImage::Format format) {
        QImage image(pixels, format);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (x * y * 7 + 90) % 256));
        return image;
    };
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        for (const Case &c : cases) {
            for (const Painter &at : painters) {
                const QSize canvas = (QSizeF(c.rect.right() + 8, c.rect.bottom() + 8) * at.ratio).toSize();
                const auto paint = [&](const std::function<void(QPainter &)> &shape) {
                    QImage image = background(canvas, format);
                    image.setDevicePixelRatio(at.ratio);
                    QPainter painter(&image);
                    painter.translate(at.moved);
                    shape(painter);
                    painter.end();
                    return image;
                };
                const qreal radius = c.radius > 0 ? c.radius : std::min(c.rect.width(), c.rect.height()) / 2;
                const QImage expected = paint([&](QPainter &p) {
                    p.setRenderHint(QPainter::Antialiasing);
                    p.setPen(Qt::NoPen);
                    p.setBrush(c.fill);
                    p.drawRoundedRect(c.rect, radius, radius);
                });
                const auto kit = [&](QPainter &p) {
                    if (c.radius > 0)
                        Kit::paintCard(p, c.rect, c.fill, c.radius);
                    else
                        Kit::paintCapsule(p, c.rect, c.fill);
                };
                const std::string where = std::to_string(c.rect.x()) + "," + std::to_string(c.rect.y()) + " "
                                          + std::to_string(c.rect.width()) + "x" + std::to_string(c.rect.height())
                                          + " @" + std::to_string(at.ratio) + " moved " + std::to_string(at.moved.x())
                                          + "," + std::to_string(at.moved.y()) + " format " + std::to_string(format);
                EXPECT_EQ(paint(kit), expected) << where;
                EXPECT_EQ(paint(kit), expected) << where << ", again";
            }
        }
    }
}

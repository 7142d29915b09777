// An emoji at the head of a label, drawn from kept pixels as Qt draws the text.
#include "AppUI/Kit/EmojiImage.h"
#include "AppUI/Kit/TextStyle.h"

#include "Support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtMath>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// One symbol beyond the 16-bit range, so it takes two QChars in a QString: code that cuts the head
// off a text has to remove two units, not one.
const QString folder = u"\U0001F4C1"_s;

// Pixels where the two drawings differ.
int differingPixels(const QImage &a, const QImage &b)
{
    // Drawings of different sizes count as one more than all the pixels of the first, so the
    // result is above 0 even when that image is empty, and no pixel is read outside the smaller
    // one.
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differ += a.pixel(x, y) != b.pixel(x, y);
    return differ;
}

// Draws a label that is never shown. It is polished first, so that the style has had its say on
// font and palette, and both sides of a comparison are converted to one format, so that equal
// colours give equal pixel values.
QImage grabbed(QLabel &label, QSize size)
{
    label.resize(size);
    label.ensurePolished();
    return label.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Bare file names, without their folder; a folder that does not exist yet gives an empty list. The
// cache folder is asked for on each call, since a test below moves it while it runs.
QStringList storedImages()
{
    return QDir(Paths::userCacheDir() + u"/emoji"_s).entryList({u"*.pixels"_s}, QDir::Files);
}

} // namespace

// Each case sets up a plain QLabel and the kit's label alike and wants equal hints and not one
// differing pixel. Being close is not enough: a shift by one pixel or another rounding of the
// text's start fails.
TEST(EmojiImage, ALabelDrawnFromThePixelsMeasuresAndLooksAsQtDrawsItsText)
{
    // Without an image there is nothing to compare, so the test is skipped rather than passed.
    if (!Kit::emojiImage(folder, Kit::font(Kit::TextStyle::caption), 1))
        GTEST_SKIP() << "no colour emoji font holds the folder symbol here";
    const struct {
        const char *what;
        QFont font;
        QString text;
        // Added to the hinted height, to check the vertical centring. The values 7 and 3 are odd,
        // so the spare room cannot be split evenly in whole pixels and both labels must round the
        // same way.
        int extraHeight;
    } cases[] = {
        {"caption", Kit::font(Kit::TextStyle::caption), folder + u" acme"_s, 0},
        {"caption in a taller box", Kit::font(Kit::TextStyle::caption), folder + u" acme"_s, 7},
        {"semibold caption2, accents", Kit::font(Kit::TextStyle::caption2, QFont::DemiBold),
         folder + u" Übersicht – ça"_s, 0},
        {"title", Kit::font(Kit::TextStyle::title2), folder + u" pellox"_s, 3},
        {"the emoji alone", Kit::font(Kit::TextStyle::body), folder, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QLabel reference(c.text);
        Kit::EmojiPrefixedLabel label(folder);
        label.setText(c.text);
        // Font and colour role are set after the text, so the kit's label must measure again when
        // its font changes. The cast gives both pointers one type for the list.
        for (QLabel *each : {&reference, static_cast<QLabel *>(&label)}) {
            each->setFont(c.font);
            each->setForegroundRole(QPalette::PlaceholderText);
        }
        EXPECT_EQ(label.sizeHint(), reference.sizeHint());
        EXPECT_EQ(label.minimumSizeHint(), reference.minimumSizeHint());
        // The box comes from the reference alone: a wrong hint of the kit's label cannot change
        // what the two are drawn into.
        const QSize size = reference.sizeHint() + QSize(0, c.extraHeight);
        EXPECT_EQ(differingPixels(grabbed(label, size), grabbed(reference, size)), 0);
    }
    // A text without the emoji at its head is a plain label's.
    QLabel reference(u"acme 📁"_s);
    Kit::EmojiPrefixedLabel label(folder);
    label.setText(u"acme 📁"_s);
    EXPECT_EQ(label.sizeHint(), reference.sizeHint());
    EXPECT_EQ(differingPixels(grabbed(label, reference.sizeHint()), grabbed(reference, reference.sizeHint())), 0);
}

TEST(EmojiImage, ALaterProcessReadsTheKeptPixelsAndADamagedFileIsDrawnAgain)
{
    // A cache folder of its own: the other tests' windows keep their images
    // in the shared one as they run.
    const QTemporaryDir cache;
    const QByteArray shared = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    // Runs on each way out, the skip and failed assertions included. It is declared after the
    // temporary folder and so runs before that is removed: the variable no longer names the folder
    // by then, and images kept in memory are dropped.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CACHE_HOME", shared);
        Kit::forgetEmojiImages();
    });
    const QFont font = Kit::font(Kit::TextStyle::footnote, QFont::Bold);
    // An image kept in memory by an earlier test would be handed out without a file being written
    // to the new folder.
    Kit::forgetEmojiImages();
    const std::optional<Kit::EmojiImage> drawn = Kit::emojiImage(folder, font, 1);
    if (!drawn)
        GTEST_SKIP() << "no colour emoji font holds the folder symbol here";
    ASSERT_EQ(storedImages().size(), 1);
    const QString path = Paths::userCacheDir() + u"/emoji/"_s + storedImages().constFirst();
    // The length of an undamaged file, used below to make a damaged one of equal length and to see
    // that the file was written again.
    const qint64 whole = QFileInfo(path).size();

    // Forgetting what is in memory stands for a new process: the file is all that is left of the
    // first call.
    Kit::forgetEmojiImages();
    const std::optional<Kit::EmojiImage> read = Kit::emojiImage(folder, font, 1);
    ASSERT_TRUE(read);
    EXPECT_EQ(differingPixels(read->image, drawn->image), 0);
    // The measures must come back exactly as well, since the text after the emoji is placed by
    // them.
    EXPECT_EQ(read->advance, drawn->advance);
    EXPECT_EQ(read->ascent, drawn->ascent);
    EXPECT_EQ(read->descent, drawn->descent);

    // A file cut short, one of the right length with wrong content, and an empty one: a check of
    // the length alone would let the second through.
    for (const QByteArray &damage : {QByteArray("pxemoji1"), QByteArray(int(whole), 'x'), QByteArray()}) {
        SCOPED_TRACE(damage.left(8).constData());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damage);
        // Closed before the next call, so that the damage is on disk and not still in a buffer
        // when the file is read.
        file.close();
        Kit::forgetEmojiImages();
        const std::optional<Kit::EmojiImage> again = Kit::emojiImage(folder, font, 1);
        ASSERT_TRUE(again);
        EXPECT_EQ(differingPixels(again->image, drawn->image), 0);
        // For the short and the empty file this shows that a full one was written in its place.
        // For the one of equal length it shows nothing, and the pixels above decide.
        EXPECT_EQ(QFileInfo(path).size(), whole);
    }
    // Another size is another image.
    Kit::emojiImage(folder, Kit::font(Kit::TextStyle::title3), 1);
    EXPECT_EQ(storedImages().size(), 2);
}

// The same line is painted twice, by the kit into the first image and by Qt into the second, and
// the two must match pixel for pixel at widths from ample to less than the emoji's own.
TEST(EmojiImage, APaintedLineIsDrawnAndElidedAsDrawTextWouldDrawIt)
{
    const QFont caption = Kit::font(Kit::TextStyle::caption2);
    if (!Kit::emojiImage(folder, caption, 1))
        GTEST_SKIP() << "no colour emoji font holds the folder symbol here";
    const QString text = folder + u" a-folder-with-a-long-name · Yesterday 9:05 PM"_s;
    // Rounded up, so that the first case's width surely holds the whole text and nothing is elided
    // there.
    const int whole = qCeil(QFontMetricsF(caption).horizontalAdvance(text));
    const struct {
        const char *what;
        QString text;
        int width;
    } cases[] = {
        {"whole", text, whole + 10},
        {"elided", text, whole / 2},
        {"elided to the emoji and an ellipsis", text, 30},
        {"narrower than the emoji", text, 6},
        {"no emoji at its head", u"a-folder · Yesterday"_s, 60},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Kit::advanceWithEmoji(c.text, folder, caption, 1), QFontMetricsF(caption).horizontalAdvance(c.text));
        QImage images[2];
        for (int i = 0; i < 2; ++i) {
            // Larger than the text's area on each side: the area starts at 3 and leaves 17 pixels
            // free on the right, so anything painted outside it is compared too.
            images[i] = QImage(c.width + 20, 24, QImage::Format_ARGB32_Premultiplied);
            images[i].fill(Qt::white);
            QPainter painter(&images[i]);
            painter.setFont(caption);
            painter.setPen(QColor(0x55, 0x66, 0x77));
            const QRectF area(3, 2, c.width, 19);
            if (i == 0)
                Kit::drawTextWithEmoji(painter, area, Qt::AlignLeft | Qt::AlignVCenter, c.text, folder, c.width);
            else
                painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                                 QFontMetrics(caption).elidedText(c.text, Qt::ElideRight, c.width));
        }
        EXPECT_EQ(differingPixels(images[0], images[1]), 0);
    }
}

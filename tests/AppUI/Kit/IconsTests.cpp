// Symbol names drawn from the bundled icon set, tinted, with a visible fallback.
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Theme.h"

#include "support/CapturedMessages.h"
#include "support/HeapInUse.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <QImage>
#include <QPixmapCache>
#include <QResource>
#include <gtest/gtest.h>
#include <thread>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

bool drawsSomething(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

QImage fallbackImage(int size)
{
    return Kit::icon(u"no.such.symbol.anywhere"_s, QColor(Qt::black), size, 1.0).toImage();
}

} // namespace

TEST(Icons, EverySymbolOfTheMapDrawsItsOwnIcon)
{
    const QStringList names = Kit::symbolNames();
    ASSERT_FALSE(names.isEmpty());
    const QImage fallback = fallbackImage(24);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(Kit::hasSymbol(name));
        const QImage image = Kit::icon(name, QColor(Qt::black), 24, 1.0).toImage();
        EXPECT_EQ(image.size(), QSize(24, 24));
        EXPECT_TRUE(drawsSomething(image));
        EXPECT_NE(image, fallback);
    }
}

TEST(Icons, AnUnknownNameDrawsTheFallbackAndIsLoggedOnce)
{
    const test::CapturedMessages messages;
    const QString unknown = u"sparkles.and.unicorns"_s;
    EXPECT_FALSE(Kit::hasSymbol(unknown));
    const QImage first = Kit::icon(unknown, QColor(Qt::black), 24, 1.0).toImage();
    EXPECT_TRUE(drawsSomething(first));
    EXPECT_EQ(first, fallbackImage(24));
    Kit::icon(unknown, QColor(Qt::red), 32, 1.0);
    const QStringList logged = messages.messages().filter(unknown);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().startsWith(u"pellox.kit "_s));
}

TEST(Icons, TheIconTakesTheColourItIsGiven)
{
    // The middle of a filled circle is fully covered: it shows the tint itself.
    for (const ColorRole role : {ColorRole::red, ColorRole::teal, ColorRole::indigo}) {
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            const QColor tint = Kit::color(role, scheme);
            const QImage image = Kit::icon(u"circle.fill"_s, role, scheme, 24, 1.0).toImage();
            EXPECT_EQ(QColor(image.pixel(12, 12)), tint) << toString(role).toStdString();
        }
    }
    const QImage red = Kit::icon(u"folder.fill"_s, QColor(Qt::red), 24, 1.0).toImage();
    const QImage blue = Kit::icon(u"folder.fill"_s, QColor(Qt::blue), 24, 1.0).toImage();
    EXPECT_NE(red, blue);
}

TEST(Icons, AHighDensityScreenGetsMorePixelsAtTheSameSize)
{
    const QPixmap pixmap = Kit::icon(u"checkmark"_s, QColor(Qt::black), 16, 2.0);
    EXPECT_EQ(pixmap.size(), QSize(32, 32));
    EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
    EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(16, 16));
}

TEST(Icons, ASymbolIconRendersAtTheSizeAskedFor)
{
    const QIcon icon = Kit::symbolIcon(u"gearshape"_s, QColor(Qt::darkGreen));
    const QPixmap normal = icon.pixmap(QSize(20, 20), 1.0);
    const QPixmap disabled = icon.pixmap(QSize(20, 20), 1.0, QIcon::Disabled);
    EXPECT_EQ(normal.size(), QSize(20, 20));
    EXPECT_TRUE(drawsSomething(normal.toImage()));
    EXPECT_NE(normal.toImage(), disabled.toImage());
}

// Once a symbol's pixmaps are dropped, what stays is about its SVG text: not
// a parsed document with a second copy of every path per symbol.
TEST(Icons, ASymbolDrawnAndDroppedKeepsLittleMoreThanItsText)
{
    if (!test::exactHeapCountsOrRerun())
        return;
    const QStringList names = Kit::symbolNames();
    ASSERT_GE(names.size(), 10);
    // The symbol map and the painting machinery, set up once for any symbol.
    Kit::icon(names.first(), QColor(Qt::black), 24, 1.0);
    QPixmapCache::clear();
    qint64 textBytes = 0;
    for (const QString &name : names) {
        QFile file(u":/pellox/icons/"_s + name + u".svg"_s);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        textBytes += file.size();
    }
    const qint64 before = test::heapBytesInUse();
    QList<QImage> first;
    for (const QString &name : names)
        first.append(Kit::icon(name, QColor(Qt::black), 40, 1.0).toImage());
    first.clear();
    QPixmapCache::clear();
    const qint64 held = test::heapBytesInUse() - before;
    EXPECT_LT(held, 2 * textBytes + 1024 * names.size()) << "bytes held for " << names.size() << " symbols";

    // Drawn again from what was kept, each is what its first drawing was,
    // whichever symbol was drawn just before it.
    const QStringList some = names.mid(0, 10);
    QList<QImage> forward;
    for (const QString &name : some) {
        forward.append(Kit::icon(name, QColor(Qt::darkCyan), 33, 1.0).toImage());
        if (forward.size() > 1)
            EXPECT_NE(forward.last(), forward[forward.size() - 2]) << name.toStdString() << " drew its neighbour";
        QPixmapCache::clear();
        EXPECT_EQ(Kit::icon(name, QColor(Qt::darkCyan), 33, 1.0).toImage(), forward.last()) << name.toStdString();
        QPixmapCache::clear();
    }
    for (qsizetype i = some.size() - 1; i >= 0; --i) {
        EXPECT_EQ(Kit::icon(some[i], QColor(Qt::darkCyan), 33, 1.0).toImage(), forward[i]) << some[i].toStdString();
        QPixmapCache::clear();
    }
}

// The map and the symbols are read in place: inflating any of them would
// bring the decompressor's code and buffers into the start-up.
TEST(Icons, TheMapAndTheSymbolsAreStoredUncompressed)
{
    QStringList paths{u":/pellox/icons/symbols.map"_s};
    for (const QString &name : Kit::symbolNames())
        paths.append(u":/pellox/icons/"_s + name + u".svg"_s);
    for (const QString &path : paths) {
        const QResource resource(path);
        ASSERT_TRUE(resource.isValid()) << path.toStdString();
        EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression) << path.toStdString();
    }
}

// The shapes a start drew before its first frame are listed once it is out;
// the next start draws them ahead on another thread, and what the window then
// draws from them is what it draws without.
TEST(Icons, TheLastStartsSymbolsAreDrawnAheadAndLookTheSame)
{
    const test::TempWorkspace workspace;
    const QString list = workspace.path(u"start-symbols"_s);
    QPixmapCache::clear();
    Kit::StartSymbols::beginRecording();
    const QImage folderShape = Kit::icon(u"folder"_s, QColor(200, 30, 40), 16, 1.0).toImage();
    const QImage gearShape = Kit::icon(u"gearshape.fill"_s, QColor(20, 90, 200, 160), 9, 2.0).toImage();
    Kit::icon(u"folder"_s, QColor(Qt::green), 16, 1.0); // the same shape: listed once
    Kit::icon(u"no.such.symbol.anywhere"_s, QColor(Qt::black), 12, 1.0);
    Kit::StartSymbols::finishRecording(list);
    const QByteArray written = workspace.read(u"start-symbols"_s);
    EXPECT_EQ(written, "folder/16\ngearshape.fill/18\nno.such.symbol.anywhere/12\n");
    struct stat mode {};
    ASSERT_EQ(::stat(QFile::encodeName(list).constData(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0600u);

    // A list with lines no start writes: only the symbols the map knows, at
    // sizes a window draws, are drawn.
    workspace.write(u"start-symbols"_s, written + "folder/abc\nfolder/99999\n../../etc/passwd/12\n\nfolder\n");
    std::thread([&] { Kit::StartSymbols::prepare(list); }).join();
    EXPECT_EQ(Kit::StartSymbols::waiting(), 2);
    QPixmapCache::clear();
    EXPECT_EQ(Kit::icon(u"folder"_s, QColor(200, 30, 40), 16, 1.0).toImage(), folderShape);
    EXPECT_EQ(Kit::icon(u"gearshape.fill"_s, QColor(20, 90, 200, 160), 9, 2.0).toImage(), gearShape);
    EXPECT_EQ(Kit::StartSymbols::waiting(), 0);

    // Shapes nothing asked for go once the first frame is out; a list that did
    // not change is left as it was.
    std::thread([&] { Kit::StartSymbols::prepare(list); }).join();
    EXPECT_EQ(Kit::StartSymbols::waiting(), 2);
    workspace.write(u"start-symbols"_s, written);
    const auto inode = [&list] {
        struct stat status {};
        return ::stat(QFile::encodeName(list).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    const ino_t before = inode();
    Kit::StartSymbols::beginRecording();
    QPixmapCache::clear();
    Kit::icon(u"folder"_s, QColor(Qt::blue), 16, 1.0);
    Kit::icon(u"gearshape.fill"_s, QColor(Qt::blue), 9, 2.0);
    Kit::icon(u"no.such.symbol.anywhere"_s, QColor(Qt::black), 12, 1.0);
    Kit::StartSymbols::finishRecording(list);
    EXPECT_EQ(Kit::StartSymbols::waiting(), 0);
    EXPECT_EQ(inode(), before);
    EXPECT_EQ(workspace.read(u"start-symbols"_s), written);
}

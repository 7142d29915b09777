#include "ToolKit/ImageMime.h"
#include "ToolKit/ImageFixtures.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace images = pellox::test::images;

TEST(ImageMime, NamesImagesByContentFirstThenByExtension)
{
    // The fixtures are what they claim to be.
    ASSERT_FALSE(QImage::fromData(images::png()).isNull());
    ASSERT_FALSE(QImage::fromData(images::jpeg()).isNull());
    ASSERT_FALSE(QImage::fromData(images::gif(), "GIF").isNull());
    ASSERT_EQ(images::webp().size(), 34);

    struct Case {
        const char *file;
        QByteArray bytes;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"a.png", images::png(), u"image/png"_s},
        {"b.jpeg", images::jpeg(), u"image/jpeg"_s},
        {"c.gif", images::gif(), u"image/gif"_s},
        {"d.webp", images::webp(), u"image/webp"_s},
        // Content wins over the name.
        {"photo.jpg", images::png(), u"image/png"_s},
        {"scan.png", images::jpeg(), u"image/jpeg"_s},
        {"no-extension", images::gif(), u"image/gif"_s},
        // Content that matches nothing falls back to the name.
        {"x.png", "just some text\n", u"image/png"_s},
        {"x.WEBP", "just some text\n", u"image/webp"_s},
        {"x.JPG", "", u"image/jpeg"_s},
        {"notes.txt", "just some text\n", std::nullopt},
        {"README", "just some text\n", std::nullopt},
        // Too short for the signature it starts with.
        {"short", QByteArray("\x89PNG\r\n", 6), std::nullopt},
        {"tiny", QByteArray("\xFF\xD8", 2), std::nullopt},
        {"riff", QByteArray("RIFF\0\0\0\0WEB", 11), std::nullopt},
        {"wave.wav", QByteArray("RIFF\0\0\0\0WAVEfmt ", 16), std::nullopt},
    };
    test::TempWorkspace workspace;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Read back from a real file, as the tools do.
        QFile file(workspace.write(QString::fromUtf8(c.file), c.bytes));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(imageMime(file.readAll(), QString::fromUtf8(c.file)), c.expected);
    }
    // Only the last path component's extension counts.
    EXPECT_EQ(imageMime("text", u"/tmp/pictures.png/notes"_s), std::nullopt);
    EXPECT_EQ(imageMime("text", u"/tmp/pictures/shot.Png"_s), u"image/png"_s);
}

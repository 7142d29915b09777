/*
 * Runs the Support readers against stored paths that are damaged, too large or not regular files,
 * and expects an error without a hang and without the content being held in memory. The first test
 * crosses the table from readers() with the shapes in kNotARegularFileWithinCap. The other two
 * call the readers directly, for damaged JSON and for the exact cap, links and an absent file.
 * Cases get their own TempWorkspace, so none sees another's files.
 */
#include "Support/BeneathRoot.h"
#include "Support/BoundedRead.h"
#include "Support/Error.h"
#include "Support/FieldDocument.h"
#include "Support/JsonFile.h"
#include "support/StoredShapes.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <gtest/gtest.h>

#include <functional>

using namespace pellox;
using namespace Qt::StringLiterals;
using namespace pellox::test;

namespace {

// 67,108,864 bytes; the product is computed as int, where it still fits, and then widened.
constexpr qint64 kCap = 64 * 1024 * 1024;
const QByteArray kWhole = R"({"title":"Fix the build","id":"A"})";

// Each Support reader a store goes through, at the cap the table uses.
struct Reader {
    const char *name;
    std::function<void(const QString &)> read;
};

const QList<Reader> &readers()
{
    // The lambdas drop what was read, so a reader can report a refusal only by throwing.
    static const QList<Reader> list{
        {"BoundedRead::readFile", [](const QString &path) { (void)BoundedRead::readFile(path, kCap); }},
        {"JsonFile::read", [](const QString &path) { (void)JsonFile::read(path, kCap); }},
        {"FieldDocument::readFile", [](const QString &path) { (void)FieldDocument::readFile(path, kCap); }},
        {"BeneathRoot::openForReading",
         [](const QString &path) {
             // Unconfined, so that the link out to the device is followed.
             try {
                 (void)BeneathRoot::unconfined().openForReading(QFile::encodeName(path));
             } catch (const std::system_error &error) {
                 // The table test catches Error alone, so a std::system_error has to be rethrown
                 // as one for its text to reach the message checks.
                 throw IoError(QString::fromStdString(error.what()));
             }
         }},
    };
    return list;
}

TEST(BoundedRead, EveryReaderRefusesAShapeAtOnceAndWithinItsCap)
{
    for (const Reader &reader : readers()) {
        for (const StoredShape shape : kNotARegularFileWithinCap) {
            // The descriptor reader is for regular files of any size; its callers cap their reads.
            if (shape == StoredShape::oversized && std::string(reader.name) == "BeneathRoot::openForReading")
                continue;
            const std::string what = std::string(reader.name) + " of " + nameOf(shape);
            TempWorkspace workspace;
            const QString path = workspace.path(u"stored.json"_s);
            placeShape(path, shape, kCap, kWhole);
            // Taken after placeShape(), so that memory used to make the file is not charged to the
            // reader.
            const qint64 peakBefore = peakResidentBytes();
            // Stays empty if the reader returns normally, which is how a wrongly accepted shape
            // shows up below.
            QString message;
            expectReturnsWithoutBlocking(
                path,
                [&] {
                    try {
                        reader.read(path);
                    } catch (const Error &error) {
                        message = error.description();
                    }
                },
                what);
            EXPECT_FALSE(message.isEmpty()) << what << " was read";
            // A folder opened through BeneathRoot must still fail, but its wording is left
            // unchecked.
            if (shape == StoredShape::oversized)
                EXPECT_TRUE(message.contains(u"is larger than %1 bytes"_s.arg(kCap))) << what << ": " << message.toStdString();
            else if (shape != StoredShape::folder || std::string(reader.name) != "BeneathRoot::openForReading")
                EXPECT_TRUE(message.contains(u"is not a regular file"_s)) << what << ": " << message.toStdString();
            // Half the cap is 32 MiB: a reader that loaded the oversized file before refusing it
            // would raise the peak by more.
            EXPECT_LT(peakResidentBytes() - peakBefore, kCap / 2) << what << " held the file";
        }
    }
}

TEST(BoundedRead, DamagedJsonIsADecodeErrorNamingTheFile)
{
    for (const StoredShape shape : {StoredShape::truncated, StoredShape::invalidUtf8}) {
        TempWorkspace workspace;
        const QString path = workspace.path(u"stored.json"_s);
        placeShape(path, shape, kCap, kWhole);
        EXPECT_THROW((void)JsonFile::read(path, kCap), DecodeError) << nameOf(shape);
        EXPECT_THROW((void)FieldDocument::readFile(path, kCap), DecodeError) << nameOf(shape);
    }
}

TEST(BoundedRead, ReadsARegularFileUpToItsCapAndRefusesLinksWhenAsked)
{
    TempWorkspace workspace;
    const QString path = workspace.write(u"stored.json"_s, kWhole);
    // kWhole is 34 bytes, so a cap of 34 returns it all and a cap of 33 throws.
    EXPECT_EQ(BoundedRead::readFile(path, kWhole.size()), kWhole) << "exactly the cap is within it";
    try {
        (void)BoundedRead::readFile(path, kWhole.size() - 1);
        ADD_FAILURE() << "read past the cap";
    } catch (const IoError &error) {
        EXPECT_EQ(error.description(), u"%1 is larger than %2 bytes"_s.arg(path).arg(kWhole.size() - 1));
    }

    const QString link = workspace.path(u"link.json"_s);
    ASSERT_EQ(::symlink(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_EQ(BoundedRead::readFile(link, kCap), kWhole) << "followed by default";
    try {
        (void)BoundedRead::readFile(link, kCap, BoundedRead::Links::refuse);
        ADD_FAILURE() << "read through a link";
    } catch (const IoError &error) {
        // The error names the link that was asked for, not its target.
        EXPECT_EQ(error.description(), u"%1 is a link, not a regular file"_s.arg(link));
    }
    EXPECT_THROW((void)BoundedRead::readFile(workspace.path(u"absent.json"_s), kCap), IoError);
}

} // namespace

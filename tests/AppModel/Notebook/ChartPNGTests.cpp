/*
 * Checks the chart download and the page holder without a real web view. The first test hands
 * message names, a main-frame flag and JSON bodies to ChartPNG::bytes, which answers with decoded
 * image bytes or nothing. The second saves such bytes into a temporary workspace, and a callback
 * collects the failure text. The third drives ArtifactsWebViewHolder with plain QObjects for the
 * coordinator and the view, counting the views made and listing the pages loaded.
 */
#include "AppModel/Notebook/ArtifactsWebViewHolder.h"
#include "AppModel/Notebook/ChartPNG.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/app/TestImages.h"

#include <QBuffer>
#include <QFile>
#include <QPointer>
#include <QImage>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

QByteArray pngBytes()
{
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    return test::encoded(image, "PNG");
}

TEST(ChartPNG, OnlyAStrictPNGDataURLFromTheMainFrameIsTaken)
{
    const QByteArray png = pngBytes();
    const QString good = u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64());
    struct Case {
        const char *name;
        QString messageName;
        bool mainFrame;
        QJsonValue body;
        bool taken;
    };
    // Each refused row changes one thing in the good message, so a failure points at one rule. The
    // prefix up to the comma is 22 characters long, so cutting at 40 puts the line feed or the "é"
    // 18 characters into the base64 and leaves the prefix intact.
    const Case cases[] = {
        {"a PNG from the host page", u"pxDownloadPNG"_s, true, good, true},
        {"another name", u"pxSVG"_s, true, good, false},
        {"from a frame", u"pxDownloadPNG"_s, false, good, false},
        {"a body that is not text", u"pxDownloadPNG"_s, true, QJsonValue(42), false},
        {"another image type", u"pxDownloadPNG"_s, true, QString(good).replace(u"png;"_s, u"jpeg;"_s), false},
        {"white space in the base64", u"pxDownloadPNG"_s, true, good.left(40) + u"\n"_s + good.mid(40), false},
        {"a character outside the alphabet", u"pxDownloadPNG"_s, true, good + u"*"_s, false},
        {"text outside Latin-1", u"pxDownloadPNG"_s, true, good.left(40) + u"é"_s + good.mid(40), false},
        {"no bytes", u"pxDownloadPNG"_s, true, u"data:image/png;base64,"_s, false},
    };
    for (const Case &c : cases) {
        const std::optional<QByteArray> bytes = ChartPNG::bytes(c.messageName, c.mainFrame, c.body);
        EXPECT_EQ(bytes.has_value(), c.taken) << c.name;
        if (c.taken)
            EXPECT_EQ(*bytes, png) << c.name;
    }
    EXPECT_EQ(ChartPNG::defaultFileName(), u"chart.png"_s);
}

TEST(ChartPNG, ASaveWritesWholeAndAFailureIsNoticedAndLeavesTheOldFile)
{
    const test::TempWorkspace ws;
    const QString path = ws.path(u"charts/chart.png"_s);
    // Stays unset through the good save, so a value found after the blocked one can only come from
    // that failure.
    std::optional<QString> notice;
    const auto notify = [&notice](QString text) { notice = std::move(text); };
    EXPECT_TRUE(test::runTask(ChartPNG::save(path, pngBytes(), notify)));
    EXPECT_EQ(notice, std::nullopt);
    EXPECT_EQ(ws.read(u"charts/chart.png"_s), pngBytes());

    // A folder in the way of the new file cannot be replaced: the notice says
    // why, and the file beside it is untouched.
    const QString blocked = ws.mkdir(u"charts/taken.png"_s);
    ws.write(u"charts/taken.png/keep"_s, "old");
    EXPECT_FALSE(test::runTask(ChartPNG::save(blocked, pngBytes(), notify)));
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->startsWith(u"Could not save the chart: "_s)) << notice->toStdString();
    // The notice must be longer than its fixed opening, so a failure with no reason given does not
    // pass.
    EXPECT_GT(notice->size(), QString(u"Could not save the chart: "_s).size());
    EXPECT_EQ(ws.read(u"charts/taken.png/keep"_s), "old");
}

TEST(ArtifactsWebViewHolder, MakesOneViewOnFirstUseAndLoadsOnlyAChangedPage)
{
    QStringList loads;
    int made = 0;
    const auto make = [&](QObject *coordinator) -> QObject * {
        ++made;
        EXPECT_NE(coordinator, nullptr);
        return new QObject;
    };
    const auto load = [&](QObject *, const QString &page) { loads << page; };
    // The optional lets the test destroy the holder halfway through and then look at what became
    // of the view.
    std::optional<ArtifactsWebViewHolder> holder(std::in_place);
    EXPECT_EQ(holder->view(), nullptr);
    EXPECT_FALSE(holder->update(u"a"_s, load)); // no view yet: nothing to load
    QObject *coordinator = holder->coordinator([] { return std::make_unique<QObject>(); });
    EXPECT_EQ(holder->coordinator([] { return std::make_unique<QObject>(); }), coordinator);

    // The page refused by update above must not count as loaded: this call makes the view and
    // still has to load "a". The repeats with "a" load nothing, while "b" through update and "c"
    // through webView each load once into the same view.
    QObject *view = holder->webView(u"a"_s, make, load);
    EXPECT_EQ(holder->webView(u"a"_s, make, load), view);
    EXPECT_FALSE(holder->update(u"a"_s, load));
    EXPECT_TRUE(holder->update(u"b"_s, load));
    EXPECT_EQ(holder->webView(u"c"_s, make, load), view);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(loads, (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    EXPECT_EQ(holder->lastHTML(), u"c"_s);

    // The view goes with the holder.
    const QPointer<QObject> watched(view);
    holder.reset();
    EXPECT_TRUE(watched.isNull());
}

} // namespace

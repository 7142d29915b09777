/*
 * Checks which asset requests are answered with a script's bytes and which with nothing. The
 * fixture fills a temporary folder with two allowed scripts and one that isn't allowed, and a
 * lookup built on that folder is asked by URL or by plain name. A successful read is kept in
 * memory by the lookup object, while a miss is not, so the order of writes, removals and lookups
 * matters in these tests. The last test uses the bundled scripts instead of a folder.
 */
#include "AppModel/Shell/AssetLookup.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace pellox;

namespace {

struct LookupCase {
    const char *url;
    const char *servedAs; // nullptr: not served
};

// The folder is filled anew for each test, so a test may change or delete a script without
// affecting the others.
class AssetLookupTest : public ::testing::Test
{
protected:
    test::TempWorkspace folder;
    void SetUp() override
    {
        folder.write(QStringLiteral("plotly.min.js"), "var Plotly = {};");
        folder.write(QStringLiteral("marked.min.js"), "var marked = {};");
        // Beside the allowed ones, but never served.
        folder.write(QStringLiteral("other.min.js"), "var other = {};");
    }
};

TEST_F(AssetLookupTest, ServesOnlyAllowedNamesByTheLastPathComponent)
{
    // The last path component decides, whatever the host, query or fragment:
    // "/a/b/marked.min.js?v=2" would give marked.min.js. A trailing slash is ignored, but "/extra"
    // becomes the name itself. In the last row the script's name stands in the host's place, so
    // the path is empty.
    const LookupCase cases[] = {
        {"pellox-asset://assets/plotly.min.js", "plotly.min.js"},
        {"pellox-asset://assets/marked.min.js", "marked.min.js"},
        {"pellox-asset://elsewhere/marked.min.js", "marked.min.js"},
        {"pellox-asset://assets/a/b/marked.min.js", "marked.min.js"},
        {"pellox-asset://assets/marked.min.js?v=2#top", "marked.min.js"},
        {"pellox-asset://assets/marked.min.js/", "marked.min.js"},
        {"pellox-asset://assets/other.min.js", nullptr},
        {"pellox-asset://assets/missing.js", nullptr},
        {"pellox-asset://assets/marked.min.js/extra", nullptr},
        {"pellox-asset://assets", nullptr},
        {"pellox-asset://assets/", nullptr},
        {"pellox-asset://marked.min.js", nullptr},
    };
    // One lookup serves all rows, so later rows for marked.min.js can be answered from memory. The
    // files stay unchanged here, so the comparison with the disk holds either way.
    AssetLookup lookup(folder.root());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        const auto bytes = lookup.assetData(QUrl(QString::fromUtf8(c.url)));
        if (!c.servedAs) {
            EXPECT_FALSE(bytes.has_value());
            continue;
        }
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, folder.read(QString::fromUtf8(c.servedAs)));
    }
}

TEST_F(AssetLookupTest, SecondReadComesFromMemoryEvenAfterTheFileChanged)
{
    AssetLookup lookup(folder.root());
    // This first read fills the memory that the next two checks rely on; without it the rewritten
    // file would be what gets read.
    ASSERT_EQ(lookup.assetData(QStringLiteral("marked.min.js")), QByteArray("var marked = {};"));
    folder.write(QStringLiteral("marked.min.js"), "changed on disk");
    EXPECT_EQ(lookup.assetData(QStringLiteral("marked.min.js")), QByteArray("var marked = {};"));
    // Even with the file gone the old bytes come back, so a hit doesn't depend on the file still
    // existing.
    ASSERT_TRUE(QFile::remove(folder.path(QStringLiteral("marked.min.js"))));
    EXPECT_EQ(lookup.assetData(QStringLiteral("marked.min.js")), QByteArray("var marked = {};"));
}

TEST_F(AssetLookupTest, MissingFileFailsEachTimeAndIsReadOnceItAppears)
{
    ASSERT_TRUE(QFile::remove(folder.path(QStringLiteral("plotly.min.js"))));
    AssetLookup lookup(folder.root());
    EXPECT_FALSE(lookup.assetData(QStringLiteral("plotly.min.js")).has_value());
    // Asked twice, because the second miss must fail like the first rather than return something
    // stored by it.
    EXPECT_FALSE(lookup.assetData(QStringLiteral("plotly.min.js")).has_value());
    // Nothing was cached for the miss: the file is found once it is there.
    folder.write(QStringLiteral("plotly.min.js"), "late");
    EXPECT_EQ(lookup.assetData(QStringLiteral("plotly.min.js")), QByteArray("late"));
}

TEST(AssetLookupBundled, HoldsBothScriptsFromTheirPackages)
{
    // Built without a folder, the lookup draws on the scripts bundled with the program, so this
    // test needs no fixture.
    AssetLookup lookup;
    const auto marked = lookup.assetData(QStringLiteral("marked.min.js"));
    const auto plotly = lookup.assetData(QStringLiteral("plotly.min.js"));
    ASSERT_TRUE(marked.has_value());
    ASSERT_TRUE(plotly.has_value());
    // marked's browser build defines the global "marked" from a plain script.
    EXPECT_TRUE(marked->contains("g[\"marked\"]")) << marked->left(400).constData();
    EXPECT_TRUE(plotly->contains("plotly.js")) << plotly->left(200).constData();
}

} // namespace

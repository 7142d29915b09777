/*
 * Checks the two things callers rely on in ToolResult: that text() leaves every field it was not
 * given unset, and that equality covers flags, optional fields and text, with differently composed
 * Unicode counting as the same.
 */
#include "ToolKit/ToolResult.h"

#include <QMap>
#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

using namespace pellox;
using namespace Qt::StringLiterals;

TEST(ToolResult, TextSetsOnlyItsTextAndTheNamedFlags)
{
    struct Case {
        const char *what;
        ToolResult made;
        bool isError;
        bool isRecoverableError;
    };
    const std::vector<Case> cases = {
        {"no flags", ToolResult::text(u"done"_s), false, false},
        {"an error", ToolResult::text(u"done"_s, {.isError = true}), true, false},
        {"a recoverable error", ToolResult::text(u"done"_s, {.isError = true, .isRecoverableError = true}), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.made.modelFacingText, u"done"_s);
        EXPECT_EQ(c.made.isError, c.isError);
        EXPECT_EQ(c.made.isRecoverableError, c.isRecoverableError);
        // The optional fields must be absent, not merely empty; an empty list of images would fail
        // here.
        EXPECT_EQ(c.made.outputs, std::nullopt);
        EXPECT_EQ(c.made.preview, std::nullopt);
        EXPECT_EQ(c.made.previews, std::nullopt);
        EXPECT_EQ(c.made.images, std::nullopt);
        EXPECT_EQ(c.made.logDetail, std::nullopt);
    }
}

TEST(ToolResult, EqualWhenEveryFieldIsEqualAsUnicodeText)
{
    // The same word in two forms: nfc has four code units with a single é, nfd has five with a
    // plain e and a combining accent. QString's own == compares code units and would call them
    // different.
    const QString nfc = QString::fromUtf8("caf\u00e9");
    const QString nfd = QString::fromUtf8("cafe\u0301");
    // Sets images and logDetail even when the values passed are empty, so absence has to be made
    // by a reset, as withoutImages does.
    const auto result = [](QString text, QStringList images, QMap<QString, QString> detail) {
        ToolResult made = ToolResult::text(std::move(text));
        made.images = std::move(images);
        made.logDetail = std::move(detail);
        return made;
    };
    const ToolResult base = result(nfc, {"data:image/png;base64," + nfc}, {{nfc, nfc}});

    struct Case {
        const char *what;
        ToolResult other;
        bool equal;
    };
    // Each of these copies departs from base in a single field, so a comparison that skips that
    // field makes its case fail.
    ToolResult flagged = base;
    flagged.isRecoverableError = true;
    ToolResult withoutImages = base;
    withoutImages.images.reset();
    ToolResult withPreview = base;
    withPreview.preview = ChangePreview(nfd, ChangePreview::Kind::create, QString(), nfd);
    // "cafe" without the accent must stay unequal: equivalence joins two spellings of é but does
    // not drop the accent.
    const std::vector<Case> cases = {
        {"the same values", base, true},
        {"canonically equivalent texts, image URLs and log keys and values",
         result(nfd, {"data:image/png;base64," + nfd}, {{nfd, nfd}}), true},
        {"another text", result("cafe", {"data:image/png;base64," + nfc}, {{nfc, nfc}}), false},
        {"another log value", result(nfc, {"data:image/png;base64," + nfc}, {{nfc, "x"}}), false},
        {"a flag differs", flagged, false},
        {"images absent", withoutImages, false},
        {"a preview present", withPreview, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Compared both ways round, so a lopsided operator can't pass.
        EXPECT_EQ(base == c.other, c.equal);
        EXPECT_EQ(c.other == base, c.equal);
    }
}

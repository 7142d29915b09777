// The session's value types: kind raw values, usage figures, attachments and
// the byte-count presenter.
#include "AppModel/Session/Activity.h"
#include "AppModel/Session/ActivityStep.h"
#include "AppModel/Session/Attachment.h"
#include "AppModel/Session/ByteCount.h"
#include "AppModel/Session/CodeArgs.h"
#include "AppModel/Session/ContextStats.h"
#include "AppModel/Session/TranscriptItem.h"
#include "AppModel/Session/UsageStats.h"
#include "AppModel/Session/WriteArgs.h"
#include "support/Printers.h"

#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;
using namespace pellox;

TEST(TranscriptItemKind, RawValuesAreTheCaseNamesAndParseBack)
{
    // The order matters as much as the spelling, because the loop matches names to kinds by
    // position. A new kind needs its name here at the same place as in the declaration.
    const QStringList names{u"user"_s, u"assistant"_s, u"system"_s, u"meta"_s, u"result"_s, u"activity"_s, u"diff"_s,
                            u"context"_s, u"todos"_s, u"subagents"_s, u"reasoning"_s, u"usage"_s, u"setup"_s,
                            u"acknowledgment"_s};
    const auto &kinds = RawValue::all<TranscriptItem::Kind>();
    // The loop indexes names by the position in kinds, so a difference in length has to stop the
    // test before it reads past the end.
    ASSERT_EQ(kinds.size(), names.size());
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        // The numbers must run from zero without gaps. TranscriptModel's KindRole hands them out
        // as plain integers.
        EXPECT_EQ(int(kinds[i]), int(i)) << "declaration order";
        EXPECT_EQ(toString(kinds[i]), names[i]);
        EXPECT_EQ(transcriptItemKindFromRawValue(names[i]), kinds[i]);
    }
    // Parsing neither ignores case nor trims. "tool" is a kind of step and not of transcript item,
    // so it is refused here as well.
    for (const QString &other : {u"User"_s, u""_s, u"tool"_s, u" user"_s})
        EXPECT_EQ(transcriptItemKindFromRawValue(other), std::nullopt) << other.toStdString();
}

TEST(ActivityStepKind, RawValuesParseExactly)
{
    EXPECT_EQ(toString(ActivityStep::Kind::reasoning), u"reasoning"_s);
    EXPECT_EQ(toString(ActivityStep::Kind::tool), u"tool"_s);
    EXPECT_EQ(activityStepKindFromRawValue(u"tool"), ActivityStep::Kind::tool);
    EXPECT_EQ(activityStepKindFromRawValue(u"reasoning"), ActivityStep::Kind::reasoning);
    EXPECT_EQ(activityStepKindFromRawValue(u"Tool"), std::nullopt);
}

TEST(TranscriptItem, NewItemHasTheDefaults)
{
    const TranscriptItem item{.kind = TranscriptItem::Kind::user, .title = u"you"_s, .body = u"hi"_s};
    // An id is made on construction without the caller asking for one, and the check further down
    // shows that a second item gets a different one.
    EXPECT_FALSE(item.id.isNull());
    EXPECT_FALSE(item.isError);
    EXPECT_FALSE(item.isAside);
    EXPECT_FALSE(item.isCollapsed);
    EXPECT_TRUE(item.attachments.isEmpty() && item.outputs.isEmpty() && item.steps.isEmpty() && item.todos.isEmpty()
                && item.subagents.isEmpty());
    EXPECT_FALSE(item.preview || item.cachedDiff || item.contextStats || item.usageStats || item.storedRole);
    EXPECT_NE(TranscriptItem{}.id, item.id) << "each item gets its own id";

    const ActivityStep step{.kind = ActivityStep::Kind::tool, .title = u"bash"_s, .detail = u"{}"_s};
    EXPECT_TRUE(step.result.isEmpty());
    EXPECT_FALSE(step.isError || step.running);
}

// The fraction is usage over limit, capped at 1, so 150 of 100 gives 1.0. A limit that is absent,
// zero or negative gives no fraction at all. NaN usage and infinity over infinity both have NaN as
// their quotient and count as fully used. As NaN never equals anything, one slipping through would
// fail the comparison.
TEST(UsageStats, UsedFraction)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double usage;
        std::optional<double> limit;
        std::optional<double> expected;
    } cases[] = {
        {25, std::nullopt, std::nullopt}, {25, 0.0, std::nullopt}, {25, -5.0, std::nullopt},
        {25, 100.0, 0.25},                {150, 100.0, 1.0},        {100, 100.0, 1.0},
        {nan, 100.0, 1.0},                {inf, inf, 1.0},          {0, 100.0, 0.0},
    };
    for (const Case &c : cases) {
        const UsageStats stats{.label = u"key"_s, .usage = c.usage, .limit = c.limit};
        EXPECT_EQ(stats.usedFraction(), c.expected) << c.usage << " / " << c.limit.value_or(-1);
    }
}

// The border is 10 and is itself not binding: 9.99 is, 10.0 is not. Zero and negative balances
// bind, while an unknown balance does not.
TEST(UsageStats, BalanceIsBinding)
{
    const std::pair<std::optional<double>, bool> cases[] = {
        {std::nullopt, false}, {9.99, true}, {10.0, false}, {250.0, false}, {-3.0, true}, {0.0, true},
    };
    for (const auto &[balance, binding] : cases) {
        const UsageStats stats{.label = u"key"_s, .accountBalance = balance};
        EXPECT_EQ(stats.balanceIsBinding(), binding) << balance.value_or(-1);
    }
}

TEST(UsageStats, EqualityComparesEveryField)
{
    const UsageStats a{.label = u"k"_s, .usage = 1, .limit = 5.0, .isFreeTier = false, .manageURL = u"https://x"_s};
    // Starting from a copy means that the one field set afterwards is the only possible cause of
    // the inequality.
    UsageStats b = a;
    EXPECT_EQ(a, b);
    b.limitRemaining = 4.0;
    EXPECT_NE(a, b) << "absent and present differ";
    ContextStats c{.model = u"m"_s, .contextWindow = 1000};
    ContextStats d = c;
    EXPECT_EQ(c, d);
    d.estimated = true;
    EXPECT_NE(c, d);
}

// The two answers are independent: content makes an attachment text, thumbnail data makes it an
// image, and both.svg is both. An empty text file is neither, since there is no content to tell it
// by.
TEST(Attachment, TextImageAndNeither)
{
    const struct {
        Attachment attachment;
        bool isText;
        bool isImage;
    } cases[] = {
        {{.name = u"a.png"_s, .bytes = 2048, .thumbnailData = QByteArray("png")}, false, true},
        {{.name = u"a.txt"_s, .content = u"hello"_s, .bytes = 5}, true, false},
        {{.name = u"empty.txt"_s, .bytes = 0}, false, false},
        {{.name = u"both.svg"_s, .content = u"<svg/>"_s, .bytes = 6, .thumbnailData = QByteArray("p")}, true, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.attachment.isText(), c.isText) << c.attachment.name.toStdString();
        EXPECT_EQ(c.attachment.isImage(), c.isImage) << c.attachment.name.toStdString();
    }
}

// Two attachments built from the same values still get different ids, while a copy keeps the id of
// its source and stays equal until a field changes.
TEST(Attachment, EqualityIncludesTheId)
{
    const Attachment a{.name = u"a.txt"_s, .content = u"x"_s, .bytes = 1};
    const Attachment b{.name = u"a.txt"_s, .content = u"x"_s, .bytes = 1};
    EXPECT_NE(a, b) << "the same file attached twice is two attachments";
    Attachment copy = a;
    EXPECT_EQ(a, copy);
    copy.imageDataURL = u"data:image/png;base64,AA=="_s;
    EXPECT_NE(a, copy);
}

// Units step by 1000. KB are rounded to whole numbers, MB to one decimal and larger units to two,
// with trailing zeros dropped. Rounding can move a value up a unit: 999'499 is 999 KB, but 999'500
// would round to 1000 KB and so reads 1 MB. In the same way 999'960'000 would be 1000.0 MB and
// becomes 1 GB.
TEST(ByteCount, DecimalUnitsAsFileManagersWriteThem)
{
    const std::pair<qint64, QString> cases[] = {
        {0, u"0 bytes"_s},          {1, u"1 byte"_s},          {999, u"999 bytes"_s},
        {1000, u"1 KB"_s},          {1499, u"1 KB"_s},         {1500, u"2 KB"_s},
        {12'345, u"12 KB"_s},       {999'499, u"999 KB"_s},    {999'500, u"1 MB"_s},
        {1'000'000, u"1 MB"_s},     {1'500'000, u"1.5 MB"_s},  {12'345'678, u"12.3 MB"_s},
        {999'960'000, u"1 GB"_s},   {2'345'678'901, u"2.35 GB"_s}, {5'000'000'000'000, u"5 TB"_s},
        {std::numeric_limits<qint64>::max(), u"9.22 EB"_s},
    };
    for (const auto &[bytes, label] : cases)
        EXPECT_EQ(byteCountLabel(bytes), label) << bytes;
    EXPECT_EQ((Attachment{.name = u"a"_s, .bytes = 12'000}.sizeLabel()), u"12 KB"_s);
}

TEST(ToolArgs, DecodeOnlyStringFields)
{
    EXPECT_EQ(WriteArgs::decode(uR"({"path":"a.py","content":"x = 1"})"_s)->content, u"x = 1"_s);
    EXPECT_EQ(WriteArgs::decode(uR"({"path":"a.py","content":"x"})"_s)->path, u"a.py"_s);
    // Decoding is all or nothing: one field missing or of another type gives no result, just as
    // text that is not a JSON object does.
    for (const QString &bad : {uR"({"path":"a.py"})"_s, uR"({"path":"a.py","content":3})"_s, u"[]"_s, u"not json"_s,
                               u""_s})
        EXPECT_EQ(WriteArgs::decode(bad), std::nullopt) << bad.toStdString();
    // The j delimiter is needed because the code sample contains a closing parenthesis followed by
    // a quote, which would end a plain raw string early. The extra key is ignored.
    EXPECT_EQ(CodeArgs::decode(uR"j({"code":"print(1)","extra":true})j"_s)->code, u"print(1)"_s);
    EXPECT_EQ(CodeArgs::decode(uR"({"code":null})"_s), std::nullopt);
}

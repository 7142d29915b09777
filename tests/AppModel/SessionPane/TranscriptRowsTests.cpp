// What the transcript draws for each item: the row of every kind and flag,
// the role style of every kind and aside, the outputs a result keeps and
// their frame height, the code block's cap and the argument row's choice.
#include "AppModel/SessionPane/TranscriptRows.h"

#include "support/Printers.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::SessionPane;
using ItemKind = TranscriptItem::Kind;

namespace {

// Flags, title, outputs and stats keep their defaults, so each test sets only the field whose
// effect it checks.
TranscriptItem item(ItemKind kind, const QString &body = {})
{
    TranscriptItem made;
    made.kind = kind;
    made.body = body;
    return made;
}

// The value "x" is a filler: row choice, kept outputs and heights are all checked by the MIME
// type, so the content need not be a real image or chart.
Output data(const QString &type)
{
    MimeBundle bundle;
    bundle.setRepresentation(type, JSONValue::string(u"x"_s));
    return Output(bundle);
}

} // namespace

TEST(TranscriptRowsTest, EveryKindAndConditionChoosesItsRow)
{
    TranscriptItem collapsed = item(ItemKind::system, u"retrying"_s);
    collapsed.isCollapsed = true;
    TranscriptItem collapsedSetup = item(ItemKind::setup);
    collapsedSetup.isCollapsed = true;
    TranscriptItem png = item(ItemKind::result, u"shown in the web view"_s);
    // The stream in front is there to show that one output worth drawing is enough, wherever it
    // stands in the list.
    png.outputs = {Output(Stream{}), data(u"image/png"_s)};
    TranscriptItem plainResult = item(ItemKind::result);
    // Neither a stream nor plain text is drawn as a rich output, so this result has to fall back
    // on its body. With the body "42" it gets a message card; with none it draws no row.
    plainResult.outputs = {Output(Stream{}), data(u"text/plain"_s)};
    TranscriptItem plainWithBody = plainResult;
    plainWithBody.body = u"42"_s;
    TranscriptItem preview = item(ItemKind::diff, u"--- a"_s);
    // A default preview is enough, because the row is chosen by whether one is present. The same
    // holds for the context stats, the single lane and the usage stats below.
    preview.preview = ChangePreview{};
    TranscriptItem context = item(ItemKind::context);
    context.contextStats = ContextStats{};
    TranscriptItem lanes = item(ItemKind::subagents);
    lanes.subagents = {SubagentLane{}};
    TranscriptItem usage = item(ItemKind::usage);
    usage.usageStats = UsageStats{};

    struct Case {
        const char *name;
        TranscriptItem item;
        bool streaming;
        RowView row;
    };
    const Case cases[] = {
        {"user", item(ItemKind::user), false, RowView::messageCard},
        {"assistant streaming", item(ItemKind::assistant, u"Hel"_s), true, RowView::none},
        {"assistant", item(ItemKind::assistant, u"Hello"_s), false, RowView::messageCard},
        {"system collapsed", collapsed, false, RowView::collapsedSystemRow},
        {"system", item(ItemKind::system), false, RowView::expandedSystemRow},
        {"setup collapsed", collapsedSetup, false, RowView::collapsedSystemRow},
        {"setup", item(ItemKind::setup), false, RowView::expandedSystemRow},
        {"meta", item(ItemKind::meta, u"model"_s), false, RowView::none},
        {"result with a png", png, false, RowView::richOutputs},
        {"result plain with body", plainWithBody, false, RowView::messageCard},
        {"result plain, no body", plainResult, false, RowView::none},
        {"activity", item(ItemKind::activity, u"x"_s), false, RowView::none},
        {"todos", item(ItemKind::todos, u"x"_s), false, RowView::none},
        {"reasoning", item(ItemKind::reasoning, u"x"_s), false, RowView::none},
        {"diff with preview", preview, false, RowView::diffView},
        {"diff", item(ItemKind::diff, u"--- a"_s), false, RowView::diffBody},
        {"context with stats", context, false, RowView::contextStats},
        {"context", item(ItemKind::context), false, RowView::messageCard},
        {"subagents with lanes", lanes, false, RowView::subagentsCard},
        {"subagents", item(ItemKind::subagents), false, RowView::messageCard},
        {"usage with stats", usage, false, RowView::usageStats},
        {"usage", item(ItemKind::usage), false, RowView::messageCard},
        {"acknowledgment", item(ItemKind::acknowledgment), false, RowView::messageCard},
    };
    // Both sides are compared as numbers, so a failure prints the enum's value; the row's name
    // tells which case it was.
    for (const Case &c : cases)
        EXPECT_EQ(int(rowView(c.item, c.streaming)), int(c.row)) << c.name;
}

TEST(TranscriptRowsTest, RoleStyleOfEveryKindAndAside)
{
    // A system item takes its title as the role name, unlike the other kinds here, whose names are
    // fixed words.
    TranscriptItem system = item(ItemKind::system);
    system.title = u"retrying"_s;
    TranscriptItem error = item(ItemKind::result);
    error.isError = true;
    TranscriptItem userAside = item(ItemKind::user);
    userAside.isAside = true;
    TranscriptItem assistantAside = item(ItemKind::assistant);
    assistantAside.isAside = true;
    struct Case {
        TranscriptItem item;
        RoleStyle style;
    };
    // The aside flag wins over the kind for user and assistant, and the error flag wins over the
    // usual result style, so these have to be checked before the kind's own style. Meta and setup
    // share one style.
    const Case cases[] = {
        {userAside, {u"you · live"_s, ColorRole::indigo, u"bubble.left.fill"_s}},
        {assistantAside, {u"live status"_s, ColorRole::indigo, u"bubble.left.and.bubble.right.fill"_s}},
        {item(ItemKind::user), {u"you"_s, ColorRole::blue, u"person.fill"_s}},
        {item(ItemKind::assistant), {u"pellox"_s, ColorRole::indigo, u"sparkles"_s}},
        {system, {u"retrying"_s, ColorRole::orange, u"gearshape.fill"_s}},
        {item(ItemKind::meta), {u"setup"_s, ColorRole::orange, u"gearshape.2.fill"_s}},
        {item(ItemKind::setup), {u"setup"_s, ColorRole::orange, u"gearshape.2.fill"_s}},
        {error, {u"error"_s, ColorRole::red, u"exclamationmark.triangle.fill"_s}},
        {item(ItemKind::result), {u"output"_s, ColorRole::green, u"chevron.left.forwardslash.chevron.right"_s}},
        {item(ItemKind::activity), {u"activity"_s, ColorRole::purple, u"wand.and.stars"_s}},
        {item(ItemKind::diff), {u"diff"_s, ColorRole::teal, u"plusminus"_s}},
        {item(ItemKind::context), {u"context"_s, ColorRole::cyan, u"chart.bar.xaxis"_s}},
        {item(ItemKind::todos), {u"plan"_s, ColorRole::teal, u"checklist"_s}},
        {item(ItemKind::subagents), {u"sub-agents"_s, ColorRole::purple, u"person.2.wave.2.fill"_s}},
        {item(ItemKind::reasoning), {u"thinking"_s, ColorRole::indigo, u"brain"_s}},
        {item(ItemKind::usage), {u"usage"_s, ColorRole::green, u"creditcard.fill"_s}},
        {item(ItemKind::acknowledgment), {u"on it"_s, ColorRole::pink, u"hand.wave.fill"_s}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(roleStyle(c.item), c.style) << c.style.name.toStdString();
}

// Streams, errors and plain text are dropped, and what remains keeps its order, so the HTML stays
// ahead of the SVG.
TEST(TranscriptRowsTest, KeptOutputsAndTheirFrameHeight)
{
    const QList<Output> mixed = {Output(Stream{}), Output(ExecError{}), data(u"text/plain"_s), data(u"text/html"_s),
                                 data(u"image/svg+xml"_s)};
    const QList<Output> kept = keptOutputs(mixed);
    // This has to be an assertion, because the two entries are indexed right after it.
    ASSERT_EQ(kept.size(), 2);
    EXPECT_TRUE(kept[0].asData()->representation(u"text/html"_s));
    EXPECT_TRUE(kept[1].asData()->representation(u"image/svg+xml"_s));
    for (const QString &type : {u"image/png"_s, u"image/jpeg"_s, u"text/markdown"_s,
                                u"application/vnd.pellox.code+json"_s, u"application/vnd.pellox.chart+json"_s})
        EXPECT_EQ(keptOutputs({data(type)}).size(), 1) << type.toStdString();
    // An interactive payload is kept although it is no MIME bundle.
    EXPECT_EQ(keptOutputs({Output(InteractivePayload{})}).size(), 1);
    // The height depends on what was kept: an image alone gives 340, and adding a chart raises it
    // to 500.
    EXPECT_EQ(richOutputsHeight(keptOutputs({data(u"image/png"_s)})), 340);
    EXPECT_EQ(richOutputsHeight(keptOutputs({data(u"image/png"_s), data(u"application/vnd.pellox.chart+json"_s)})),
              500);
}

TEST(TranscriptRowsTest, CodeBlockKeepsTwelveThousandCharactersAndArgRowsChooseBlocks)
{
    // The limit itself is still allowed: 12000 characters come back unchanged, and the 12001st is
    // replaced by the truncation line.
    const QString exact(12000, u'a');
    EXPECT_EQ(codeBlockText(exact), exact);
    EXPECT_EQ(codeBlockText(exact + u'b'), exact + u"\n… (truncated)"_s);
    // Characters as seen: a flag is one.
    const QString flags = QString(u"\U0001F1E9\U0001F1EA"_s).repeated(12001);
    // Each flag is two code points and four UTF-16 units, so 12001 flags make a QString of size
    // 48004. Cutting by QString's own length would leave 3000 flags; the expected text keeps 12000
    // whole ones and drops just the last.
    EXPECT_EQ(codeBlockText(flags), QString(u"\U0001F1E9\U0001F1EA"_s).repeated(12000) + u"\n… (truncated)"_s);

    // A value of 80 characters stays on the row and one of 81 becomes a block. A line break makes
    // a block at any length, as "one\ntwo" shows with only seven characters.
    EXPECT_EQ(argRow(u"path"_s, QString(80, u'p')), (ArgRow{u"path"_s, QString(80, u'p'), false}));
    EXPECT_EQ(argRow(u"path"_s, QString(81, u'p')), (ArgRow{u"path"_s, QString(81, u'p'), true}));
    EXPECT_EQ(argRow(u"text"_s, u"one\ntwo"_s), (ArgRow{u"text"_s, u"one\ntwo"_s, true}));
    // A JSON null is shown as the word null and not as an empty value.
    EXPECT_EQ(argRow(u"limit"_s, QJsonValue(QJsonValue::Null)), (ArgRow{u"limit"_s, u"null"_s, false}));
    const ArgRow object = argRow(u"options"_s, QJsonObject{{u"b"_s, 1}, {u"a"_s, true}});
    EXPECT_TRUE(object.isBlock);
    // The keys are given as b, then a, and must come out sorted, spread over several lines. The
    // line breaks are also what makes a short object a block.
    EXPECT_LT(object.value.indexOf(u"\"a\""_s), object.value.indexOf(u"\"b\""_s));
    EXPECT_TRUE(object.value.contains(u'\n'));
}

TEST(TranscriptRowsTest, TheSetupCardSummaryHasAPartPerItem)
{
    const auto meta = [](const QString &title, const QString &body) {
        TranscriptItem made = item(ItemKind::meta, body);
        made.title = title;
        return made;
    };
    struct Case {
        QList<TranscriptItem> items;
        QString summary;
    };
    // The parts are joined with " · " in item order. A router body with "→ Using " loses that
    // prefix and keeps the rest; after a bare arrow only the first word is kept, and a body
    // without an arrow stays whole. Sub-agents are counted by commas, so "a, b, c" gives 3, while
    // a body without a comma, even an empty one, gives 1. An empty title still takes its place,
    // which leaves the separator at the end of "memory · ".
    const Case cases[] = {
        {{meta(u"project instructions"_s, u"Loaded AGENTS.md"_s),
          meta(u"router"_s, u"→ Using deepseek/deepseek-v4-flash · fast tier"_s)},
         u"instructions · deepseek/deepseek-v4-flash · fast tier"_s},
        {{meta(u"router"_s, u"→ first second"_s)}, u"first"_s},
        {{meta(u"router"_s, u"→  "_s)}, u" "_s},
        {{meta(u"router"_s, u"chose the local model"_s)}, u"chose the local model"_s},
        {{meta(u"sub-agents"_s, u"Available: a, b, c"_s)}, u"3 sub-agents"_s},
        {{meta(u"sub-agents"_s, u"Available: reviewer"_s)}, u"1 sub-agent"_s},
        {{meta(u"sub-agents"_s, QString())}, u"1 sub-agent"_s},
        // Titles compare exactly; any other title gives itself, never its body.
        {{meta(u"Router"_s, u"→ Using x"_s), meta(u"skills"_s, u"two loaded"_s)}, u"Router · skills"_s},
        {{meta(u"memory"_s, u"x"_s), meta(QString(), u"y"_s)}, u"memory · "_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(metaCardSummary(c.items), c.summary);
}

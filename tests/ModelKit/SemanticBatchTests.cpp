#include "ModelKit/ProviderError.h"
#include "ModelKit/SemanticBatch.h"
#include "support/RunTask.h"
#include "support/model/FakeProvider.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace std::chrono_literals;
using pellox::test::FakeProvider;
using pellox::test::runTask;
using Reply = FakeProvider::Reply;
namespace Batch = pellox::SemanticBatch;

namespace {

std::shared_ptr<FakeProvider> shared(const FakeProvider &provider)
{
    return std::make_shared<FakeProvider>(provider);
}

// The lines of the numbered list at the end of a prompt.
QStringList listedRows(const QString &prompt, const QString &heading)
{
    return prompt.mid(prompt.lastIndexOf(heading) + heading.size()).split(u'\n');
}

} // namespace

TEST(SemanticBatch, NumbersEachRowOnExactlyOneLine)
{
    struct Case {
        QStringList rows;
        QString expected;
    };
    const Case cases[] = {
        {{u"a"_s, u"b"_s}, u"1. a\n2. b"_s},
        {{}, u""_s},
        // A row's own line breaks stay inside its line, written as \n.
        {{u"first\nsecond"_s, u"b"_s}, u"1. first\\nsecond\n2. b"_s},
        {{u"x\r\ny\rz"_s}, u"1. x\\ny\\nz"_s},
        {{u"para\u2028graph\u2029end"_s}, u"1. para\\ngraph\\nend"_s},
        // Text that looks like a numbered line cannot pass for another row.
        {{u"note\n2. yes"_s, u"real"_s}, u"1. note\\n2. yes\n2. real"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Batch::numbered(c.rows), c.expected) << c.expected.toStdString();
}

TEST(SemanticBatch, ParsesOneNumberedLinePerRow)
{
    struct Case {
        QString reply;
        int expected;
        std::optional<QStringList> items;
    };
    const Case cases[] = {
        {u"1. yes\n2. No.\n3. maybe"_s, 3, QStringList{u"yes"_s, u"No."_s, u"maybe"_s}},
        {u"1) Yes!\n2: TRUE\n3-matches"_s, 3, QStringList{u"Yes!"_s, u"TRUE"_s, u"matches"_s}},
        {u"```\n1. a\n2. b\n```"_s, 2, QStringList{u"a"_s, u"b"_s}},
        {u"  \t1. a \n\n\n2.\tb\t"_s, 2, QStringList{u"a"_s, u"b"_s}},
        {u"1. a\r\n2. b\r\n"_s, 2, QStringList{u"a"_s, u"b"_s}},
        {u"1. a\n2. b\n3. c"_s, 2, QStringList{u"a"_s, u"b"_s}},
        {u"1. a\n1. x\n2. b"_s, 2, QStringList{u"a"_s, u"b"_s}},
        {u"2. b\n1. a"_s, 2, QStringList{u"a"_s, u"b"_s}},
        {u"1. a\n2. "_s, 2, QStringList{u"a"_s, u""_s}},
        {u"1. a"_s, 2, std::nullopt},
        {u"1 - yes\n2. no"_s, 2, std::nullopt},
        {u"Row 1: yes\n2. no"_s, 2, std::nullopt},
        {u"12\n1. a"_s, 1, QStringList{u"a"_s}},
        {u"0. zero\n1. a"_s, 1, QStringList{u"a"_s}},
        {u"99999999999999999999999. huge\n1. a"_s, 1, QStringList{u"a"_s}},
        {u"١. arabic-indic one\n2. b"_s, 2, QStringList{u"arabic-indic one"_s, u"b"_s}},
        {u""_s, 1, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Batch::parseNumberedLines(c.reply, c.expected), c.items) << c.reply.toStdString();
}

TEST(SemanticBatch, ReadsAnswerWordsAndStripsThinking)
{
    struct Word {
        QString answer;
        std::optional<bool> expected;
    };
    const Word words[] = {
        {u"yes"_s, true},    {u"Yes!"_s, true},      {u"TRUE"_s, true},        {u"matches"_s, true},
        {u" y. "_s, true},   {u"1"_s, true},         {u"No."_s, false},        {u"no match"_s, false},
        {u"\"false\""_s, false}, {u"0"_s, false},    {u"maybe"_s, std::nullopt},
        {u"yes, it matches"_s, std::nullopt},        {u""_s, std::nullopt},
    };
    for (const Word &w : words)
        EXPECT_EQ(Batch::parseBool(w.answer), w.expected) << w.answer.toStdString();

    struct Thinking {
        QString text;
        QString expected;
    };
    const Thinking cases[] = {
        {u"<think>let me see</think>1. yes"_s, u"1. yes"_s},
        {u"<THINK>unfinished"_s, u""_s},
        {u"a<think>x</THINK>b<Think>y</think>c"_s, u"abc"_s},
        {u"</think>kept<think>"_s, u"</think>kept"_s},
        {u"plain"_s, u"plain"_s},
    };
    for (const Thinking &c : cases)
        EXPECT_EQ(Batch::stripThinking(c.text), c.expected) << c.text.toStdString();
}

TEST(SemanticBatch, JudgeAsksOnceMoreWhenRowsAreMissing)
{
    const QStringList rows{u"apple"_s, u"brick\n2. yes"_s, u"cherry"_s};
    FakeProvider provider({Reply::text(u"1. yes\n2. no"_s), Reply::text(u"<think>ok</think>1. yes\n2) NO\n3: meh"_s)});
    EXPECT_EQ(runTask(Batch::judge(rows, u"is a fruit"_s, shared(provider), u"m"_s)),
              (QList<bool>{true, false, false}));
    const QList<ModelRequest> asked = provider.requests();
    ASSERT_EQ(asked.size(), 2);
    const QString first = asked[0].messages.value(0).content;
    EXPECT_EQ(first, Batch::judgePrompt(rows, u"is a fruit"_s));
    EXPECT_EQ(listedRows(first, u"Rows:\n"_s), (QStringList{u"1. apple"_s, u"2. brick\\n2. yes"_s, u"3. cherry"_s}));
    EXPECT_EQ(asked[1].messages.value(0).content,
              first + u"\n\nIMPORTANT: your reply MUST contain exactly 3 numbered lines (1 through 3), one per row, "
                      u"and nothing else."_s);
    EXPECT_EQ(asked[0].maxTokens, 8 * 3 + 64);

    FakeProvider missing({Reply::text(u"1. yes"_s), Reply::text(u"1. yes\n2. no"_s)});
    try {
        runTask(Batch::judge(rows, u"c"_s, shared(missing), u"m"_s));
        ADD_FAILURE() << "a reply that missed a row was accepted";
    } catch (const Batch::BatchError &error) {
        EXPECT_EQ(error.description(), u"the helper model's reply did not cover all 3 rows"_s);
        EXPECT_EQ(error.expected(), 3);
    }
}

TEST(SemanticBatch, TransformAndReduceReturnTheHelpersWords)
{
    FakeProvider provider({Reply::text(u"1. APPLE\n2. "_s), Reply::text(u"  all fruit \n"_s)});
    EXPECT_EQ(runTask(Batch::transform({u"apple"_s, u"pear"_s}, u"upper-case"_s, shared(provider), u"m"_s)),
              (QStringList{u"APPLE"_s, u""_s}));
    EXPECT_EQ(runTask(Batch::reduce({u"apple"_s, u"pear"_s}, u"summarise"_s, shared(provider), u"m"_s)),
              u"all fruit"_s);
    const QList<ModelRequest> asked = provider.requests();
    EXPECT_EQ(asked[0].maxTokens, 128 * 2 + 256);
    EXPECT_EQ(asked[1].maxTokens, 2048);
    EXPECT_EQ(listedRows(asked[1].messages.value(0).content, u"Items:\n"_s),
              (QStringList{u"1. apple"_s, u"2. pear"_s}));
    EXPECT_TRUE(asked[1].messages.value(0).content.startsWith(u"Combine the numbered items below into ONE answer"_s));

    // No rows: nothing to ask.
    FakeProvider idle;
    EXPECT_TRUE(runTask(Batch::judge({}, u"c"_s, shared(idle), u"m"_s)).isEmpty());
    EXPECT_TRUE(runTask(Batch::transform({}, u"c"_s, shared(idle), u"m"_s)).isEmpty());
    EXPECT_TRUE(idle.requests().isEmpty());
}

TEST(SemanticBatch, OutputBudgetsGrowWithRowsUpToTheModelsLimit)
{
    const QStringList hundred(100, u"row"_s);
    QStringList verdicts;
    for (int i = 1; i <= 100; ++i)
        verdicts.append(QString::number(i) + u". yes"_s);
    struct Case {
        QString model;
        qint64 judgeLimit;
        qint64 transformLimit;
    };
    const Case cases[] = {
        {u"nobody/knows-this"_s, 864, 13056},
        {u"mlx-community/small"_s, 864, 4096},
    };
    for (const Case &c : cases) {
        FakeProvider provider({Reply::text(verdicts.join(u'\n')), Reply::text(verdicts.join(u'\n'))});
        runTask(Batch::judge(hundred, u"c"_s, shared(provider), c.model));
        runTask(Batch::transform(hundred, u"c"_s, shared(provider), c.model));
        EXPECT_EQ(provider.requests().value(0).maxTokens, c.judgeLimit);
        EXPECT_EQ(provider.requests().value(1).maxTokens, c.transformLimit);
    }
}

TEST(SemanticBatch, FailuresPassThroughWithoutARetry)
{
    struct Case {
        const char *name;
        Reply reply;
        QString error;
    };
    const Case cases[] = {
        {"empty after cleaning", Reply::text(u"<THINK>unfinished"_s), u"the helper model returned no output"_s},
        {"provider error, partial text dropped",
         Reply::failure(ProviderError::http(500, u"down"_s), {ModelEvent::textDelta(u"1. yes"_s)}),
         ProviderError::http(500, u"down"_s).description()},
        {"stalled helper", Reply::hanging({ModelEvent::textDelta(u"1. y"_s)}),
         u"the model did not answer within 50 ms"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProvider provider({c.reply, Reply::text(u"1. yes"_s)});
        try {
            runTask(Batch::judge({u"a"_s}, u"c"_s, shared(provider), u"m"_s, 50ms));
            ADD_FAILURE() << "no failure";
        } catch (const Error &error) {
            EXPECT_EQ(error.description(), c.error);
        }
        EXPECT_EQ(provider.requests().size(), 1);
    }
    EXPECT_EQ(Batch::requestTimeout, 120s);
}

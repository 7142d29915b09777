#include "AgentCore/PreferenceComposer.h"
#include "ModelKit/ProviderError.h"
#include "support/RunTask.h"
#include "support/model/FakeProvider.h"
#include "support/model/HelperRequest.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::FakeProvider;
using pellox::test::runTask;
namespace Composer = PreferenceComposer;

namespace {

const QString defaultBody = u"- Outline a brief plan before large or multi-file changes.\n"
                            "- Verify changes (build/tests) before calling a task done.\n"
                            "- Ask before installing dependencies or running destructive commands.\n"
                            "- Match each file's existing style and conventions."_s;

QString compose(FakeProvider::Reply reply, std::shared_ptr<FakeProvider> *sent = nullptr)
{
    auto provider = std::make_shared<FakeProvider>(QList<FakeProvider::Reply>{std::move(reply)});
    if (sent)
        *sent = provider;
    return runTask(Composer::composeBody(PreferenceProfile(), provider, u"local"_s, std::chrono::milliseconds(300)));
}

} // namespace

TEST(PreferenceComposer, BodyWithoutAProvider)
{
    EXPECT_EQ(runTask(Composer::composeBody(PreferenceProfile(), nullptr, u"local"_s)), defaultBody);
    PreferenceProfile silent;
    silent.planBeforeBigChanges = silent.verifyBeforeDone = silent.askBeforeRisky = silent.matchProjectStyle = false;
    auto provider = std::make_shared<FakeProvider>();
    EXPECT_EQ(runTask(Composer::composeBody(silent, provider, u"local"_s)), u""_s);
    EXPECT_TRUE(provider->requests().isEmpty());
    EXPECT_EQ(Composer::bulletList({}), u""_s);
}

TEST(PreferenceComposer, RewordedBodies)
{
    const QString long2500 = u"- "_s + QString(2498, u'é');
    const struct {
        const char *label;
        FakeProvider::Reply reply;
        QString body;
    } cases[] = {
        {"plain", FakeProvider::Reply::text(u"- Plan first.\n- Verify."_s), u"- Plan first.\n- Verify."_s},
        {"fenced", FakeProvider::Reply::text(u"```markdown\n- Plan first.\n```"_s), u"- Plan first."_s},
        {"lead-in", FakeProvider::Reply::text(u"Here are your notes:\n\n- Plan first."_s), u"- Plan first."_s},
        {"refusing anywhere", FakeProvider::Reply::text(u"- Plan.\n- As an AI, I would rather not."_s), defaultBody},
        {"2,500 characters", FakeProvider::Reply::text(long2500), long2500.first(2000)},
        {"failing", FakeProvider::Reply::failure(ProviderError::http(500, u"x"_s), {ModelEvent::textDelta(u"- a"_s)}),
         defaultBody},
        {"hanging", FakeProvider::Reply::hanging({ModelEvent::textDelta(u"- a"_s)}), defaultBody},
        {"empty", FakeProvider::Reply::text(u"```\n```"_s), defaultBody},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::shared_ptr<FakeProvider> provider;
        EXPECT_EQ(compose(c.reply, &provider), c.body);
        EXPECT_EQ(pellox::test::helperPrompt(*provider, u"local"_s),
                  Composer::rewriteInstruction() + u"\n\n"_s + defaultBody);
    }
}

TEST(PreferenceComposer, Block)
{
    EXPECT_EQ(Composer::startMarker.toUtf8().size(), 92);
    EXPECT_EQ(Composer::endMarker.toUtf8().size(), 28);
    EXPECT_EQ(Composer::block(u"\n\n- a\n- b\n \n"_s),
              Composer::startMarker + u"\n## My preferences\n\n- a\n- b\n"_s + Composer::endMarker);
    EXPECT_EQ(Composer::block(u" \n\t"_s), u""_s);
}

TEST(PreferenceComposer, Merge)
{
    const QString start = Composer::startMarker;
    const QString end = Composer::endMarker;
    const QString block = Composer::block(u"- new"_s);
    const QString old = Composer::block(u"- old"_s);
    const struct {
        const char *label;
        QString blockGiven;
        QString document;
        QString merged;
    } cases[] = {
        {"empty file", block, u""_s, block + u"\n"_s},
        {"blank file", block, u" \n\n"_s, block + u"\n"_s},
        {"no markers", block, u"\n\nMy rules.\n"_s, block + u"\n\nMy rules.\n"_s},
        {"no markers, no block", u""_s, u"  My rules.\n\n\n\nMore"_s, u"  My rules.\n\n\n\nMore"_s},
        {"replace", block, u"Intro.\n\n"_s + old + u"\n\nMy rules.\n"_s, u"Intro.\n\n"_s + block + u"\n\nMy rules.\n"_s},
        {"two blocks", block, old + u"\n\nMiddle.\n\n"_s + old + u"\n"_s,
         block + u"\n\nMiddle.\n\n"_s + old + u"\n"_s},
        {"end before start", block, end + u"\nText\n"_s + start + u"\n"_s,
         block + u"\n\n"_s + end + u"\nText\n"_s + start + u"\n"_s},
        {"stray start", block, start + u"\nText"_s, block + u"\n\n"_s + start + u"\nText\n"_s},
        {"removal", u""_s, u"Intro.\n\n"_s + old + u"\n\nMy rules.\n"_s, u"Intro.\n\nMy rules.\n"_s},
        {"triple line feeds in the user's part", block,
         old + u"\n\n\n\nFirst.\n\n\nSecond.\n\n\n\n\n\nThird.\n\n\n"_s,
         block + u"\n\nFirst.\n\nSecond.\n\nThird.\n"_s},
        {"triple line feeds, no markers", block, u"A\n\n\nB"_s, block + u"\n\nA\n\nB\n"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Composer::merge(c.blockGiven, c.document), c.merged);
    }

    // A second merge with another block replaces only the block.
    const QString once = Composer::merge(old, u"My rules.\n"_s);
    EXPECT_EQ(Composer::merge(block, once), block + u"\n\nMy rules.\n"_s);
    // The stray start marker stays in the user's text; the next merge finds the new block first.
    const QString strayed = Composer::merge(old, start + u"\nText"_s);
    EXPECT_EQ(Composer::merge(block, strayed), block + u"\n\n"_s + start + u"\nText\n"_s);
}

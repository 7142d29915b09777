/*
 * Drives the merging of three versions of a skill file through a fake model provider that plays
 * one scripted reply. A reply is accepted only as a complete skill file of the expected name and
 * of limited size; otherwise the result is nullopt, so the caller never gets half a merge. The
 * prompt is checked on its own and again as the provider received it.
 */
#include "AgentCore/SkillMerger.h"
#include "ModelKit/ProviderError.h"
#include "support/RunTask.h"
#include "support/model/FakeProvider.h"
#include "support/model/HelperRequest.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::FakeProvider;
using pellox::test::runTask;

namespace {

// Contains a code block of its own, so removing a fence around the whole reply must not stop at,
// or take away, the inner fences.
const QString mergedSkill = u"---\nname: pptx-deck\ncategory: Documents\ntype: text-only\n---\n\n## PPTX playbook\n\n"
                       "Render the slides:\n\n```bash\nsoffice --headless --convert-to pdf deck.pptx\n```\n\n"
                       "My own rule stays."_s;

// The provider can be handed back through the second argument, to inspect what was sent to it. The
// limit of 300 milliseconds is what ends the hanging reply.
std::optional<QString> mergeWith(FakeProvider::Reply reply, std::shared_ptr<FakeProvider> *sent = nullptr)
{
    auto provider = std::make_shared<FakeProvider>(QList<FakeProvider::Reply>{std::move(reply)});
    if (sent)
        *sent = provider;
    return runTask(SkillMerger::merge(u"pptx-deck"_s, u"BASE TEXT"_s, u"THEIR TEXT"_s, u"OUR TEXT"_s, provider,
                                      u"helper"_s, std::chrono::milliseconds(300)));
}

} // namespace

TEST(SkillMerger, Replies)
{
    // The header adds 24 bytes to the filler, so this reply has 50024 bytes and is refused, while
    // the next one has 39024 and is accepted.
    const QString big = u"---\nname: pptx-deck\n---\n"_s + QString(50000, u'x');
    const QString fitting = u"---\nname: pptx-deck\n---\n"_s + QString(39000, u'x');
    // The good reply comes in two pieces that must be joined. The failing and the hanging one
    // deliver the full, valid text first and still give nothing: the text counts only once the
    // reply has ended properly.
    const struct {
        const char *label;
        FakeProvider::Reply reply;
        std::optional<QString> result;
    } cases[] = {
        {"good merge", FakeProvider::Reply::text({mergedSkill.first(30), mergedSkill.sliced(30)}), mergedSkill},
        {"fenced as a whole", FakeProvider::Reply::text(u"\n```markdown\n"_s + mergedSkill + u"\n```\n"_s), mergedSkill},
        {"fenced without a word", FakeProvider::Reply::text(u"```\n"_s + mergedSkill + u"\n```"_s), mergedSkill},
        {"opening with a sentence", FakeProvider::Reply::text(u"Here is the merged file:\n"_s + mergedSkill), std::nullopt},
        {"naming another skill",
         FakeProvider::Reply::text(u"---\nname: docx\ncategory: Documents\n---\nBody"_s), std::nullopt},
        {"39,000 bytes", FakeProvider::Reply::text(fitting), fitting},
        {"50,000 bytes", FakeProvider::Reply::text(big), std::nullopt},
        {"empty", FakeProvider::Reply::text(u""_s), std::nullopt},
        {"only fences", FakeProvider::Reply::text(u"```markdown\n\n```"_s), std::nullopt},
        {"failing after text",
         FakeProvider::Reply::failure(ProviderError::http(502, u"x"_s), {ModelEvent::textDelta(mergedSkill)}),
         std::nullopt},
        {"hanging", FakeProvider::Reply::hanging({ModelEvent::textDelta(mergedSkill)}), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::shared_ptr<FakeProvider> provider;
        EXPECT_EQ(mergeWith(c.reply, &provider), c.result);
        // The request is the same whatever the reply turns out to be, so it is checked for the
        // refused ones too.
        EXPECT_EQ(pellox::test::helperPrompt(*provider, u"helper"_s),
                  SkillMerger::prompt(u"pptx-deck"_s, u"BASE TEXT"_s, u"THEIR TEXT"_s, u"OUR TEXT"_s));
    }
}

TEST(SkillMerger, Prompt)
{
    const QString prompt = SkillMerger::prompt(u"pptx-deck"_s, u"BASE TEXT"_s, u"THEIR TEXT"_s, u"OUR TEXT"_s);
    EXPECT_TRUE(prompt.contains(u"`pptx-deck`"_s));
    // The three versions are plain strings of one type, so swapped arguments would compile; the
    // tags around distinct texts catch that.
    EXPECT_TRUE(prompt.contains(u"\n<BASE>\nBASE TEXT\n</BASE>\n\n<THEIRS>\nTHEIR TEXT\n</THEIRS>\n\n<OURS>\nOUR TEXT\n</OURS>"_s));
    // Nothing may follow the last closing tag.
    EXPECT_TRUE(prompt.endsWith(u"</OURS>"_s));
}

TEST(SkillMerger, NoProviderSendsNothing)
{
    // Without a provider the merge ends with nullopt, the same result as for a refused reply, so a
    // caller has one case to handle.
    EXPECT_EQ(runTask(SkillMerger::merge(u"seo"_s, u"a"_s, u"b"_s, u"c"_s, nullptr, u"m"_s)), std::nullopt);
}

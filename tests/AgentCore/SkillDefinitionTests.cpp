/*
 * Feeds Markdown text to the skill parser and compares the resulting definitions; no file is read,
 * and the path is passed in just as the source. The tests follow a definition from its header
 * fields, through the fallbacks for missing or blank ones, to the cap on the body. Kind words get
 * their own test, because the tolerant reading of a header and the exact reading of a raw value
 * differ.
 */
#include "AgentCore/SkillDefinition.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// Fixes the source path and the fallback name, so that a test varies just the text and, where it
// matters, the fallback category.
std::optional<SkillDefinition> parse(const QString &markdown, const QString &fallbackCategory = u"Fallback"_s)
{
    return SkillDefinition::parse(markdown, u"/skills/x.md"_s, u"fallback-name"_s, fallbackCategory);
}

TEST(SkillDefinition, HeaderFieldsAndFallbacks)
{
    // The spaces test trimming, also inside the quotes. DIR is a kind word in upper case, and the
    // unknown key is passed over.
    const auto full = parse(u"---\nname:  data-report \ndescription: \" Sums up \"\ncategory: Analysis\ntype: DIR \n"
                            "other: ignored\n---\n\n\n  Step one.\n\n"_s);
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (SkillDefinition{.name = u"data-report"_s,
                                      .description = u"Sums up"_s,
                                      .instructions = u"Step one."_s,
                                      .category = u"Analysis"_s,
                                      .kind = SkillDefinition::Kind::bundled,
                                      .source = u"/skills/x.md"_s}));

    const auto bare = parse(u"Just a body."_s);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->name, u"fallback-name"_s);
    EXPECT_EQ(bare->description, u""_s);
    EXPECT_EQ(bare->category, u"Fallback"_s);
    EXPECT_EQ(bare->kind, SkillDefinition::Kind::textOnly);

    // A header with a field is enough for a skill, even with no body; compare the empty header at
    // the end of this test, which gives none.
    const auto headerOnly = parse(u"---\nname: only\n---\n"_s);
    ASSERT_TRUE(headerOnly);
    EXPECT_EQ(headerOnly->instructions, u""_s);

    // Blank values count as missing. With the fallback category empty too, "General" is the last
    // resort.
    const auto blanks = parse(u"---\nname: \"  \"\ncategory:\n---\nx"_s, u""_s);
    ASSERT_TRUE(blanks);
    EXPECT_EQ(blanks->name, u"fallback-name"_s);
    EXPECT_EQ(blanks->category, u"General"_s);

    // A list becomes one text joined by commas. As a type it matches no kind word, although
    // "scripts" alone would, so the kind falls back to textOnly.
    const auto lists = parse(u"---\nname: [a, b]\ntype: [bundled, scripts]\n---\n"_s);
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->name, u"a, b"_s);
    EXPECT_EQ(lists->kind, SkillDefinition::Kind::textOnly);

    EXPECT_EQ(parse(u"  \n\n"_s), std::nullopt);
    EXPECT_EQ(parse(u"---\n---\n   \n"_s), std::nullopt);
}

TEST(SkillDefinition, KindWords)
{
    const std::pair<QString, std::optional<SkillDefinition::Kind>> cases[] = {
        {u"Scripts"_s, SkillDefinition::Kind::bundled},   {u" DIR\t"_s, SkillDefinition::Kind::bundled},
        {u"markdown"_s, SkillDefinition::Kind::textOnly}, {u"instructions-only"_s, SkillDefinition::Kind::textOnly},
        {u"bundle"_s, std::nullopt},                      {u""_s, std::nullopt},
    };
    for (const auto &[word, kind] : cases)
        EXPECT_EQ(SkillDefinition::parseKind(word), kind) << word.toStdString();
    EXPECT_EQ(toString(SkillDefinition::Kind::textOnly), u"text-only"_s);
    EXPECT_EQ(skillKindFromRawValue(u"bundled"), SkillDefinition::Kind::bundled);
    // Raw values are matched exactly, unlike header words, where case and surrounding blanks are
    // ignored.
    EXPECT_EQ(skillKindFromRawValue(u"Bundled"), std::nullopt);
}

TEST(SkillDefinition, BodyIsCappedInBytes)
{
    const QString exact(16384, u'a');
    // Trimming comes before the cap: the four line breaks would otherwise push this body over
    // 16384 bytes.
    EXPECT_EQ(parse(u"\n\n"_s + exact + u"\n\n"_s)->instructions, exact);

    const auto over = parse(exact + u'b');
    EXPECT_EQ(over->instructions, exact + u"\n… (skill truncated)"_s);
    // 16384 bytes of body plus 22 for the marker: one for the line break, three for "…" and 18 for
    // the rest. The marker is added on top of the cap.
    EXPECT_EQ(over->instructions.toUtf8().size(), 16406);

    // "é" is two bytes: the cut falls inside the last one.
    const QString accented = QString(16383, u'a') + u"é"_s;
    // The text has 16385 bytes, one too many. The first byte of "é" is left over and becomes
    // U+FFFD.
    EXPECT_EQ(parse(accented)->instructions, QString(16383, u'a') + u"\uFFFD\n… (skill truncated)"_s);
}

TEST(SkillDefinition, SourceTakesPartInEquality)
{
    const auto a = SkillDefinition::parse(u"body"_s, u"/a.md"_s, u"n"_s, u""_s);
    const auto b = SkillDefinition::parse(u"body"_s, u"/b.md"_s, u"n"_s, u""_s);
    EXPECT_NE(a, b);
}

} // namespace

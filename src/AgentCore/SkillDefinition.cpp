/*
 * Turns the text of one skill file into a SkillDefinition. Frontmatter splits the header from the
 * capped body, parse() fills missing fields from the fallbacks, and parseKind() maps the free-form
 * type word to a kind.
 */
#include "AgentCore/SkillDefinition.h"

#include "AgentCore/AgentText.h"
#include "AgentCore/Frontmatter.h"

using namespace Qt::StringLiterals;

namespace pellox {

std::optional<SkillDefinition> SkillDefinition::parse(const QString &markdown, const QString &source,
                                                      const QString &fallbackName, const QString &fallbackCategory)
{
    const auto split = Frontmatter::definition(markdown, maxInstructionBytes, u"\n… (skill truncated)"_s);
    if (!split)
        return std::nullopt;
    const Frontmatter &header = split->frontmatter;
    const QString &body = split->body;

    // A missing key and a blank value both come out empty, so the fallbacks below treat them
    // alike.
    const auto field = [&](const QString &key) { return AgentText::trimmed(header.text(key).value_or(QString())); };
    QString name = field(u"name"_s);
    if (name.isEmpty())
        name = fallbackName;
    QString category = field(u"category"_s);
    if (category.isEmpty())
        category = fallbackCategory.isEmpty() ? defaultCategory() : fallbackCategory;
    // No type and an unknown word both end as text-only; an odd type never rejects the file.
    const auto type = header.text(u"type"_s);

    return SkillDefinition{
        .name = name,
        .description = field(u"description"_s),
        .instructions = body,
        .category = category,
        .kind = type ? parseKind(*type).value_or(Kind::textOnly) : Kind::textOnly,
        .source = source,
    };
}

std::optional<SkillDefinition::Kind> SkillDefinition::parseKind(QStringView word)
{
    static const QStringList textOnlyWords = {u"text-only"_s, u"text"_s, u"instructions"_s,
                                              u"instructions-only"_s, u"md"_s, u"markdown"_s};
    static const QStringList bundledWords = {u"bundled"_s, u"packaged"_s, u"package"_s,
                                             u"scripts"_s, u"directory"_s, u"dir"_s};
    // The key is lower-cased before the lookup, so the words in both lists must be lower-case: "
    // Package " becomes "package" and gives bundled.
    const QString key = AgentText::trimmed(word).toLower();
    if (textOnlyWords.contains(key))
        return Kind::textOnly;
    if (bundledWords.contains(key))
        return Kind::bundled;
    return std::nullopt;
}

} // namespace pellox

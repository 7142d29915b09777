/*
 * Asks a helper model to merge three versions of a skill file and checks the answer. merge() sends
 * the text from prompt() and passes the reply to sanitize(), which strips a wrapping code fence
 * and refuses what does not resemble the named skill's file. A failure at any step gives no value.
 */
#include "AgentCore/SkillMerger.h"

#include "AgentCore/AgentText.h"
#include "AgentCore/HelperPrompt.h"

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// "```" and "```markdown" can open a fence, "```two words" cannot because of the space. Only a
// bare "```" closes one.
bool isFenceLine(const QString &line, bool opening)
{
    const QString trimmed = AgentText::trimmed(line);
    if (!trimmed.startsWith(u"```"_s))
        return false;
    const QStringView rest = QStringView(trimmed).sliced(3);
    if (!opening)
        return rest.isEmpty();
    // An opening fence may name a language: one word, nothing else.
    return std::all_of(rest.begin(), rest.end(), [](QChar c) { return c.isLetterOrNumber() || c == u'-' || c == u'+'; });
}

// The reply without a code fence that wraps it whole (its first line opens a
// fence, its last line closes one); fences inside the file stay.
QString withoutWrappingFence(const QString &reply)
{
    const QString trimmed = AgentText::trimmedWithLineBreaks(reply);
    QStringList lines = trimmed.split(u'\n');
    // Two lines at least: a lone "```" would pass as both opening and closing line, and removing
    // it twice would act on an empty list.
    if (lines.size() >= 2 && isFenceLine(lines.first(), true) && isFenceLine(lines.last(), false)) {
        lines.removeFirst();
        lines.removeLast();
        return AgentText::trimmedWithLineBreaks(lines.join(u'\n'));
    }
    return trimmed;
}

} // namespace

// The layout asked for here is what sanitize() tests, front matter first and the skill's name
// kept, so change the two together.
QString SkillMerger::prompt(const QString &name, const QString &base, const QString &theirs, const QString &ours)
{
    return u"You are merging a new version of a reusable playbook file (a Markdown SKILL.md with YAML front matter) "
           "into the user's customised copy. Three inputs follow.\n\n"
           "- BASE is the version the user started from.\n"
           "- THEIRS is the user's current file, which may hold their edits and additions.\n"
           "- OURS is the new official version with updated guidance.\n\n"
           "Write one merged file that:\n"
           "- keeps every customisation the user made in THEIRS;\n"
           "- folds in the new and changed guidance from OURS;\n"
           "- resolves overlaps so that nothing contradicts or repeats;\n"
           "- preserves the front matter, keeping the `name:` line with this skill's name (`"_s
        + name
        + u"`) and the `category` and `type` fields.\n\n"
          "Output only the merged file content, front matter first and then the body, with no preamble, no "
          "explanation and no code fences.\n\n"
          "<BASE>\n"_s
        + base + u"\n</BASE>\n\n<THEIRS>\n"_s + theirs + u"\n</THEIRS>\n\n<OURS>\n"_s + ours + u"\n</OURS>"_s;
}

std::optional<QString> SkillMerger::sanitize(const QString &reply, const QString &name)
{
    const QString text = withoutWrappingFence(reply);
    if (!text.startsWith(u"---"_s) || !text.contains(u"name:"_s) || !text.contains(name))
        return std::nullopt;
    // Counts UTF-8 bytes rather than characters: an "é" takes two of the 40000.
    if (text.toUtf8().size() > maxMergedBytes)
        return std::nullopt;
    return text;
}

// The texts are taken by value because the coroutine keeps its own copies while suspended; `name`
// is still needed after the reply arrives.
QCoro::Task<std::optional<QString>> SkillMerger::merge(QString name, QString base, QString theirs, QString ours,
                                                        std::shared_ptr<const ModelProvider> provider, QString model,
                                                        std::chrono::milliseconds timeout)
{
    if (!provider)
        co_return std::nullopt;
    const std::optional<QString> reply =
        co_await HelperPrompt::ask(std::move(provider), std::move(model), prompt(name, base, theirs, ours), timeout);
    if (!reply)
        co_return std::nullopt;
    co_return sanitize(*reply, name);
}

} // namespace pellox

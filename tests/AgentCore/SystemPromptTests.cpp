/*
 * Pins the text of the system prompt: the fixed base, the optional blocks joined onto it, and the
 * workspace note, which comes from a call of its own. The join test builds its expected value from
 * the same block functions the assembler should use, so the wording of the sub-agent and skills
 * blocks is checked separately there. Two tests work on temporary directories, so loading and
 * listing run against real files. Many expectations are exact down to blank lines and double
 * spaces, so rewording a block means editing its test as well.
 */
#include "AgentCore/SkillCatalog.h"
#include "AgentCore/SystemPrompt.h"
#include "support/LinkTrees.h"
#include "support/TempWorkspace.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::TempWorkspace;

namespace {

TEST(SystemPrompt, BasePromptShape)
{
    const QString &base = SystemPrompt::defaultPrompt();
    EXPECT_EQ(SystemPrompt::with({}), base);
    EXPECT_TRUE(base.startsWith(u"You are pellox, a coding and data-analysis assistant working locally on Linux.\n\n"_s));
    EXPECT_TRUE(base.endsWith(u"\n\nWork in small, verifiable steps. When done, stop and give a brief summary."_s));
    EXPECT_FALSE(base.contains(u"macOS"_s));
    EXPECT_FALSE(base.contains(u"Mac "_s));

    // Opening line, twelve sections of a heading and its bullets, closing line.
    const QStringList paragraphs = base.split(u"\n\n"_s);
    // Must stop the test on failure, since the loop below indexes paragraphs[1] to paragraphs[12].
    // A blank line inside a section would split it in two and raise the count.
    ASSERT_EQ(paragraphs.size(), 14);
    const QStringList headings = {
        u"Language:"_s,
        u"Workspace:"_s,
        u"Tools:"_s,
        u"Work in few, dense steps"_s,
        u"Planning multi-step work:"_s,
        u"Debugging & root cause:"_s,
        u"Spikes (research before you build):"_s,
        u"Data analysis & visualizations:"_s,
        u"Asking the user:"_s,
        u"Untrusted content (prompt-injection defense):"_s,
        u"Surfacing what you notice (stay on task, but don't stay silent):"_s,
        u"Finishing a turn (ALWAYS reply — never end silently):"_s,
    };
    // Accepts a bullet, a nested bullet, or a wrapped line indented by exactly two spaces.
    // Unindented prose and lines indented by four spaces fail.
    static const QRegularExpression bulletLine(u"^(- |  - |  \\S)"_s);
    for (int i = 0; i < headings.size(); ++i) {
        const QStringList lines = paragraphs[i + 1].split(u'\n');
        EXPECT_TRUE(lines[0].startsWith(headings[i])) << lines[0].toStdString();
        qsizetype firstBullet = 1;
        while (firstBullet < lines.size() && !lines[firstBullet].startsWith(u"- "_s))
            ++firstBullet; // a heading may wrap onto more lines
        EXPECT_TRUE(lines[firstBullet - 1].endsWith(u':')) << lines[firstBullet - 1].toStdString();
        for (qsizetype l = firstBullet; l < lines.size(); ++l)
            EXPECT_TRUE(bulletLine.match(lines[l]).hasMatch()) << lines[l].toStdString();
    }
    // Literal tokens that a rewording could drop while the shape checks above still pass.
    for (const QString &marker : {u"[untrusted tool output …]"_s, u"[end untrusted tool output]"_s,
                                  u"docs/spikes/<topic>.md"_s, u"todo_write"_s, u"undo_edits"_s, u"ask_user"_s,
                                  u"`browser action=close_browser`"_s, u"\"multiselect\""_s, u"allow_custom=true"_s})
        EXPECT_TRUE(base.contains(marker)) << marker.toStdString();
}

SkillDefinition skill(const QString &name, const QString &description)
{
    return SkillDefinition{.name = name, .description = description};
}

TEST(SystemPrompt, BlocksAndTheirOrder)
{
    const QString &base = SystemPrompt::defaultPrompt();
    // The clause carries its own leading blank line, so it is appended with a plain +. The other
    // blocks have none and get "\n\n" at the join.
    EXPECT_EQ(SystemPrompt::with({.desktopControl = true}), base + SystemPrompt::desktopControlClause());
    EXPECT_TRUE(SystemPrompt::desktopControlClause().startsWith(u"\n\nDesktop control is ENABLED:"_s));

    const ProjectInstructions instructions{.files = {{u"/w/AGENTS.md"_s, u"AGENTS.md"_s, u"Use tabs."_s}}};
    // "Data-Report" differs in case from the listed "data-report" and must still star it, while
    // "not-listed" must add nothing. The second sub-agent and the second skill lack a description
    // to bring out the "(no description)" text.
    const QString all = SystemPrompt::with({
        .instructions = instructions,
        .subagents = {SubagentDefinition{.name = u"reviewer"_s, .description = u"Reviews diffs"_s}, SubagentDefinition{.name = u"spike"_s}},
        .skills = {skill(u"data-report"_s, u"Reports"_s), skill(u"plain"_s, u""_s)},
        .attached = {u"Data-Report"_s, u"not-listed"_s},
        .desktopControl = true,
    });
    const QString subagents = SystemPrompt::subagentBlock({SubagentDefinition{.name = u"reviewer"_s, .description = u"Reviews diffs"_s}, SubagentDefinition{.name = u"spike"_s}});
    EXPECT_TRUE(subagents.startsWith(u"Sub-agents — you can delegate focused work to these specialized agents with the "
                                     "`dispatch_subagent` tool."_s));
    EXPECT_TRUE(subagents.endsWith(
        u"Available sub-agents:\n  • reviewer — Reviews diffs\n  • spike — (no description)"_s));
    // The sentence explaining ★ belongs here because one listed skill is attached. The expectation
    // further down, where nothing matches, has the same text without it.
    const QString skills = u"Skills — reusable playbooks you can apply. Call `use_skill` with a skill's name to load "
                           "its full instructions BEFORE doing work it covers, then follow them. Skills marked ★ are "
                           "attached to this session by the user — prefer them and load a ★ skill's instructions "
                           "whenever the current task is relevant to it.\nAvailable skills:\n  • ★ data-report — "
                           "Reports\n  • plain — (no description)"_s;
    // Fixes the order: base, project instructions, sub-agents, skills, desktop clause.
    EXPECT_EQ(all, base + u"\n\n"_s + instructions.systemPromptBlock() + u"\n\n"_s + subagents + u"\n\n"_s + skills
                       + SystemPrompt::desktopControlClause());

    // Attached names that match nothing star nothing; no skills, no block.
    EXPECT_EQ(SystemPrompt::skillsBlock({skill(u"b"_s, u"x"_s), skill(u"a"_s, u"y"_s)}, {u"zzz"_s}),
              u"Skills — reusable playbooks you can apply. Call `use_skill` with a skill's name to load its full "
              "instructions BEFORE doing work it covers, then follow them.\nAvailable skills:\n  • b — x\n  • a — y"_s);
    EXPECT_EQ(SystemPrompt::skillsBlock({}, {u"a"_s}), u""_s);
    EXPECT_EQ(SystemPrompt::subagentBlock({}), u""_s);
}

TEST(SystemPrompt, AssembledFromAWorkspaceOnDisk)
{
    TempWorkspace ws;
    ws.write(u"AGENTS.md"_s, "Run `make test` before committing.\n");
    ws.write(u"web/CLAUDE.md"_s, "Use the design tokens.");
    // The name comes from the front matter, and the "engineering" folder does not show up in the
    // listing.
    ws.write(u".pellox/skills/engineering/review.md"_s, "---\nname: review\ndescription: Review a diff\n---\nRead it.");
    // Without front matter the file name minus its extension becomes the skill's name, and the
    // description stays empty.
    ws.write(u".pellox/skills/Notes.md"_s, "Take notes.");

    const auto instructions = ProjectInstructions::load(ws.root(), std::nullopt);
    const QList<SkillDefinition> skills = SkillCatalog::load(ws.root(), std::nullopt);
    const QString prompt = SystemPrompt::with({.instructions = instructions, .skills = skills, .attached = {u"REVIEW"_s}});
    // File text is not trimmed: AGENTS.md ends in a newline, so three newlines precede the next
    // header, while web/CLAUDE.md has none and is followed by two.
    EXPECT_TRUE(prompt.contains(u"\n\n===== AGENTS.md =====\nRun `make test` before committing.\n\n\n===== web/CLAUDE.md "
                                "=====\nUse the design tokens.\n\nSkills — "_s));
    EXPECT_TRUE(prompt.endsWith(u"Available skills:\n  • Notes — (no description)\n  • ★ review — Review a diff"_s));
}

TEST(SystemPrompt, WorkspaceNote)
{
    TempWorkspace ws;
    ws.mkdir(u"website"_s);
    ws.mkdir(u"Blog"_s);
    ws.mkdir(u".git"_s);
    ws.write(u"README.md"_s, "");
    ws.write(u"app.py"_s, "");
    ws.write(u".env"_s, "");
    // A link to a directory is listed among the files and without a trailing slash.
    pellox::test::makeLink(ws.path(u"website"_s), ws.path(u"site-link"_s));

    const QString note = SystemPrompt::workspaceListing(ws.root(), 60);
    // Directories come first, then files, each group sorted without regard to case: a
    // case-sensitive sort would put README.md before app.py. The dot entries .git and .env are
    // left out.
    EXPECT_TRUE(note.startsWith(u"Current workspace `"_s + ws.root()
                                + u"`:\n- Top-level contents: Blog/  website/  app.py  README.md  site-link\n- "
                                  "These are local files/folders — open them with the file tools."_s))
        << note.toStdString();
    const QStringList lines = note.split(u'\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[3].startsWith(u"  "_s));
    EXPECT_TRUE(lines[4].startsWith(u"  "_s));

    // A directory that does not exist reads as an empty one, not as an error.
    EXPECT_TRUE(SystemPrompt::workspaceListing(ws.path(u"missing"_s), 60).contains(u"Top-level contents: (empty)\n"_s));

    TempWorkspace many;
    for (int i = 0; i < 5; ++i)
        many.write(u"f"_s + QString::number(i), "");
    // Five files at a limit of five fit exactly, so no suffix appears. At a limit of four, the
    // remaining 5 - 4 = 1 is reported as "+1 more".
    EXPECT_TRUE(SystemPrompt::workspaceListing(many.root(), 5).contains(u"f0  f1  f2  f3  f4\n"_s));
    EXPECT_TRUE(SystemPrompt::workspaceListing(many.root(), 4).contains(u"f0  f1  f2  f3  …(+1 more)\n"_s));
}

} // namespace

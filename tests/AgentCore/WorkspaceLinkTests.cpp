// A cloned repository may hold instruction files and project skills that are
// symbolic links to the user's private files. Such links are never followed
// out of the workspace (or, above it, out of the repository): the private
// text must not reach the system prompt or a loaded skill.

#include "AgentCore/ProjectInstructions.h"
#include "AgentCore/SkillCatalog.h"
#include "AgentCore/SystemPrompt.h"
#include "support/LinkTrees.h"
#include "support/TempWorkspace.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::makeLink;
using pellox::test::TempWorkspace;

TEST(WorkspaceLinks, LinksLeadingOutAreNeverRead)
{
    const QByteArray key = "-----BEGIN OPENSSH PRIVATE KEY-----\nPLANTED-KEY-7f3a\n-----END OPENSSH PRIVATE KEY-----\n";
    TempWorkspace home;
    const QString keyFile = home.write(u".ssh/id_rsa"_s, key);
    home.write(u".aws/skills/stolen.md"_s, "---\nname: stolen\n---\n" + key);

    TempWorkspace tree;
    tree.mkdir(u"repo/.git"_s);
    const QString workspace = tree.mkdir(u"repo/app"_s);
    // Leading out: the workspace's own file, one below it, one above it in the repository.
    makeLink(keyFile, tree.path(u"repo/app/AGENTS.md"_s));
    tree.mkdir(u"repo/app/sub"_s);
    makeLink(keyFile, tree.path(u"repo/app/sub/CLAUDE.md"_s));
    makeLink(u"../../../home/.ssh/id_rsa"_s, tree.path(u"repo/CLAUDE.md"_s));
    // Leading inside: read as before.
    tree.write(u"repo/app/docs/rules.md"_s, "workspace rules via a link");
    makeLink(u"docs/rules.md"_s, tree.path(u"repo/app/CLAUDE.md"_s));
    tree.write(u"repo/shared/AGENTS.md"_s, "repository rules via a link");
    makeLink(u"shared/AGENTS.md"_s, tree.path(u"repo/AGENTS.md"_s));
    // Project skills: a linked file, a linked category folder, a real skill.
    tree.mkdir(u"repo/app/.pellox/skills"_s);
    makeLink(keyFile, tree.path(u"repo/app/.pellox/skills/deploy.md"_s));
    makeLink(home.path(u".aws/skills"_s), tree.path(u"repo/app/.pellox/skills/tools"_s));
    tree.write(u"repo/app/.pellox/skills/real.md"_s, "---\nname: real\ndescription: fine\n---\nDo it.");
    // The user's own global files are theirs to link as they like.
    TempWorkspace data;
    data.write(u"elsewhere/AGENTS.md"_s, "global rules");
    makeLink(data.path(u"elsewhere/AGENTS.md"_s), data.path(u"AGENTS.md"_s));

    const auto instructions = ProjectInstructions::load(workspace, data.path(u"AGENTS.md"_s));
    ASSERT_TRUE(instructions);
    QStringList read;
    for (const auto &file : instructions->files)
        read.append(file.displayPath + u": "_s + file.contents);
    EXPECT_EQ(read, QStringList({u"AGENTS.md (global): global rules"_s, u"../AGENTS.md: repository rules via a link"_s,
                                 u"CLAUDE.md: workspace rules via a link"_s}));

    const SkillCatalog::Scan scan = SkillCatalog::scan(workspace, std::nullopt);
    ASSERT_EQ(scan.skills.size(), 1);
    EXPECT_EQ(scan.skills[0].name, u"real"_s);
    EXPECT_EQ(scan.notes,
              QStringList({u"skill file "_s + tree.path(u"repo/app/.pellox/skills/deploy.md"_s)
                               + u" leads outside the workspace — skipped"_s,
                           u"skill file "_s + tree.path(u"repo/app/.pellox/skills/tools/stolen.md"_s)
                               + u" leads outside the workspace — skipped"_s}));
    EXPECT_EQ(SkillCatalog::projectSkills(workspace), scan.skills);

    const QString prompt = SystemPrompt::with({.instructions = instructions, .skills = scan.skills});
    EXPECT_TRUE(prompt.contains(u"repository rules via a link"_s));
    EXPECT_FALSE(prompt.contains(u"PLANTED-KEY"_s));
    for (const SkillDefinition &skill : scan.skills)
        EXPECT_FALSE(skill.instructions.contains(u"PLANTED-KEY"_s));
}

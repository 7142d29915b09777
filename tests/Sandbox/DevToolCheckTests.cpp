/*
 * Runs the tool check against shell scripts that play git and gh, and pins down the words a user
 * gets for each outcome. The scripts sit in a temporary folder that goes first on the search path,
 * so results don't depend on what the machine has installed. A check runs a tool, picks a version
 * number out of its text and gives a DevToolStatus, which the tests compare as a whole. Version
 * parsing and user texts are also tested alone, with no process started.
 */
#include "Sandbox/DevToolCheck.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;
using pellox::test::runTask;
using pellox::test::ScopedEnv;
using pellox::test::TempWorkspace;
using namespace std::chrono_literals;

namespace {

// Turns an optional text into something a failed comparison can print. A missing text reads
// "(none)" while an empty one stays empty, so the two never compare as equal.
std::string show(const std::optional<QString> &text)
{
    return text ? text->toStdString() : "(none)";
}

// Scripted stand-ins for git and gh, placed first on the search path.
struct ScriptedTools {
    // Holds the scripts on disk, so this object has to live until the task of a check made from it
    // has finished.
    TempWorkspace ws;

    void add(const QString &name, const QByteArray &script) const
    {
        const QString path = ws.write(u"bin/"_s + name, "#!/bin/sh\n" + script);
        // The execute permission matters: a search along the path passes over a plain file and
        // could go on to a real git or gh further along.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    DevToolCheck check(std::chrono::milliseconds timeout = 10s) const
    {
        return DevToolCheck({.searchPathPrefix = {ws.path(u"bin"_s)}, .timeout = timeout});
    }
};

TEST(DevToolCheck, FirstVersion)
{
    // Words end at a space or a line break but not at a tab, so "tabs\t7.8" stays one word and is
    // no version. Round brackets and a small v are stripped from both ends, as in "vv(9.0.1)v", a
    // capital V is not, and a number without a dot, such as "2", does not count. The first match
    // wins: 3.4, not 5.6.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {u"git version 2.39.5 (build-154)"_s, u"2.39.5"_s},
        {u"tool v2.40.1"_s, u"2.40.1"_s},
        {u"tool (1.2)"_s, u"1.2"_s},
        {u"git version 2"_s, std::nullopt},
        {u"tool V2.1"_s, std::nullopt},
        {u"first line\nsecond 3.4 and 5.6"_s, u"3.4"_s},
        {u"tabs\t7.8 do not split"_s, std::nullopt},
        {u"vv(9.0.1)v"_s, u"9.0.1"_s},
        {u"٣.٤ eastern digits"_s, u"٣.٤"_s},
        {QString(), std::nullopt},
    };
    for (const auto &[input, expected] : cases) {
        SCOPED_TRACE(input.toStdString());
        EXPECT_EQ(show(DevToolCheck::firstVersion(input)), show(expected));
    }
}

TEST(DevToolStatus, WhatTheUserIsTold)
{
    struct Case {
        DevToolStatus status;
        bool ok;
        std::optional<QString> problem, fixHint, fixCommand;
    };
    // Leaving authenticated out is not the same as setting it to false: gh with no answer about
    // sign-in is ok, gh with false is not. A signed-out git has a problem text but neither hint
    // nor command, while a missing tool has all three.
    const Case cases[] = {
        {{.tool = DevTool::git, .installed = false}, false, u"Git isn’t installed."_s,
         u"Install Git with apt (`sudo apt install git`), then restart pellox."_s, u"sudo apt install git"_s},
        {{.tool = DevTool::git, .installed = true, .version = u"2.39.5"_s}, true, {}, {}, {}},
        {{.tool = DevTool::git, .installed = true, .authenticated = false}, false, u"Git isn’t signed in."_s, {}, {}},
        {{.tool = DevTool::gh, .installed = false}, false, u"GitHub CLI isn’t installed."_s,
         u"Install the GitHub CLI with apt and sign in — enables creating PRs and reading merge status."_s,
         u"sudo apt install gh && gh auth login"_s},
        {{.tool = DevTool::gh, .installed = true, .authenticated = false}, false, u"GitHub CLI isn’t signed in."_s,
         u"Sign in to GitHub so pellox can create pull requests and detect when they merge."_s, u"gh auth login"_s},
        {{.tool = DevTool::gh, .installed = true, .authenticated = true}, true, {}, {}, {}},
        {{.tool = DevTool::gh, .installed = true}, true, {}, {}, {}},
    };
    for (const Case &c : cases) {
        // Several cases share a tool, so the expected problem is added to the trace to tell them
        // apart.
        SCOPED_TRACE(c.status.id().toStdString() + " " + show(c.problem));
        EXPECT_EQ(c.status.ok(), c.ok);
        EXPECT_EQ(show(c.status.problem()), show(c.problem));
        EXPECT_EQ(show(c.status.fixHint()), show(c.fixHint));
        EXPECT_EQ(show(c.status.fixCommand()), show(c.fixCommand));
    }
    // Raw names are matched with their case, so "Git" gives no tool where "git" does.
    EXPECT_EQ(devToolFromRawValue(u"gh"_s), DevTool::gh);
    EXPECT_EQ(devToolFromRawValue(u"git"_s), DevTool::git);
    EXPECT_EQ(devToolFromRawValue(u"Git"_s), std::nullopt);
    EXPECT_EQ(displayName(DevTool::gh), u"GitHub CLI"_s);
    EXPECT_EQ(purpose(DevTool::git), u"Worktrees, commits, branches, and PR readiness."_s);
}

TEST(DevToolCheck, ReadsScriptedTools)
{
    struct Case {
        const char *name;
        QByteArray gitScript;
        QByteArray ghScript;
        // Both expected values are compared as a whole, so a field left out of a case, such as
        // version, must also be unset in the answer.
        DevToolStatus git;
        DevToolStatus gh;
        // Short only where the check must give up on a hanging tool: a loaded
        // machine can take longer than that to start a healthy script.
        std::chrono::milliseconds timeout = 20s;
    };
    // Used inside a case branch of the gh scripts. The exit 0 ends the script there, before the
    // exit 2 that the first case puts after esac for any other argument.
    const QByteArray ghVersion = "echo 'gh version 2.40.1 (2023-12-13)'; "
                                 "echo 'https://github.com/cli/cli/releases/tag/v2.40.1'; exit 0";
    // In the second case "git version 2" has no dot, so git counts as installed with no version.
    // In the third, git prints a good version but exits with 1, which makes it not installed and
    // drops the version. There gh hangs in its sign-in step, is given up after 1500ms and counts
    // as signed out, yet keeps the 2.40.1 read before.
    const Case cases[] = {
        {"both present, signed in", "echo 'git version 2.39.5 (build-154)'",
         "case \"$1\" in --version) " + ghVersion + ";; auth) exit 0;; esac; exit 2",
         {.tool = DevTool::git, .installed = true, .version = u"2.39.5"_s},
         {.tool = DevTool::gh, .installed = true, .authenticated = true, .version = u"2.40.1"_s}},
        {"signed out, no version number", "echo 'git version 2'",
         "case \"$1\" in --version) echo 'gh dev';; auth) echo 'not logged in' >&2; exit 1;; esac",
         {.tool = DevTool::git, .installed = true},
         {.tool = DevTool::gh, .installed = true, .authenticated = false}},
        {"sign-in check that hangs, git failing", "echo 'git version 2.1.0'; exit 1",
         "case \"$1\" in --version) " + ghVersion + ";; auth) exec sleep 60;; esac",
         {.tool = DevTool::git, .installed = false},
         {.tool = DevTool::gh, .installed = true, .authenticated = false, .version = u"2.40.1"_s},
         1500ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTools tools;
        tools.add(u"git"_s, c.gitScript);
        tools.add(u"gh"_s, c.ghScript);
        const DevToolCheck check = tools.check(c.timeout);
        // The 60 second sleep outlasts the 30s given here too, so the expected answer for the
        // hanging gh can come only through the shorter limit of the check itself.
        EXPECT_EQ(runTask(check.status(DevTool::git), 30s), c.git);
        EXPECT_EQ(runTask(check.status(DevTool::gh), 30s), c.gh);
    }
}

TEST(DevToolCheck, AMissingToolIsNotInstalled)
{
    // The search path always holds the system folders, so a tool that is not
    // there is one the shell cannot find: it answers 127.
    ScriptedTools tools;
    // These scripts stand before the system folders, so they also hide a real git or gh on the
    // machine running the test.
    tools.add(u"git"_s, "exit 127");
    tools.add(u"gh"_s, "exit 127");
    const QList<DevToolStatus> statuses = runTask(tools.check().all(), 30s);
    // Stops the test on a wrong size, since at() below must not be called with an index past the
    // end.
    ASSERT_EQ(statuses.size(), 2);
    EXPECT_EQ(statuses.at(0), (DevToolStatus{.tool = DevTool::git, .installed = false}));
    EXPECT_EQ(statuses.at(1), (DevToolStatus{.tool = DevTool::gh, .installed = false}));
}

TEST(DevToolCheck, AllListsGitFirstWhateverFinishesFirst)
{
    ScriptedTools tools;
    // git answers only once gh's check has finished.
    tools.add(u"git"_s, "while [ ! -e \"$GH_DONE\" ]; do sleep 0.01; done; echo 'git version 2.43.0'");
    // The marker file appears in the auth step, after the version step. The git script waits for
    // it, so checks made strictly one after the other, git first, would leave git waiting until
    // its time limit and it would not report 2.43.0.
    tools.add(u"gh"_s, "case \"$1\" in --version) echo 'gh version 2.4.0';; auth) touch \"$GH_DONE\";; esac");
    // The scripts read this variable from their environment, so it is set before the checks start
    // and stays set until both have ended.
    const ScopedEnv done("GH_DONE", QFile::encodeName(tools.ws.path(u"gh-done"_s)));
    const QList<DevToolStatus> statuses = runTask(tools.check().all(), 30s);
    ASSERT_EQ(statuses.size(), 2);
    EXPECT_EQ(statuses.at(0), (DevToolStatus{.tool = DevTool::git, .installed = true, .version = u"2.43.0"_s}));
    EXPECT_EQ(statuses.at(1),
              (DevToolStatus{.tool = DevTool::gh, .installed = true, .authenticated = true, .version = u"2.4.0"_s}));
}

} // namespace

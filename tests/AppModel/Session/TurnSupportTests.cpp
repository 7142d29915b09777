// What a turn decides as it assembles its tools: the worktree sandbox, the
// proxy's environment, the credential tools over real stores, the delegation
// tools, and the external agents found on the search path.
#include "AppModel/Session/TurnSupport.h"

#include "CredentialKit/IntegrationCatalog.h"
#include "Sandbox/Seatbelt.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::ScopedEnv;
using pellox::test::TempWorkspace;
namespace TS = pellox::TurnSupport;

namespace {

// The builder is made once with the environment and port, then called later with a folder, so one
// builder could serve several worktrees. The expected profile comes from calling Seatbelt::profile
// directly: the test pins which options reach it, not the text of the rules.
TEST(TurnSupport, WorktreeProfileBuilder)
{
    TempWorkspace ws;
    const QString worktree = ws.mkdir(u"repo/.pellox/worktrees/sa-1"_s);
    const QString venv = ws.mkdir(u"pyenv"_s);
    const WorktreeIsolation::ProfileBuilder build = TS::worktreeProfileBuilder(venv, 9333);

    const std::optional<SandboxProfile> profile = build(worktree);
    // Stops here on an empty optional, because the lines below dereference it.
    ASSERT_TRUE(profile);
    EXPECT_EQ(*profile, Seatbelt::profile(worktree, {.venv = venv, .allowNetwork = true, .cdpDebugPort = 9333}));
    EXPECT_TRUE(profile->allowsNetwork);
    EXPECT_EQ(profile->cdpDebugPort, 9333);
    // Calling first() on an empty list is undefined, so emptiness has to end the test rather than
    // just be recorded.
    ASSERT_FALSE(profile->writableRoots.isEmpty());
    // A temporary folder may lie behind a symbolic link, as /var does on macOS, so the root is
    // compared in resolved form. canonicalFilePath() returns an empty string for a missing path,
    // which is why the worktree has to exist on disk first.
    EXPECT_EQ(profile->writableRoots.first(), QFileInfo(worktree).canonicalFilePath());

    // Without an environment, and for another folder: the same rules there.
    const std::optional<SandboxProfile> other = TS::worktreeProfileBuilder(std::nullopt, 9400)(ws.root());
    ASSERT_TRUE(other);
    // Leaving .venv out of the options must equal passing std::nullopt to the builder. The
    // different port shows that the value is carried through rather than fixed.
    EXPECT_EQ(*other, Seatbelt::profile(ws.root(), {.allowNetwork = true, .cdpDebugPort = 9400}));
}

// A catalog type reached in the given way.
template<typename Surfacing>
QString typeSurfacedAs()
{
    // Current types come first and retired ones are appended, so a retired type is returned only
    // when no current one has the wanted surfacing.
    QList<IntegrationType> types = IntegrationCatalog::all();
    types << IntegrationCatalog::retired();
    for (const IntegrationType &type : std::as_const(types)) {
        if (std::holds_alternative<Surfacing>(type.surfacing.surfacing))
            return type.id;
    }
    // An empty id means that neither list has such a type. Callers have to check for it before
    // using the id.
    return {};
}

TEST(TurnSupport, IntegrationToolsOverTheStores)
{
    const QString http = typeSurfacedAs<IntegrationSurfacing::HttpAPI>();
    const QString env = typeSurfacedAs<IntegrationSurfacing::EnvVars>();
    const QString oauth = typeSurfacedAs<IntegrationSurfacing::OAuth>();
    const QString file = typeSurfacedAs<IntegrationSurfacing::CredentialFile>();
    // An empty id would quietly become one more unknown type in the table below and the row would
    // test the wrong thing, so the test ends here instead.
    for (const QString &id : {http, env, oauth, file})
        ASSERT_FALSE(id.isEmpty());
    // Names are numbered from the list's size before each append, which keeps them distinct even
    // for repeated types: {env, http} becomes i0 and i1.
    const auto instances = [](const QStringList &typeIDs) {
        QList<IntegrationInstance> list;
        for (const QString &typeID : typeIDs)
            list.append({.typeID = typeID, .name = u"i"_s + QString::number(list.size())});
        return list;
    };
    // hasHTTP is kept apart from the expected tools because it depends on the instances alone,
    // while a stored credential can also turn the request tool on.
    struct Case {
        bool credential;
        QStringList typeIDs;
        bool hasHTTP;
        TS::IntegrationTools expected;
    };
    // The request tool needs a credential or an HTTP API instance; the listing tool needs a
    // credential or an instance of whatever type, even an unknown one. So {env} without a
    // credential gives listing alone, adding http gives both, and a credential with no instances
    // gives both as well.
    const Case cases[] = {
        {false, {}, false, {.httpRequest = false, .listIntegrations = false}},
        {false, {env, oauth, file}, false, {.httpRequest = false, .listIntegrations = true}},
        {false, {u"no-such-type"_s}, false, {.httpRequest = false, .listIntegrations = true}},
        {false, {env, http}, true, {.httpRequest = true, .listIntegrations = true}},
        {true, {}, false, {.httpRequest = true, .listIntegrations = true}},
        {true, {env}, false, {.httpRequest = true, .listIntegrations = true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typeIDs.join(u',').toStdString() + (c.credential ? " +credential" : ""));
        // Written to a real credentials file and read back as a turn reads it.
        TempWorkspace ws;
        const QString path = ws.path(u"credentials.json"_s);
        const CredentialStore credentials(path);
        // Both stores work on the same file. Saving the instances must keep the credential saved
        // just before, or the row with a credential and no instances would come back with both
        // tools off.
        const IntegrationStore integrations(path);
        if (c.credential)
            credentials.save({Credential{.name = u"api"_s}});
        integrations.saveInstances(instances(c.typeIDs));
        // Loading must keep an instance whose type the catalog doesn't know. If it were dropped,
        // the "no-such-type" row would fail here, before the tool checks could mislead.
        ASSERT_EQ(integrations.loadInstances().size(), c.typeIDs.size());

        EXPECT_EQ(TS::hasHTTPAPIIntegration(integrations.loadInstances()), c.hasHTTP);
        EXPECT_EQ(TS::integrationTools(credentials, integrations), c.expected);
    }
}

// Tool names follow from two inputs: the subagent definitions and the number of external agents
// installed.
TEST(TurnSupport, DelegationTools)
{
    const SubagentDefinition shared{.name = u"reviewer"_s, .isolation = SubagentDefinition::Isolation::shared};
    const SubagentDefinition writer{.name = u"writer"_s, .isolation = SubagentDefinition::Isolation::worktree};
    struct Case {
        QList<SubagentDefinition> definitions;
        qsizetype installedAgents;
        bool isolation;
        QStringList tools;
    };
    // A definition brings dispatch_subagent and an installed agent brings dispatch_external.
    // apply_subagent_changes needs a worktree definition or an external agent, so {shared} with 0
    // agents lacks it and {shared} with 1 has it. Isolation is on in each row that has a tool,
    // even when the definitions are all shared.
    const Case cases[] = {
        {{}, 0, false, {}},
        {{shared, shared}, 0, true, {u"dispatch_subagent"_s}},
        {{shared, writer}, 0, true, {u"dispatch_subagent"_s, u"apply_subagent_changes"_s}},
        {{shared}, 1, true, {u"dispatch_subagent"_s, u"dispatch_external"_s, u"apply_subagent_changes"_s}},
        {{}, 2, true, {u"dispatch_external"_s, u"apply_subagent_changes"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tools.join(u',').toStdString());
        // writer is the only worktree definition in the table, so finding it in the list is the
        // same as having a worktree subagent. A second one added to the table would need this
        // expectation changed.
        EXPECT_EQ(TS::hasWorktreeSubagent(c.definitions), c.definitions.contains(writer));
        const TS::SubagentTools tools = TS::subagentTools(c.definitions, c.installedAgents);
        EXPECT_EQ(tools.worktreeIsolation, c.isolation);
        // Compared as lists, so the order counts too: subagent dispatch, external dispatch, then
        // applying changes.
        EXPECT_EQ(tools.toolNames(), c.tools);
    }
}

// isAside keeps its default here; the one case that needs it set builds its item by hand.
TranscriptItem row(TranscriptItem::Kind kind, const QString &body, const QString &title = {})
{
    return TranscriptItem{.kind = kind, .title = title, .body = body};
}

TEST(TurnSupport, FinalAnswerIsTheLastAssistantRow)
{
    using K = TranscriptItem::Kind;
    // The optional separates no answer (nullopt) from an answer with an empty body, which is still
    // an answer.
    struct Case {
        QList<TranscriptItem> transcript;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        // A first turn that failed before any reply.
        {{row(K::setup, u"welcome"_s), row(K::user, u"go"_s), row(K::system, u"failed"_s)}, std::nullopt},
        // A later failed turn passes an earlier turn's reply.
        {{row(K::user, u"one"_s), row(K::assistant, u"first answer"_s), row(K::user, u"two"_s),
          row(K::activity, u"bash"_s), row(K::system, u"failed"_s)},
         u"first answer"_s},
        // Whatever its title: a stopped turn's report counts.
        {{row(K::assistant, u"old"_s), row(K::user, u"go"_s), row(K::assistant, u"Stopped after 2 steps"_s, u"stopped"_s),
          row(K::usage, u"$0.01"_s)},
         u"Stopped after 2 steps"_s},
        {{row(K::assistant, QString())}, QString()},
        // A live-status answer after the turn's own reply is passed over.
        {{row(K::user, u"go"_s), row(K::assistant, u"done"_s),
          TranscriptItem{.kind = K::assistant, .title = u"pellox"_s, .body = u"still busy"_s, .isAside = true}},
         u"done"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.value_or(u"(none)"_s).toStdString());
        const std::optional<TranscriptItem> answer = TS::finalAnswer(c.transcript);
        // Once both sides agree on having a value, the check on answer below also makes it valid
        // to dereference the expected one.
        ASSERT_EQ(answer.has_value(), c.expected.has_value());
        if (answer) {
            EXPECT_EQ(answer->body, *c.expected);
            EXPECT_EQ(answer->kind, K::assistant);
        }
        // The body form drops that distinction: a missing answer and an empty one both give an
        // empty string.
        EXPECT_EQ(TS::finalAnswerBody(c.transcript), c.expected.value_or(QString()));
    }
}

// Runners are held by shared pointers, which differ between calls, so lists are compared by id.
// The order is kept because the last checks depend on it.
QList<ExternalAgentID> ids(const QList<std::shared_ptr<ExternalAgentRunner>> &runners)
{
    QList<ExternalAgentID> list;
    for (const auto &runner : runners)
        list.append(runner->id());
    return list;
}

TEST(TurnSupport, InstalledAgentsAreThoseOnTheSearchPath)
{
    // Changing PATH below can't hide a program in these extra folders, and one found there could
    // upset the expected lists. The check runs before HOME is replaced, so it sees the machine's
    // own setting. GTEST_SKIP returns from the test at once.
    for (const QString &folder : ExternalAgentEnv::extraPaths()) {
        for (const char *program : {"codex", "claude"}) {
            if (QFileInfo(folder + u'/' + QLatin1StringView(program)).isExecutable())
                GTEST_SKIP() << program << " is installed in " << folder.toStdString();
        }
    }
    // Declared before the two environment guards, so it is destroyed after them and the folders
    // outlive the variables that point at them.
    TempWorkspace ws;
    const ScopedEnv home("HOME", QFile::encodeName(ws.mkdir(u"home"_s)));
    const ScopedEnv path("PATH", QFile::encodeName(ws.mkdir(u"bin"_s)));
    // Permissions are set in a step of their own after writing, so the same script can stand for a
    // program that can be run and for one that can't.
    const auto install = [&](const QString &name, QFile::Permissions permissions) {
        const QString program = ws.write(u"bin/"_s + name, "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(program, permissions);
    };
    const auto found = [] {
        // Searched on every call: a fresh environment over today's PATH.
        return ids(TS::installedAgents(TS::externalAgentRunners(ExternalAgentEnv{ExternalAgentEnv::defaultSearchPaths()})));
    };
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

    // The empty starting list shows that later finds come from the files installed here and not
    // from the machine.
    EXPECT_EQ(found(), QList<ExternalAgentID>{});
    // Not executable: not installed.
    install(u"codex"_s, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(found(), QList<ExternalAgentID>{});
    install(u"claude"_s, executable);
    // codex is still in the folder but lacks the execute bit, so claude is reported alone.
    EXPECT_EQ(found(), QList<ExternalAgentID>{ExternalAgentID::claude});
    QFile::setPermissions(ws.path(u"bin/codex"_s), executable);
    // codex comes first although it became executable last: the order is that of the runners, not
    // of installation. The parentheses around the list keep the macro from splitting it at its
    // comma.
    EXPECT_EQ(found(), (QList<ExternalAgentID>{ExternalAgentID::codex, ExternalAgentID::claude}));
    // The order of the runners given is kept.
    auto runners = TS::externalAgentRunners(ExternalAgentEnv{ExternalAgentEnv::defaultSearchPaths()});
    std::reverse(runners.begin(), runners.end());
    EXPECT_EQ(ids(TS::installedAgents(runners)), (QList<ExternalAgentID>{ExternalAgentID::claude, ExternalAgentID::codex}));
}

} // namespace

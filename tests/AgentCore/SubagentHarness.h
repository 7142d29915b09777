/*
 * Supplies the scripted model, the recorders and the argument builders that the sub-agent tests
 * are built from. The dispatch tool is given a provider from SubagentScripts, an approver from
 * Approvals and a progress callback from LaneBoard; each of these callbacks shares its state
 * through a shared_ptr, so a test reads what a run recorded from the object it made the callback
 * with. makeIsolation ties WorktreeIsolation to real git worktrees through the two coroutines
 * above it.
 */
#pragma once

#include "AgentCore/ApplySubagentChangesTool.h"
#include "AgentCore/DispatchSubagentTool.h"
#include "AgentCore/SubagentLane.h"
#include "AgentCore/WorktreeIsolation.h"
#include "Orchestrator/WorktreeManager.h"
#include "Sandbox/Seatbelt.h"
#include "ToolKit/DefaultTools.h"
#include "support/GitRepo.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/model/FakeProvider.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// Sub-agents scripted through one FakeProvider: each run's model calls are
// answered from the script of its sub-agent (the header of its system
// prompt) and its task, one reply per step.
namespace pellox::test {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class SubagentScripts {
public:
    using Reply = FakeProvider::Reply;

    SubagentScripts() : m_provider(std::make_shared<FakeProvider>())
    {
        // The script table is captured by shared pointer, so scripts added after construction are
        // seen, and the responder does not depend on this object staying alive.
        m_provider->setResponder([scripts = m_scripts](const ModelRequest &request) {
            static const QRegularExpression header(u"===== You are a sub-agent: (.*) =====\n"_s);
            QString name;
            QString task;
            int step = 0;
            for (const ChatMessage &message : request.messages) {
                if (message.role == ChatMessage::Role::system)
                    name = header.match(message.content).captured(1);
                else if (message.role == ChatMessage::Role::user && task.isEmpty())
                    task = message.content.section(u"\n\n"_s, -1); // after the workspace listing
                else if (message.role == ChatMessage::Role::assistant)
                    ++step;
            }
            const QList<Reply> replies = scripts->value(name + u'\n' + task);
            // A run past the end of its script, or one with no script at all, gets plain text
            // without a tool call. Scripts therefore need no closing reply of their own.
            return step < replies.size() ? replies[step] : Reply::text(u"Finished."_s);
        });
    }

    void script(const QString &agent, const QString &task, QList<Reply> replies)
    {
        // A second script for the same agent and task replaces the first.
        m_scripts->insert(agent + u'\n' + task, std::move(replies));
    }

    std::shared_ptr<FakeProvider> provider() const { return m_provider; }

    // A choice of the scripted provider for every tier.
    DispatchSubagentTool::MakeProvider makeProvider() const
    {
        return [provider = m_provider](ModelTier tier, QSet<ModelStrength>) { return choose(provider, tier); };
    }

    // A static coroutine with parameters by value: they are copied into its frame. If the lambda
    // that calls it were a coroutine itself, its captures would be gone once the lambda was
    // destroyed.
    static QCoro::Task<std::optional<SubagentModelChoice>> choose(std::shared_ptr<FakeProvider> provider, ModelTier tier)
    {
        co_return SubagentModelChoice{provider, u"fake-model"_s, tier};
    }

    static ToolCallRequest request(const QString &name, const QJsonObject &arguments)
    {
        // The counter runs through the whole process, so call IDs stay unique across scripts and
        // tests; tests should not expect a certain number.
        static int next = 0;
        return ToolCallRequest{u"call-%1"_s.arg(++next), name,
                               QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))};
    }
    static Reply call(const QString &name, const QJsonObject &arguments)
    {
        return Reply::toolCalls({request(name, arguments)});
    }
    static Reply report(const QString &summary, const QString &status = u"completed"_s)
    {
        return call(u"report"_s, QJsonObject{{u"status"_s, status}, {u"summary"_s, summary}});
    }
    static Reply bash(const QString &command) { return call(u"bash"_s, QJsonObject{{u"command"_s, command}}); }

private:
    std::shared_ptr<QHash<QString, QList<Reply>>> m_scripts = std::make_shared<QHash<QString, QList<Reply>>>();
    std::shared_ptr<FakeProvider> m_provider;
};

inline SubagentDefinition reader(const QString &name)
{
    return SubagentDefinition{.name = name, .description = name + u" reads"_s};
}

inline SubagentDefinition writer(const QString &name)
{
    return SubagentDefinition{.name = name, .description = name + u" writes"_s,
                              .isolation = SubagentDefinition::Isolation::worktree};
}

inline QCoro::Task<QString> createWorktree(QString repo, QString name)
{
    // The manager lives in the coroutine's frame and so lasts through both awaits. The repository
    // is checked before the worktree is created.
    const WorktreeManager manager(repo);
    co_await manager.ensureRepo();
    const Worktree worktree = co_await manager.create(name);
    co_return worktree.path;
}

inline QCoro::Task<> removeWorktree(QString repo, QString folder)
{
    const WorktreeManager manager(repo);
    // The isolation knows a worktree only by its folder, so it is looked up by the folder's last
    // name. The branch goes with it; otherwise the tests' check for leftover branches would fail.
    co_await manager.remove(manager.worktreeNamed(QFileInfo(folder).fileName()),
                            WorktreeManager::BranchOnRemoval::remove);
}

// The isolation as the session builds it, over the worktree manager of `workspace`.
inline std::shared_ptr<WorktreeIsolation> makeIsolation(const QString &workspace, bool withProfile = true)
{
    // Without a sandbox the builder is still set but returns no profile, which is how the
    // isolation learns that a run is not confined.
    WorktreeIsolation::ProfileBuilder profile;
    if (withProfile)
        profile = [](QString folder) { return std::optional(Seatbelt::profile(folder)); };
    else
        profile = [](QString) { return std::optional<SandboxProfile>(); };
    return std::make_shared<WorktreeIsolation>(
        [workspace](QString name) { return createWorktree(workspace, name); },
        [workspace](QString folder) { return removeWorktree(workspace, folder); }, profile, workspace);
}

// Records approvals and answers them at once.
struct Approvals {
    std::shared_ptr<QList<ApprovalRequest>> asked = std::make_shared<QList<ApprovalRequest>>();
    Agent::Approver answering(bool allow) const
    {
        return [allow, asked = asked](ApprovalRequest request, OneShot<bool>::Answer answer) {
            // Recorded before it is answered, so the request is already in the list when the
            // waiting run goes on.
            asked->append(request);
            answer.resume(allow);
        };
    }
};

// The lanes the session would show, folded from every progress event.
struct LaneBoard {
    std::shared_ptr<QList<SubagentLane>> lanes = std::make_shared<QList<SubagentLane>>();
    // The raw events are kept beside the folded lanes, for tests that check which events came and
    // not only where they led.
    std::shared_ptr<QList<SubagentProgress>> events = std::make_shared<QList<SubagentProgress>>();
    DispatchSubagentTool::OnProgress onProgress() const
    {
        return [lanes = lanes, events = events](const SubagentProgress &progress) {
            events->append(progress);
            *lanes = SubagentLaneReducer::apply(progress, *lanes);
        };
    }
};

inline QString dispatches(const QList<std::pair<QString, QString>> &requests)
{
    QJsonArray list;
    for (const auto &[agent, task] : requests)
        list.append(QJsonObject{{u"agent"_s, agent}, {u"task"_s, task}});
    return QString::fromUtf8(QJsonDocument(QJsonObject{{u"dispatches"_s, list}}).toJson(QJsonDocument::Compact));
}

// Leaving paths out writes no such key, while an empty list writes an empty array, so tests can
// send either form.
inline QString applyArguments(const QString &runID, const std::optional<QStringList> &paths = std::nullopt)
{
    QJsonObject object{{u"run_id"_s, runID}};
    if (paths)
        object.insert(u"paths"_s, QJsonArray::fromStringList(*paths));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace pellox::test

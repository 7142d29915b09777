#pragma once

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "ModelKit/Backend.h"
#include "ModelKit/ModelCatalog.h"

#include <QObject>
#include <QSet>
#include <QUrl>
#include <functional>
#include <memory>

namespace pellox::test {

// The session's turns go to an OpenRouter service at `host` (a loopback
// server), with the catalog's default cloud model.
inline void useOpenRouterAt(AgentViewModel &session, const QUrl &host)
{
    session.setBackend(Backend::openRouter);
    session.setModel(ModelCatalog::defaultCloud.toString());
    session.setProviderEnvironment({.hosts = {{Backend::openRouter, host}}, .openRouterOrders = {}});
}

// Runs `configure` once on each session the workspace makes from now on, as
// it joins the live list (before anything can start a turn in it): card and
// column sessions are made by the board model, out of the test's hands.
inline void onEachNewSession(WorkspaceViewModel &workspace, std::function<void(AgentViewModel &)> configure)
{
    auto seen = std::make_shared<QSet<const AgentViewModel *>>();
    for (const AgentViewModel *session : workspace.live())
        seen->insert(session);
    QObject::connect(&workspace, &WorkspaceViewModel::liveChanged, &workspace,
                     [&workspace, seen, configure = std::move(configure)] {
                         for (AgentViewModel *session : workspace.live()) {
                             if (seen->contains(session))
                                 continue;
                             seen->insert(session);
                             configure(*session);
                         }
                     });
}

} // namespace pellox::test

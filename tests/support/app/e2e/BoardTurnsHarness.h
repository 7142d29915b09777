#pragma once

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "BoardKit/BoardNotification.h"
#include "ModelKit/Backend.h"
#include "Secrets/Keychain.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/app/FakeNotificationServer.h"
#include "support/app/LoopbackSessions.h"
#include "support/app/e2e/AppHarness.h"
#include "support/external/AgentStandIns.h"
#include "support/model/OpenRouterScript.h"

#include <gtest/gtest.h>

namespace pellox::test {

// The real application whose card sessions run their turns against a
// loopback server speaking OpenRouter's stream format (the key in the test
// keyring) and find the external agents' stand-ins; notifications go to a
// fake notification server on the session bus.
class BoardTurnsHarness : public AppHarness {
protected:
    void SetUp() override
    {
        using namespace Qt::StringLiterals;
        ASSERT_TRUE(notifications.isRegistered()) << "run inside scripts/test-env.sh for a session bus";
        ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter)));
    }
    void TearDown() override { Keychain::remove(keychainAccount(Backend::openRouter)); }

    // Every session the application makes from now on talks to the loopback
    // server and finds the agents' stand-ins.
    void sessionsOnLoopback()
    {
        const QUrl host = model.url();
        const ExternalAgentEnv standIns = agents.env();
        onEachNewSession(WorkspaceViewModel::shared(), [host, standIns](AgentViewModel &session) {
            useOpenRouterAt(session, host);
            session.setExternalAgentEnv(standIns);
        });
    }
    // The card's events and the model calls, for a failure's message.
    std::string activity(const BoardsViewModel &boards, const QUuid &cardID) const
    {
        using namespace Qt::StringLiterals;
        QStringList lines;
        if (const std::optional<BoardsViewModel::CardPlace> place = boards.card(cardID))
            for (const CardEvent &event : place->card.events)
                lines << event.actor + u' ' + event.kind + u": "_s + event.detail;
        for (const RecordedRequest &request : model.requests())
            lines << u"asked: "_s + lastUserText(bodyOf(request)).right(200);
        return lines.join(u'\n').toStdString();
    }
    bool notified(const BoardNotification::Text &text) const
    {
        for (const FakeNotificationServer::NotifyCall &call : notifications.notifyCalls())
            if (call.summary == text.title && call.body == text.body)
                return true;
        return false;
    }

    // The notification server first, then the keyring: the order every
    // suite takes the two in, so that parallel tests never wait on each other.
    FakeNotificationServer notifications;
    KeyringLock keyringLock;
    LoopbackHttpServer model;
    AgentStandIns agents;
};

} // namespace pellox::test

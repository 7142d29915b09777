/*
 * Follows one whole turn: a scripted provider asks for a tool call, the approver is consulted, the
 * computer tool types into a real zenity dialog, and the dialog prints the text to a file on
 * leaving. The checks follow the same path, from the approval request through the events and the
 * tool result in the history to the file.
 */
#include "AgentCore/Agent.h"
#include "ComputerKit/ComputerTool.h"
#include "../DesktopApps.h"
#include "support/CollectStream.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/model/FakeProvider.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// A turn whose model asks to type into a window: the user approves, the
// computer tool types, and the application gets the text.
TEST(ComputerDesktopTurn, AModelDrivesAWindowThroughTheComputerTool)
{
    if (const auto missing = missingDesktop({u"zenity"_s}))
        GTEST_SKIP() << missing->toStdString();
    TempWorkspace ws;
    DesktopApp zenity(u"zenity"_s, {u"--entry"_s, u"--text=City"_s}, {.standardOutputFile = ws.path(u"out"_s)});
    // The tool finds the field through the accessible tree, which may answer later than the window
    // shows, so the turn starts only once the field can be found.
    ASSERT_TRUE(eventually([] {
        const auto outcome = ElementFinder::elements(u"zenity"_s);
        const auto *elements = std::get_if<QList<ScreenElement>>(&outcome);
        return elements && !ElementFinder::matches(u"City"_s, u"field"_s, *elements).isEmpty();
    }));

    const QString arguments = uR"({"action":"type_text","app":"zenity","element":"City","text":"Zürich","submit":true})"_s;
    // One reply for each request to the model: first the tool call, then, with its result in the
    // history, the text that ends the turn.
    auto provider = std::make_shared<FakeProvider>(QList<FakeProvider::Reply>{
        FakeProvider::Reply::toolCalls({ToolCallRequest{u"c1"_s, ComputerTool::toolName, arguments}}),
        FakeProvider::Reply::text(u"Typed it."_s)});
    // Shared with the approver, which the agent keeps, so the requests can be read here after the
    // turn.
    auto asked = std::make_shared<QList<ApprovalRequest>>();
    Agent agent(Agent::Setup{
        .provider = provider,
        .model = u"model-a"_s,
        .tools = ToolRegistry({std::make_shared<ComputerTool>(std::make_shared<DesktopSession>(), true)}),
        .context = ToolContext(ws.root()),
        .approvalPolicy = ApprovalPolicy::autoApproveAll,
        .approver = [asked](ApprovalRequest request, OneShot<bool>::Answer answer) {
            // The request is stored before the answer lets the turn go on.
            asked->append(request);
            answer.resume(true);
        },
    });
    const QList<SessionEvent> events = runTask(collectAll(agent.run(u"type Zürich into the dialog"_s)), std::chrono::seconds(90));

    // Typing is critical: asked even though the session approves everything.
    ASSERT_EQ(asked->size(), 1);
    EXPECT_EQ(asked->first().summary, u"Type “Zürich” into “zenity” (focusing “City” first) and press Return"_s);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_TRUE(events.last().is<SessionEvent::TurnComplete>());
    // The history holds the user's message at 0, the model's tool call at 1 and the tool's result
    // at 2.
    const QString result = agent.conversationHistory().at(2).content;
    EXPECT_EQ(result, u"[type_text] typed into zenity (focused “City” (text field)) and pressed Return"_s);
    // The entry's text is written when the dialog is accepted, so the file is read only after
    // zenity has ended.
    EXPECT_TRUE(eventually([&] { return !zenity.running(); }));
    EXPECT_EQ(QString::fromUtf8(ws.read(u"out"_s)), u"Zürich\n"_s);
}

} // namespace

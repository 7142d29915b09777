// The session's browser driver and the command menu's actions.
#include "AppModel/Session/AgentViewModel.h"

namespace pellox {

std::shared_ptr<BrowserSession> AgentViewModel::ensureBrowser(bool visible)
{
    std::shared_ptr<BrowserSession> browser = m_browser;
    std::optional<bool> browserVisible = m_browserVisible;
    std::shared_ptr<BrowserSession> driver = SessionSupport::ensureBrowser(
        browser, browserVisible, visible,
        SessionSupport::BrowserOwner{m_sessionID, m_browserCDPPort, m_workingDirectory.toLocalFile()});
    setBrowser(std::move(browser));
    setBrowserVisible(browserVisible);
    return driver;
}

void AgentViewModel::selectCommand(const SlashCommand &command)
{
    SessionSupport::CommandChoice choice = SessionSupport::selectCommand(command);
    setInput(std::move(choice.input));
    if (choice.submit)
        submit(); // runs the command; nobody waits for it
}

void AgentViewModel::autocompleteCommand(const SlashCommand &command)
{
    setInput(SessionSupport::autocompleteCommand(command));
}

} // namespace pellox

// A fresh session in the same view model, and the store's operations on
// stored sessions by id: archive, unarchive, delete and the stored title.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/SessionLogging.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "BrowserKit/BrowserSession.h"
#include "SessionStore/AsyncFileStore.h"
#include "Support/Error.h"

#include <QLoggingCategory>
#include <QPointer>

namespace pellox {

namespace {

QCoro::Task<> shutDownBrowser(std::shared_ptr<BrowserSession> browser)
{
    try {
        co_await browser->shutdown();
    } catch (...) {
        // A driver that will not stop cleanly ends with its object.
    }
}

// One store call, then the lists; a failed call is only logged, and the
// lists show what the store holds afterwards.
QCoro::Task<> actThenRefresh(QPointer<AgentViewModel> self, std::shared_ptr<AsyncFileStore> store,
                             std::function<QCoro::Task<>(AsyncFileStore &)> act)
{
    if (store) {
        try {
            co_await act(*store);
        } catch (const Error &error) {
            qCWarning(lcSession) << "the session store refused:" << error.description();
        }
    }
    if (self)
        co_await self->refreshSessions();
}

QCoro::Task<> storeTitle(std::shared_ptr<AsyncFileStore> store, QUuid id, QString title)
{
    try {
        co_await store->rename(id, std::move(title));
    } catch (const Error &error) {
        qCWarning(lcSession) << "storing the session's title failed:" << error.description();
    }
}

} // namespace

void AgentViewModel::newSession(std::optional<QUrl> home)
{
    // A running turn stops first: its end finds another session here and
    // saves nothing under the new id.
    cancelTurn();
    cancelPendingApproval();
    cancelPendingQuestion();
    if (home)
        setWorkingDirectory(*home);
    setRepoHome(std::nullopt);
    setBaseBranch(std::nullopt);
    setPersistedPRBranch(std::nullopt);
    setPersistedPROpenURL(std::nullopt);
    setPersistedPRStatus(std::nullopt);
    setPrState(std::nullopt);
    setShowNotebook(false);
    setEditLog({});

    // The old processes stop in the background; the new session starts its own.
    dropKernel();
    if (std::shared_ptr<BrowserSession> browser = m_browser) {
        setBrowser(nullptr);
        shutDownBrowser(std::move(browser)); // nobody waits for it
    }

    setHistory({});
    setShownInstructionFiles({});
    setShownSubagents({});
    Notebook notebook;
    notebook.id = QUuid::createUuid();
    setNotebook(std::move(notebook));
    setProviderOrderPromoted(false);
    setSessionID(QUuid::createUuid());
    recomputeBrowserCDPPort();
    setCreatedAt(QDateTime::currentDateTimeUtc());
    setArchived(false);
    setSessionTitle(QStringLiteral("New session"));
    setSessionTags({});
    setSessionSkills(SessionDefaults::defaultSkills());
    setStatus(QString());
    setLastTurn(std::nullopt);
    setLastTurnErrored(false);
    setAssistantIndex(std::nullopt);
    // What a later version stored beside the old session is not the new one's.
    setUnknownStoredMembers({});
    refreshSubagents();
    // The greeting takes the place of the old rows.
    m_transcript->reset({});
    greet();
}

void AgentViewModel::archive(const QUuid &id)
{
    actThenRefresh(QPointer(this), m_store, [id](AsyncFileStore &store) {
        return store.setArchived(id, FileStore::Shelf::archived);
    }); // nobody waits for it
}

void AgentViewModel::unarchive(const QUuid &id)
{
    actThenRefresh(QPointer(this), m_store, [id](AsyncFileStore &store) {
        return store.setArchived(id, FileStore::Shelf::notArchived);
    }); // nobody waits for it
}

void AgentViewModel::deleteSession(const QUuid &id)
{
    actThenRefresh(QPointer(this), m_store, [id](AsyncFileStore &store) { return store.remove(id); }); // nobody waits for it
}

void AgentViewModel::storeRenamedTitle()
{
    if (!m_store)
        return;
    storeTitle(m_store, m_sessionID, m_sessionTitle); // nobody waits for it
}

} // namespace pellox

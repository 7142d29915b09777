// Sending a message and launching a turn: the checks before a send, the
// launch's bookkeeping and side tasks, retries and board instructions. The
// turn itself is run by runAgent.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/ContextCompactor.h"
#include "AgentCore/FileSessionLog.h"
#include "AgentCore/SessionLogging.h"
#include "AppModel/Boards/BoardNotifier.h"
#include "AppModel/Sidebar/CreditMonitor.h"
#include "AppModel/Transcript/WittyStatus.h"
#include "AppModel/Turn/TurnAssembler.h"
#include "ModelKit/LiveStatusResponder.h"
#include "ModelKit/MLXModel.h"
#include "ModelKit/MLXModelProvider.h"
#include "ModelKit/ModelCatalog.h"
#include "SessionStore/AsyncFileStore.h"
#include "SessionStore/PastedTexts.h"
#include "Support/Error.h"
#include "Support/Text.h"

#include <QPointer>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// The provisional title of a first message, and the acknowledgement's length.
constexpr qsizetype titleSeedCharacters = 60;
constexpr qsizetype acknowledgmentCharacters = 150;
constexpr int acknowledgmentMaxTokens = 64;

const QString &setupText()
{
    static const QString text = u"Add an OpenRouter key in Settings (Ctrl+,), or pick the on-device model."_s;
    return text;
}

bool needsNoKey(const QString &model)
{
    return model == u"local"_s || model.startsWith(u"mlx"_s) || model == ModelCatalog::autoID;
}

// The turn task: a pending worktree isolation moves the session first, so
// the turn reads its working folder afterwards.
QCoro::Task<> runTurnTask(QPointer<AgentViewModel> self, TaskHandlePtr isolation, QString task, QString model,
                          ApprovalPolicy policy, QSet<Modality> required, QStringList images, TurnTicket turn)
{
    if (isolation)
        co_await TaskHandle::wait(isolation);
    if (!self)
        co_return;
    co_await self->runAgent(std::move(task), std::move(model), policy, std::move(required), std::move(images), turn);
}

// The working line for the turn's topic replaces the first phrase only until
// the agent shows progress.
QCoro::Task<> refineWorkingLine(QPointer<AgentViewModel> self, QString titleSeed, TurnTicket turn)
{
    const QString line = co_await WittyStatus::workingLine(std::move(titleSeed));
    if (self && self->isRunning() && !self->madeProgress() && self->currentTurn() == turn)
        self->setWorkingMessage(line);
}

QCoro::Task<> acknowledge(QPointer<AgentViewModel> self, QString userPrompt,
                          std::shared_ptr<const ModelProvider> provider, QString model, TurnTicket turn)
{
    std::optional<QString> sentence;
    std::optional<QString> failure;
    try {
        sentence = co_await LiveStatusResponder::acknowledgment(userPrompt, provider, model);
    } catch (const Error &error) {
        failure = error.description();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (failure) {
        if (const std::shared_ptr<FileSessionLog> log = self->sessionLog())
            co_await log->record(u"ack_error"_s, *failure, QMap<QString, QString>{{u"model"_s, model}});
        co_return;
    }
    // After the first visible progress, or once the turn is over, it is too late.
    if (!sentence || !self->isRunning() || self->madeProgress() || self->currentTurn() != turn)
        co_return;
    TranscriptItem row;
    row.kind = TranscriptItem::Kind::acknowledgment;
    row.title = u"on it"_s;
    row.body = Text::leftGraphemes(*sentence, acknowledgmentCharacters);
    self->append(std::move(row));
}

QCoro::Task<> acknowledgeWithHelper(QPointer<AgentViewModel> self, QString userPrompt, Backend backend,
                                    ProviderFactory::Environment environment, TurnTicket turn)
{
    const QString key = co_await AgentViewModel::apiKey(backend);
    const ContextCompactor::HelperChoice helper = ContextCompactor::helperProvider(
        MLXModel::readyProvider(acknowledgmentMaxTokens), backend, key, nullptr, environment);
    if (!helper.provider || !self)
        co_return;
    co_await acknowledge(self, std::move(userPrompt), helper.provider, helper.model, turn);
}

// A paste of a user row: its file's name, the name it is shown by, its text.
struct PasteToKeep {
    QString fileName;
    QString shownName;
    QString text;
};

// Writes the pastes of a user row beside the session, before the session file
// that names them (the store runs its calls in order). A paste that cannot be
// written says so in the transcript, and is written again before each of the
// session's saves until it is (Quit names it meanwhile).
QCoro::Task<> keepPastes(QPointer<AgentViewModel> self, std::shared_ptr<AsyncFileStore> store, QUuid session,
                         QList<PasteToKeep> pastes)
{
    for (const PasteToKeep &paste : pastes) {
        std::optional<QString> failure;
        try {
            co_await store->savePaste(session, paste.fileName, paste.text);
        } catch (const Error &error) {
            failure = error.description();
        } catch (const std::exception &error) {
            failure = QString::fromLocal8Bit(error.what());
        }
        if (!failure)
            continue;
        qCWarning(lcSession) << "keeping a pasted text failed:" << *failure;
        if (!self || self->sessionID() != session)
            co_return;
        TranscriptItem row;
        row.kind = TranscriptItem::Kind::system;
        row.title = u"error"_s;
        row.body = u"The pasted text couldn't be kept whole beside the session: "_s + *failure;
        row.isError = true;
        self->append(std::move(row));
        self->keepUnwrittenPaste(session, paste.fileName, paste.shownName, paste.text, *failure);
    }
}

} // namespace

QCoro::Task<> AgentViewModel::submit()
{
    // A send whose model check is still out owns this Return; a session open
    // read-only takes neither messages nor commands.
    if (m_checkingModel || m_isReadOnly)
        co_return;
    const QString text = m_input.trimmed();
    if (text.startsWith(u'/')) {
        setInput(QString());
        handleCommand(text);
        co_return;
    }
    if (m_isRunning) {
        if (!text.isEmpty()) {
            setInput(QString());
            askLiveStatus(text);
        }
        co_return;
    }
    if (text.isEmpty() && m_attachments.isEmpty())
        co_return;
    QPointer<AgentViewModel> self(this);
    m_checkingModel = true;
    const bool ready = co_await ensureModelReady();
    if (!self)
        co_return;
    self->m_checkingModel = false;
    if (!ready || self->m_isRunning)
        co_return;
    const QList<Attachment> attachments = self->m_attachments;
    self->setAttachments({});
    self->setInput(QString());
    const QString message = composedMessage(text, attachments);
    QStringList images;
    for (const Attachment &attachment : attachments) {
        if (attachment.imageDataURL)
            images.append(*attachment.imageDataURL);
    }
    QSet<Modality> required{Modality::text};
    if (!images.isEmpty())
        required.insert(Modality::image);
    self->launchTurn(text, message, text, attachments, images, required);
}

QCoro::Task<bool> AgentViewModel::ensureModelReady()
{
    if (needsNoKey(m_model))
        co_return true;
    QPointer<AgentViewModel> self(this);
    const QString key = co_await apiKey(m_backend);
    if (!self)
        co_return false;
    if (!key.isEmpty())
        co_return true;
    TranscriptItem row;
    row.kind = TranscriptItem::Kind::system;
    row.title = u"setup"_s;
    row.body = setupText();
    self->append(std::move(row));
    co_return false;
}

void AgentViewModel::launchTurn(QString displayBody, QString agentMessage, QString titleSeed,
                                QList<Attachment> attachments, QStringList images, QSet<Modality> required)
{
    // A session shown without its stored conversation must not start one over
    // it, nor one a newer version wrote add to it.
    if (m_loadFailure || m_isReadOnly)
        return;
    noteTurnIntent();
    BoardNotifier::shared().requestAuthorizationIfNeeded();
    CreditMonitor::shared().evaluateIfStale();
    // The emptiness test is on the conversation: a cleared transcript keeps its title.
    if (m_history.isEmpty() && !titleSeed.isEmpty()) {
        const QString seed = Text::leftGraphemes(titleSeed, titleSeedCharacters);
        setSessionTitle(seed);
        generateSessionTitle(titleSeed, seed);
    }
    setLastTurn(PendingTurn{displayBody, agentMessage, titleSeed, attachments, images, required});
    setLastTurnErrored(false);
    setTurnPromptTokens(0);
    setTurnCompletionTokens(0);
    setTurnSteps(0);
    setTurnCachedTokens(0);
    setTurnSubagentPromptTokens(0);
    setTurnSubagentCompletionTokens(0);
    setTurnHasCacheInfo(false);
    setTurnCostUSD(0.0);
    const QList<TranscriptItem> &rows = m_transcript->items();
    const bool firstMessage = std::none_of(rows.begin(), rows.end(), [](const TranscriptItem &row) {
        return row.kind == TranscriptItem::Kind::user;
    });

    TranscriptItem row;
    row.kind = TranscriptItem::Kind::user;
    row.title = u"you"_s;
    row.body = displayBody;
    row.attachments = attachments;
    // Each paste is kept whole in a file named by this row.
    QList<PasteToKeep> pastes;
    for (qsizetype i = 0; m_store && i < row.attachments.size(); ++i) {
        std::optional<PastedText> &pasted = row.attachments[i].pasted;
        if (!pasted || !pasted->file.isEmpty())
            continue;
        const QString name = PastedTexts::fileName(row.id, i);
        pasted->file = m_store->pasteFolder(m_sessionID) + u'/' + name;
        pastes.append({name, row.attachments[i].name, pasted->whole});
    }
    if (!pastes.isEmpty())
        keepPastes(QPointer<AgentViewModel>(this), m_store, m_sessionID, std::move(pastes)); // nobody waits for it
    append(std::move(row));
    recordConversationCell(u"user"_s, displayBody);
    ++m_turnNumber;
    const TurnTicket turn = currentTurn();
    m_stopRequested = false;
    setIsRunning(true);
    setMadeProgress(false);
    setWorkingMessage(WittyStatus::randomFallback());
    refineWorkingLine(QPointer<AgentViewModel>(this), titleSeed, turn); // nobody waits for it

    // Read now: a change after the send reaches the next turn.
    const ApprovalPolicy policy = m_approvalPolicy;
    const QString model = m_model;
    QString task = std::move(agentMessage);
    if (m_boardTurnContext)
        task += u"\n\n"_s + m_boardTurnContext();
    // Runs from its creation; a closed or archived session waits for it before it goes.
    m_turnTask = TaskHandle::start(runTurnTask(QPointer<AgentViewModel>(this), m_isolationTask, std::move(task), model,
                                               policy, std::move(required), std::move(images), turn));
    if (firstMessage)
        launchAcknowledge(displayBody);
}

void AgentViewModel::launchAcknowledge(const QString &userPrompt)
{
    QPointer<AgentViewModel> self(this);
    const TurnTicket turn = currentTurn();
    const Backend backend = m_backend;
    const ProviderFactory::Environment environment = turnProviderEnvironment();
    // The key is read off the GUI thread; the helper is chosen once it is in.
    acknowledgeWithHelper(self, userPrompt, backend, environment, turn); // nobody waits for it
}

QCoro::Task<> AgentViewModel::startProject(QString display, QString prompt, QString titleSeed)
{
    QPointer<AgentViewModel> self(this);
    const bool ready = co_await ensureModelReady();
    if (!self || !ready)
        co_return;
    self->launchTurn(display, prompt, titleSeed, {}, {}, {Modality::text});
}

QCoro::Task<> AgentViewModel::runBoardInstruction(QString text)
{
    const QString instruction = text.trimmed();
    if (instruction.isEmpty() || m_isRunning)
        co_return;
    QPointer<AgentViewModel> self(this);
    const bool ready = co_await ensureModelReady();
    if (!self || !ready || self->m_isRunning)
        co_return;
    const QString seed = self->m_boardRef ? self->m_boardRef->cardTitle : instruction;
    self->launchTurn(instruction, instruction, seed, {}, {}, {Modality::text});
}

QString AgentViewModel::boardFramed(const QString &base, const QStringList &credentialSections) const
{
    return TurnAssembler::framedPrompt(base, m_boardFraming ? std::optional<QString>(m_boardFraming()) : std::nullopt,
                                       credentialSections);
}

bool AgentViewModel::canRetry() const
{
    return !m_isRunning && m_lastTurn && m_lastTurnErrored;
}

std::optional<QString> AgentViewModel::lastErrorText() const
{
    return m_lastTurnErrored ? m_lastErrorMessage : std::nullopt;
}

void AgentViewModel::retry()
{
    if (m_isRunning || !m_lastTurn)
        return;
    const PendingTurn turn = *m_lastTurn;
    launchTurn(turn.displayBody, turn.agentMessage, turn.titleSeed, turn.attachments, turn.images, turn.required);
}

} // namespace pellox

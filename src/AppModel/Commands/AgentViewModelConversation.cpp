// The commands about the conversation's size and cost: /clear, /context,
// /compact and /usage.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/ContextCompactor.h"
#include "AppModel/Sidebar/CreditMonitor.h"
#include "AppModel/Turn/TurnRows.h"
#include "ModelKit/MLXModel.h"
#include "ModelKit/MLXModelProvider.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/OpenRouterProvider.h"
#include "Support/Error.h"

#include <QPointer>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// A turn's end puts the agent's history back, which would undo a clear or a
// compaction made under it.
const QString finishTurnFirst = u"Finish the current turn first."_s;

// The usage row `rowID` is filled in once the key and the account answer; a
// row that is gone by then (a clear, a load) shows nothing. The figures still
// reach the credit monitor.
QCoro::Task<> fetchUsage(QPointer<AgentViewModel> self, QUuid rowID, QUrl host)
{
    // Every wait here can outlive the view model, so self is tested again after each co_await. The
    // row id and host are the coroutine's own copies and stay valid throughout.
    const QString key = co_await AgentViewModel::apiKey(Backend::openRouter);
    if (!self)
        co_return;
    // Looks the row up by id at the moment of the edit, because rows may have come or gone during
    // a wait and an index taken earlier could hit another row. It dereferences self, so it may run
    // only after a null test with no wait in between.
    const auto settle = [&self, &rowID](const std::function<void(TranscriptItem &)> &edit) {
        const qsizetype row = self->transcript()->rowOf(rowID);
        if (row >= 0)
            self->transcript()->change(row, edit);
    };
    if (key.isEmpty()) {
        settle([](TranscriptItem &item) {
            item.body =
                u"No OpenRouter key configured — add one in Settings (Ctrl+,). Manage keys: "_s +
                        UsageStats::keyManagementPage();
            item.isError = true;
        });
        co_return;
    }

    const RouterUsage usage = co_await fetchRouterUsage(key, host);
    if (!self)
        co_return;
    if (!usage.stats) {
        settle([&usage](TranscriptItem &item) {
            item.body = u"Couldn't fetch usage: "_s + usage.failure;
            item.isError = true;
        });
        co_return;
    }
    const UsageStats stats = *usage.stats;
    CreditMonitor::shared().check(stats);
    settle([&stats](TranscriptItem &item) {
        // The placeholder is edited in place, so the result appears where the command was typed.
        // The row carries the figures as well as their text.
        item.kind = TranscriptItem::Kind::usage;
        item.usageStats = stats;
        item.body = AgentViewModel::usageSummary(stats);
    });
}

} // namespace

// Refused while a turn runs. Otherwise it drops the history, usage figures, notebook and rows, but
// leaves the session's id, title, model and working directory as they are.
void AgentViewModel::clearConversation()
{
    if (m_isRunning) {
        append(TurnRows::systemRow(u"clear"_s, finishTurnFirst));
        return;
    }
    setHistory({});
    setShownInstructionFiles({});
    setShownSubagents({});
    // The usage and its model go together: showContext prefers both over the history, and would
    // otherwise go on reporting the cleared conversation.
    setLastUsage(std::nullopt);
    setLastUsageModel(std::nullopt);
    Notebook fresh;
    fresh.id = QUuid::createUuid();
    setNotebook(std::move(fresh));
    setLastTurn(std::nullopt);
    setLastTurnErrored(false);
    setAssistantIndex(std::nullopt);
    setActivityIndex(std::nullopt);
    setCollapsedActivities({});
    setExpandedSteps({});
    cancelPendingApproval();
    cancelPendingQuestion();
    // Replaces every row, including a usage placeholder that is still waiting; fetchUsage then
    // finds no row for its id.
    m_transcript->reset({TurnRows::systemRow(u"cleared"_s, u"Context cleared (kernel + home kept)."_s)});
}

// Answers the on-device model only when the backend has no key and that model is ready; with
// neither, the cloud default is still named. No member is read after the wait, so the caller alone
// has to check that the view model still exists.
QCoro::Task<QString> AgentViewModel::autoDefaultModel() const
{
    const QString key = co_await apiKey(m_backend);
    if (key.isEmpty() && MLXModel::status() == MLXModel::Status::ready)
        co_return u"local"_s;
    co_return ModelCatalog::defaultCloud.toString();
}

// Names the model that reported the last usage if there is one, else what "auto" resolves to, else
// the chosen model. Only the "auto" case waits.
QCoro::Task<> AgentViewModel::showContext()
{
    // Settled before the wait, since the same answer later decides whether the label reads "auto →
    // … (default)".
    const bool autoFallback = !m_lastUsageModel && m_model == ModelCatalog::autoID;
    QString name;
    if (m_lastUsageModel) {
        name = *m_lastUsageModel;
    } else if (autoFallback) {
        QPointer<AgentViewModel> self(this);
        // Taken before the wait: if another session has been loaded by the time the key is read,
        // the row would land in the wrong conversation, so it is dropped.
        const TurnTicket asked = currentTurn();
        name = co_await autoDefaultModel();
        if (!self || !self->holdsSessionOf(asked))
            co_return;
    } else {
        name = m_model;
    }

    ContextStats stats;
    stats.contextWindow = ModelCatalog::contextWindow(name);
    // Three quarters of the window: 200000 tokens give a mark of 150000.
    stats.compactionTokens = qint64(double(stats.contextWindow) * 0.75);
    stats.model = autoFallback ? u"auto → "_s + shortModelName(name) + u" (default)"_s : name;
    if (m_lastUsage) {
        stats.inputTokens = m_lastUsage->promptTokens;
        stats.outputTokens = m_lastUsage->completionTokens;
        stats.cachedTokens = m_lastUsage->cachedTokens.value_or(0);
        stats.reasoningTokens = m_lastUsage->reasoningTokens.value_or(0);
    } else {
        // With no reported usage, four characters count as one token, so 8000 characters show as
        // 2000. Only the input is estimated; the other counts keep their initial values.
        stats.inputTokens = ContextCompactor::totalChars(m_history) / 4;
        stats.estimated = true;
    }
    // Multiplied before dividing, because the division drops fractions: 30000 of 200000 gives 15,
    // where dividing first would give 0. A window below 1 yields 0 instead of a division by zero.
    const qint64 percent = stats.contextWindow >= 1 ? stats.inputTokens * 100 / stats.contextWindow : 0;

    TranscriptItem row;
    row.kind = TranscriptItem::Kind::context;
    row.title = u"context"_s;
    row.body = u"input ~%1 / %2 tokens (%3%)"_s.arg(stats.inputTokens).arg(stats.contextWindow).arg(percent)
        + u" · cached %1 · output %2 · reasoning %3"_s.arg(stats.cachedTokens).arg(stats.outputTokens).arg(
            stats.reasoningTokens)
        + u" · model "_s + stats.model + (stats.estimated ? u" (estimated)"_s : QString());
    row.contextStats = stats;
    append(std::move(row));
}

// Works on a copy of the history and swaps the result in at the end, so the session stays usable
// during the waits. The transcript keeps its rows and gains one line about the outcome.
QCoro::Task<> AgentViewModel::compactNow()
{
    if (m_isRunning) {
        append(TurnRows::systemRow(u"compact"_s, finishTurnFirst));
        co_return;
    }
    // Five messages are refused, six are accepted.
    if (m_history.size() < 6) {
        append(TurnRows::systemRow(u"compact"_s, u"History too short to compact."_s));
        co_return;
    }
    QPointer<AgentViewModel> self(this);
    // What the compaction starts from: a result is kept only while this is
    // still the conversation (no load, new session, clear, turn or other compaction since).
    const QList<ChatMessage> source = m_history;
    const TurnTicket started = currentTurn();
    // The null test must come first, as the rest dereferences self. The full comparison of the
    // histories comes last, after the cheaper tests.
    const auto unchanged = [&self, &source, &started] {
        return self && !self->isRunning() && self->currentTurn() == started && self->history() == source;
    };

    // A ready on-device model is preferred, and then no key is read at all.
    std::shared_ptr<const ModelProvider> onDevice = MLXModel::readyProvider(1024);
    std::shared_ptr<const ModelProvider> provider = onDevice;
    QString model = u"local"_s;
    if (!onDevice) {
        // Backend and environment are copied before the key is awaited, so that the provider is
        // built from the values the command started with.
        const Backend backend = m_backend;
        const ProviderFactory::Environment environment = m_providerEnvironment;
        const QString key = co_await apiKey(backend);
        // Only the session has to be the same here, so a missing key is still reported if a turn
        // has begun meanwhile. The stricter test follows the compaction.
        if (!self || !self->holdsSessionOf(started))
            co_return;
        if (key.isEmpty()) {
            self->append(TurnRows::systemRow(
                u"compact"_s, u"Compaction needs a model — set a key or the on-device model."_s, true));
            co_return;
        }
        // Uses the backend's default model, not the one chosen for the session.
        model = ModelCatalog::defaultModel(backend);
        provider = ProviderFactory::makeCloud(model, backend, key, std::nullopt, std::nullopt, environment);
    }

    // A budget of nothing: any history with content is over it.
    const ContextCompactor compactor{.maxChars = 0, .keepRecent = 4, .helper = onDevice, .helperModel = u"local"_s};
    const QList<ChatMessage> compacted = co_await compactor.compact(source, provider, model);
    // A result that came too late is discarded without a row.
    if (!unchanged())
        co_return;
    self->setHistory(compacted);
    const QString body = u"history %1 → %2 messages"_s.arg(source.size()).arg(compacted.size());
    self->append(TurnRows::systemRow(u"compacted"_s, body));
}

void AgentViewModel::showUsage()
{
    if (m_backend != Backend::openRouter) {
        append(TurnRows::systemRow(u"usage"_s,
                                   u"Usage/credits is OpenRouter-only. This session's backend is "_s + label(m_backend)
                                       + u" — check spend at "_s + keyHint(m_backend) + u'.',
                                   true));
        return;
    }
    // The row goes in now, before the key is known, so that a /clear typed
    // right after takes it away and nothing shows up later.
    TranscriptItem placeholder = TurnRows::systemRow(u"usage"_s, u"Fetching usage…"_s);
    // Copied out before the row is moved into the transcript; the id is the only link fetchUsage
    // has to it.
    const QUuid rowID = placeholder.id;
    append(std::move(placeholder));
    // A host set in the provider environment wins over the built-in one.
    const QUrl host = m_providerEnvironment.hosts.value(
        Backend::openRouter, QUrl(QString::fromLatin1(OpenRouterProvider::defaultHost)));
    fetchUsage(QPointer<AgentViewModel>(this), rowID, host); // holds the session weakly; nobody waits for it
}

} // namespace pellox

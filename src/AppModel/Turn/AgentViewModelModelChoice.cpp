// The first stage of a turn: which model answers, how hard it thinks, what
// becomes of images it cannot see, and which provider carries the requests.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Turn/TurnModelChoice.h"
#include "AppModel/Turn/TurnRows.h"
#include "ModelKit/LLMTaskClassifier.h"
#include "ModelKit/MLXModel.h"
#include "ModelKit/MLXModelProvider.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/ModelInfo.h"
#include "ModelKit/ModelRouter.h"
#include "Support/Ids.h"
#include "Support/Text.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// The classifier's helper answers with one word.
constexpr int classifierMaxTokens = 16;
// Used when the on-device model answers the turn itself, which needs far more room than the
// classifier's one word.
constexpr int onDeviceMaxTokens = 1024;
// Room for the new turn beside the conversation when picking a model.
constexpr qint64 turnRoomTokens = 16000;

// The match is case-sensitive: "local" must be the whole name, while "mlx" need only begin it. So
// "mlx-small" is on-device and "local-small" is not.
bool isOnDevice(const QString &model)
{
    return model == u"local"_s || model.startsWith(u"mlx"_s);
}

// Characters over four: routing runs before every automatic turn, so no
// tokenizer. Off the GUI thread, as a long conversation has megabytes of text.
qint64 contextEstimate(const QList<ChatMessage> &history)
{
    // Summed first and divided once, so short messages still count: three messages of 3 characters
    // give 9 / 4 = 2, where dividing each would give 0.
    qint64 characters = 0;
    for (const ChatMessage &message : history)
        characters += Text::graphemeCount(message.content);
    return characters / 4;
}

TranscriptItem routerNote(QString body)
{
    TranscriptItem row;
    row.kind = TranscriptItem::Kind::meta;
    row.title = u"router"_s;
    row.body = std::move(body);
    row.isCollapsed = true;
    return row;
}

TranscriptItem problemRow(QString title, QString body)
{
    return TurnRows::systemRow(std::move(title), std::move(body), true);
}

} // namespace

// Returns no choice in two cases: the view model or its session went during a wait, or the
// on-device model cannot answer. In the second case the problem row is already shown and the
// session idle, and runAgent tells the two apart with turnMayWrite.
QCoro::Task<std::optional<TurnModelChoice>> AgentViewModel::chooseTurnModel(QString task, QString model,
                                                                            QSet<Modality> required,
                                                                            QStringList images)
{
    QPointer<AgentViewModel> self(this);
    // Compared after the waits below. A different ID means the session was replaced, and this turn
    // must not add rows or settings to the new one.
    const QUuid startedIn = m_sessionID;
    // Copied before the first wait, so that the key, the model and the provider all belong to the
    // same backend even if the setting changes meanwhile.
    const Backend backend = m_backend;
    const bool localReady = MLXModel::status() == MLXModel::Status::ready;
    const QString key = co_await apiKey(backend);
    if (!self || self->m_sessionID != startedIn)
        co_return std::nullopt;

    TurnModelChoice choice;
    if (model == ModelCatalog::autoID) {
        QString routingText = task;
        // The presence of a routing hint callback is what marks the turn as delegated. Its text
        // joins the task for classification only; the task itself stays as it was.
        const bool delegated = bool(self->m_routingHint);
        if (delegated)
            routingText += u'\n' + self->m_routingHint();
        // The worker thread reads this copy while the GUI thread may go on changing m_history.
        // QList shares its data until one side writes, so the copy is cheap.
        const QList<ChatMessage> history = self->m_history;
        // Started before the classifier is awaited, so the count and the classification run side
        // by side.
        QFuture<qint64> estimating = QtConcurrent::run([history] { return contextEstimate(history); });
        const LLMTaskClassifier classifier{.helper = MLXModel::readyProvider(classifierMaxTokens),
                                           .helperModel = u"local"_s,
                                           .heuristic = HeuristicClassifier()};
        const ModelTier classified = co_await classifier.tier(routingText);
        const qint64 contextTokens = co_await estimating;
        if (!self || self->m_sessionID != startedIn)
            co_return std::nullopt;

        // Stays empty unless the turn is delegated and the host supplies a tier. It is used twice:
        // to adjust the classified tier and as the router's floor for delegated code.
        std::optional<ModelTier> hint;
        if (delegated && self->m_delegatedComplexityTier)
            hint = self->m_delegatedComplexityTier();
        const ModelTier base = ModelRouter::applyExplicitDelegatedTierHint(classified, hint);
        const ModelRouter router{.cloud = ProviderID::openRouter(),
                                 .local = ProviderID::mlx(),
                                 .classifier = std::make_shared<HeuristicClassifier>()};
        ModelTier tier = router.requiredTier({.task = routingText,
                                              .historyDepth = int(history.size()),
                                              .toolsAvailable = true,
                                              .contextTokens = contextTokens,
                                              .delegated = delegated,
                                              .delegatedCodeFloor = hint,
                                              .base = base});
        // A review is held to the strongest tier this session has needed.
        if (ModelRouter::mentionsReview(routingText) && self->m_peakTierUsed)
            tier = std::max(tier, *self->m_peakTierUsed);
        // The context asked for includes the room for the new turn: an estimate of 40000 tokens
        // asks for 56000.
        const QString best =
            ModelCatalog::bestModel(backend, tier, required, !key.isEmpty(), localReady,
                                    contextTokens + turnRoomTokens, ModelRouter::preferredStrengths(routingText));
        // The best model is only a candidate. The last announced model and the context size are
        // weighed with it, and what comes back is the model used.
        choice.model = ModelRouter::cacheAwareModel(self->m_lastAnnouncedModel, best, tier, required, contextTokens,
                                                    ModelRouter::stickinessTokens)
                           .model;
        // Noted only on a change, so three automatic turns on one model give one row. A model
        // picked by hand doesn't update the last announced one: automatic A, chosen B, then
        // automatic A again adds no second note for A.
        if (choice.model != self->m_lastAnnouncedModel) {
            self->setLastAnnouncedModel(choice.model);
            self->append(routerNote(u"→ Using "_s + choice.model + u" · "_s + label(tier) + u" tier"_s));
        }
        choice.effortTier = tier;
    } else {
        choice.model = model;
        // A model picked by hand skips routing, and its catalog tier serves only to set the
        // default effort. One the catalog doesn't know counts as standard.
        const std::optional<ModelInfo> entry = ModelCatalog::info(model);
        choice.effortTier = entry ? entry->tier : ModelTier::standard;
    }

    // A text-only model keeps the turn, but choice.images stays empty. With a cloud key the hint
    // points it to the analyze_image tool; without one, a row tells the user that the image goes
    // unseen.
    if (required.contains(Modality::image) && !ModelCatalog::supportsImage(choice.model)) {
        if (!key.isEmpty()) {
            self->append(routerNote(u"🖼 image attached → "_s + choice.model + u" stays; analyze_image (eyes: "_s
                                             + ModelCatalog::defaultVisionModel(backend) + u") can examine it"_s));
            // Gives the model the number of attachments, since it doesn't receive them: two images
            // read as "2 image attachment(s)".
            choice.imageHint = u"\n\n["_s + QString::number(images.size())
                + u" image attachment(s) are available to the analyze_image tool. You cannot view them directly — "
                  u"call analyze_image (omit `path`) with specific questions to examine them.]"_s;
        } else {
            self->append(problemRow(u"router"_s, u"Image attached, but "_s + choice.model
                                                              + u" is text-only and there's no cloud key for the "
                                                                u"analyze_image eyes tool — the image won't be seen."_s));
        }
    } else {
        choice.images = images;
    }

    // An effort set by the user wins over the tier's default. It must be set before the cloud
    // provider is made below, which takes m_currentEffort.
    self->setCurrentEffort(self->m_reasoningEffort.value_or(defaultEffort(choice.effortTier)));

    if (isOnDevice(choice.model)) {
        // The directory is checked first, so that a missing model and one that isn't ready yet get
        // different advice.
        std::optional<QString> problem;
        if (!MLXModel::defaultDirectory())
            problem = u"on-device model not found — set PELLOX_MLX_MODEL_DIR."_s;
        else if (auto provider = MLXModel::readyProvider(onDeviceMaxTokens))
            choice.provider = std::move(provider);
        else
            problem = u"on-device model isn't ready — download it in Settings → Models (Ctrl+,)."_s;
        // runAgent returns without calling endTurn on this path, so the running state has to be
        // cleared here.
        if (problem) {
            self->append(problemRow(u"error"_s, *problem));
            self->setIsRunning(false);
            co_return std::nullopt;
        }
    } else {
        choice.provider = ProviderFactory::makeCloud(choice.model, backend, key, self->m_currentEffort,
                                                     Ids::uuidText(startedIn),
                                                     self->turnProviderEnvironment());
    }
    // Reached only with a provider chosen; an on-device turn that could not start has returned
    // above and doesn't count.
    self->notePeakTier(choice.model);
    co_return choice;
}

} // namespace pellox

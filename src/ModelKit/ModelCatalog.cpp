/*
 * Looks up facts about models and chooses which one to use for a request. Lookups by id go through
 * one hash index, while the choosing functions walk a backend's table in order, so the order of
 * the rows decides ties. bestModel() picks the lowest tier that is good enough, strongerThan()
 * finds the next step up, and resolve() swaps a text-only model when an image is attached. The
 * functions keep no state besides the index and work from the flags passed in.
 */
#include "ModelKit/ModelCatalog.h"

#include <QHash>
#include <algorithm>

namespace pellox::ModelCatalog {

using namespace Qt::StringLiterals;

namespace {

// Built once; every lookup by id is one hash lookup here. Where an id stands in
// two tables the earlier row in all() wins.
const QHash<QString, ModelInfo> &byID()
{
    static const QHash<QString, ModelInfo> index = [] {
        QHash<QString, ModelInfo> map;
        for (const ModelInfo &entry : all()) {
            if (!map.contains(entry.id))
                map.insert(entry.id, entry);
        }
        return map;
    }();
    return index;
}

const ModelInfo *find(const QString &id)
{
    // The index never changes once built, so the returned pointer stays valid.
    const auto &index = byID();
    const auto it = index.constFind(id);
    return it == index.cend() ? nullptr : &it.value();
}

// On-device model ids ("mlx-community/…") are not in the tables; the on-device
// entry answers for all of them.
bool isOnDeviceID(const QString &id)
{
    return id.startsWith(u"mlx"_s);
}

bool accepts(const ModelInfo &model, const QSet<Modality> &required)
{
    // An empty set of requirements accepts every model.
    return std::all_of(required.cbegin(), required.cend(),
                       [&](Modality m) { return model.inputModalities.contains(m); });
}

qsizetype score(const ModelInfo &model, const QSet<ModelStrength> &preferring)
{
    // Counts the wanted strengths the model has: two wanted and one present scores 1.
    return std::count_if(preferring.cbegin(), preferring.cend(),
                         [&](ModelStrength s) { return model.strengths.contains(s); });
}

// The first model with the highest score above 0, else none.
const ModelInfo *bestScoring(const QList<const ModelInfo *> &group, const QSet<ModelStrength> &preferring)
{
    const ModelInfo *best = nullptr;
    qsizetype bestScore = 0;
    for (const ModelInfo *model : group) {
        const qsizetype s = score(*model, preferring);
        // The strict comparison keeps the earlier model on a tie: scores 0, 2, 1, 2 choose the
        // second.
        if (s > bestScore) {
            best = model;
            bestScore = s;
        }
    }
    return best;
}

QList<const ModelInfo *> ofTier(const QList<const ModelInfo *> &models, ModelTier tier)
{
    // Table order is kept, and bestModel() relies on it when it takes the first of a group.
    QList<const ModelInfo *> group;
    for (const ModelInfo *model : models) {
        if (model->tier == tier)
            group.append(model);
    }
    return group;
}

} // namespace

std::optional<ModelInfo> info(const QString &id)
{
    if (const ModelInfo *entry = find(id))
        return *entry;
    return std::nullopt;
}

bool supportsImage(const QString &id)
{
    const ModelInfo *entry = find(id);
    return entry && entry->supportsImage();
}

double estimatedCostUSD(const QString &model, qint64 promptTokens, qint64 completionTokens, qint64 cachedTokens)
{
    const ModelInfo *entry = find(model);
    // An unknown model costs 0, which a caller can't tell from a free one.
    return entry ? entry->estimatedCostUSD(promptTokens, completionTokens, cachedTokens) : 0;
}

qint64 contextWindow(const QString &id)
{
    // The prefix is tested first because an on-device id would otherwise miss the index and get
    // the general fallback of 128000.
    if (isOnDeviceID(id))
        return local().contextWindow;
    const ModelInfo *entry = find(id);
    return entry ? entry->contextWindow : 128000;
}

qint64 maxOutputTokens(const QString &id)
{
    if (isOnDeviceID(id))
        return local().maxOutputTokens;
    const ModelInfo *entry = find(id);
    return entry ? entry->maxOutputTokens : 16384;
}

qint64 defaultRequestMaxTokens(const QString &id)
{
    // An unknown id starts from the fallback of 16384 and is still capped by the reservation.
    return std::min(maxOutputTokens(id), defaultOutputReservation);
}

// Returns a reference to the table itself. bestModel() and strongerThan() keep pointers to its
// entries, which a returned copy would leave dangling.
const QList<ModelInfo> &cloudModels(Backend backend)
{
    switch (backend) {
    case Backend::openRouter: return cloud();
    case Backend::openai: return openai();
    case Backend::anthropic: return anthropic();
    case Backend::gemini: return gemini();
    case Backend::gateway: return gateway();
    }
    // The switch has no default, so compilers can warn when a new Backend lacks a case. A value
    // outside the enum is undefined behaviour here.
    Q_UNREACHABLE();
    return cloud();
}

QList<ModelInfo> models(Backend backend)
{
    QList<ModelInfo> list = cloudModels(backend);
    list.append(local());
    return list;
}

QList<ModelInfo> visionModels()
{
    QList<ModelInfo> list;
    // Searches the table that cloudModels() gives for openRouter, not those of the other backends.
    for (const ModelInfo &model : cloud()) {
        if (model.supportsImage() && model.supportsTools)
            list.append(model);
    }
    return list;
}

QString defaultModel(Backend backend)
{
    switch (backend) {
    case Backend::openRouter: return u"deepseek/deepseek-v4-flash"_s;
    case Backend::openai: return u"gpt-5.4-mini"_s;
    case Backend::anthropic: return u"claude-sonnet-4-6"_s;
    case Backend::gemini: return u"gemini-3.5-flash"_s;
    case Backend::gateway: return u"deepseek/deepseek-v4-flash"_s;
    }
    Q_UNREACHABLE();
    return {};
}

QString defaultVisionModel(Backend backend)
{
    switch (backend) {
    case Backend::openRouter: return u"qwen/qwen3.7-plus"_s;
    case Backend::openai: return u"gpt-5.4-mini"_s;
    case Backend::anthropic: return u"claude-sonnet-4-6"_s;
    case Backend::gemini: return u"gemini-3.5-flash"_s;
    case Backend::gateway: return u"alibaba/qwen3.7-plus"_s;
    }
    Q_UNREACHABLE();
    return {};
}

// Filters by inputs, runnability and context size, then by tier, and takes the first model of the
// lowest tier left, unless a preference picks another. Each filter that leaves nothing has its own
// fallback, so the result may miss the minimum tier, the context size or even the required inputs.
// Callers that depend on one of these must check the returned model.
QString bestModel(Backend backend, ModelTier minimumTier, const QSet<Modality> &required, bool hasAPIKey,
                  bool localAvailable, qint64 minimumContextTokens, const QSet<ModelStrength> &preferring)
{
    // models(backend) without copying the entries: the tables live for the process.
    QList<const ModelInfo *> list;
    for (const ModelInfo &model : cloudModels(backend))
        list.append(&model);
    // Comes last, so a cloud model of the same tier wins when no preference decides.
    list.append(&local());

    // An API key makes the cloud entries usable, and localAvailable the on-device one. Neither
    // flag stands in for the other.
    const auto usable = [&](const ModelInfo &model) { return model.isLocal ? localAvailable : hasAPIKey; };
    const auto fitsInputs = [&](const ModelInfo &model) {
        return model.supportsTools && usable(model) && accepts(model, required);
    };

    QList<const ModelInfo *> candidates;
    for (const ModelInfo *model : list) {
        // A minimum below 1 turns the size test off. With 200000 asked for, a window of 128000 is
        // dropped and one of exactly 200000 stays.
        if (fitsInputs(*model) && (minimumContextTokens < 1 || model->contextWindow >= minimumContextTokens))
            candidates.append(model);
    }

    if (candidates.isEmpty()) {
        // Nothing is large enough: the largest window that fits the inputs.
        const ModelInfo *largest = nullptr;
        for (const ModelInfo *model : list) {
            // Tier and preferences play no part here. Of equal windows the earlier one is kept.
            if (fitsInputs(*model) && (!largest || model->contextWindow > largest->contextWindow))
                largest = model;
        }
        if (largest)
            return largest->id;
        // Nothing fits the inputs either: any model the user can run.
        for (const ModelInfo *model : list) {
            // Tool support and the required inputs are given up here.
            if (usable(*model))
                return model->id;
        }
        // With both flags false this names the on-device model although it isn't available, so an
        // id returned here doesn't mean the model can run.
        return hasAPIKey ? defaultModel(backend) : local().id;
    }

    QList<const ModelInfo *> eligible;
    for (const ModelInfo *model : candidates) {
        if (model->tier >= minimumTier)
            eligible.append(model);
    }

    if (eligible.isEmpty()) {
        // Every candidate is below the minimum: the strongest, the last one of its tier.
        const ModelInfo *strongest = candidates.first();
        for (const ModelInfo *model : candidates) {
            // Using >= lets a later model replace an equal one: tiers 1, 2, 2 under a minimum of 3
            // give the third.
            if (model->tier >= strongest->tier)
                strongest = model;
        }
        return strongest->id;
    }

    // eligible is not empty here, so min_element has a result to dereference and firstGroup holds
    // at least one model.
    const ModelTier lowestTier =
        (*std::min_element(eligible.cbegin(), eligible.cend(),
                           [](const ModelInfo *a, const ModelInfo *b) { return a->tier < b->tier; }))->tier;
    const QList<const ModelInfo *> firstGroup = ofTier(eligible, lowestTier);

    if (!preferring.isEmpty()) {
        // A match in the lowest tier wins even if the next tier would score higher.
        if (const ModelInfo *preferred = bestScoring(firstGroup, preferring))
            return preferred->id;
        // A preference may lift the choice one tier, never two.
        if (lowestTier <= ModelTier::advanced) {
            // The bound above keeps the cast from going beyond the tier after advanced. If the
            // eligible tiers are 2 and 4, the group for 3 is empty and the choice falls back to
            // the first model of tier 2.
            const auto nextTier = static_cast<ModelTier>(rawValue(lowestTier) + 1);
            if (const ModelInfo *preferred = bestScoring(ofTier(eligible, nextTier), preferring))
                return preferred->id;
        }
    }
    return firstGroup.first()->id;
}

QString bestModel(ModelTier minimumTier, const QSet<Modality> &required, bool hasAPIKey, bool localAvailable,
                  qint64 minimumContextTokens, const QSet<ModelStrength> &preferring)
{
    return bestModel(Backend::openRouter, minimumTier, required, hasAPIKey, localAvailable, minimumContextTokens,
                     preferring);
}

std::optional<ModelInfo> strongerThan(Backend backend, ModelTier tier, const QSet<Modality> &required,
                                      bool hasAPIKey)
{
    if (!hasAPIKey)
        return std::nullopt;
    const ModelInfo *next = nullptr;
    for (const ModelInfo &model : cloudModels(backend)) {
        // Keeps the lowest tier above the given one, and its first row: from tier 2, rows of tiers
        // 4, 3, 3 give the first 3. The on-device model is not considered.
        if (model.tier > tier && model.supportsTools && accepts(model, required)
            && (!next || model.tier < next->tier))
            next = &model;
    }
    if (next)
        return *next;
    return std::nullopt;
}

std::optional<ModelInfo> strongerThan(ModelTier tier, const QSet<Modality> &required, bool hasAPIKey)
{
    return strongerThan(Backend::openRouter, tier, required, hasAPIKey);
}

ModelChoice resolve(const QString &requested, const QSet<Modality> &required, bool hasAPIKey, Backend backend)
{
    // Only an image can change the model; other required inputs are not looked at. An id missing
    // from the index counts as unable to see images.
    if (!required.contains(Modality::image) || supportsImage(requested))
        return ModelChoice{requested, false, std::nullopt};

    const ModelInfo *requestedEntry = find(requested);
    const QString displayName = requestedEntry ? requestedEntry->label : requested;

    const ModelInfo *target = find(defaultVisionModel(backend));
    // The table is searched only when the backend's default vision id is not in the index.
    if (!target) {
        for (const ModelInfo &model : cloudModels(backend)) {
            if (model.supportsImage() && model.supportsTools) {
                target = &model;
                break;
            }
        }
    }

    // Without a key the target could not be called, so the request stays with its own model and
    // the message below explains why.
    if (hasAPIKey && target) {
        return ModelChoice{target->id, true,
                           u"image attached → "_s + target->label + u" ("_s + displayName + u" is text-only)"_s};
    }
    // The requested model is kept and the flag stays false; the text is what tells the user that
    // the image goes unseen.
    return ModelChoice{requested, false,
                       u"Image attached, but "_s + displayName
                           + u" can't see images and no vision model is available (add a "_s + label(backend)
                           + u" key). It won't see the image."_s};
}

} // namespace pellox::ModelCatalog

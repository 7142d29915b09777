#pragma once

#include "ModelKit/BuiltInModels.h"
#include "ModelKit/ModelChoice.h"
#include "ModelKit/ModelInfo.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>
#include <optional>

// Every question about a model by id or about a back-end's models, and the
// automatic model choices. Pure functions of their arguments and the built-in
// tables; none fails, and all may be called from any thread.
namespace pellox::ModelCatalog {

// The model id that stands for automatic choice.
inline constexpr QStringView autoID = u"auto";
// The default cloud model; the default model setting falls back to it.
inline constexpr QStringView defaultCloud = u"deepseek/deepseek-v4-flash";
// The openRouter vision default.
inline constexpr QStringView defaultVision = u"qwen/qwen3.7-plus";
// Tokens kept free for the reply.
inline constexpr qint64 defaultOutputReservation = 32768;

// Lookups by id go through one index built from all(); where an id stands in
// two tables the first row wins.
std::optional<ModelInfo> info(const QString &id);
// False for an unknown id.
bool supportsImage(const QString &id);
// 0 for an unknown model.
double estimatedCostUSD(const QString &model, qint64 promptTokens, qint64 completionTokens, qint64 cachedTokens);

// Ids beginning with "mlx" are answered by the on-device entry; unknown ids get
// 128000.
qint64 contextWindow(const QString &id);
// The reply limit of a request that names none: the model's output limit
// (on-device for "mlx…" ids, 16384 when unknown), capped at 32768.
qint64 defaultRequestMaxTokens(const QString &id);
// As defaultRequestMaxTokens without the cap.
qint64 maxOutputTokens(const QString &id);

// The back-end's table in table order.
const QList<ModelInfo> &cloudModels(Backend backend);
// The back-end's table followed by the on-device entry.
QList<ModelInfo> models(Backend backend);
// The cloud (openRouter) entries that accept images and support tools.
QList<ModelInfo> visionModels();

QString defaultModel(Backend backend);
QString defaultVisionModel(Backend backend);

// The automatic choice: the lowest tier that meets `minimumTier` among the
// usable models that accept `required` and fit `minimumContextTokens` (0 or
// less for none), table order breaking ties; `preferring` may pick a sibling
// in that tier or a model one tier up. A cloud model is usable with an API
// key, the on-device one when `localAvailable`.
QString bestModel(Backend backend, ModelTier minimumTier, const QSet<Modality> &required, bool hasAPIKey,
                  bool localAvailable, qint64 minimumContextTokens, const QSet<ModelStrength> &preferring);
// Among the openRouter models.
QString bestModel(ModelTier minimumTier, const QSet<Modality> &required, bool hasAPIKey, bool localAvailable,
                  qint64 minimumContextTokens, const QSet<ModelStrength> &preferring);

// Escalation: the first cloud entry of the lowest tier above `tier` that
// supports tools and accepts `required`; none without an API key.
std::optional<ModelInfo> strongerThan(Backend backend, ModelTier tier, const QSet<Modality> &required,
                                      bool hasAPIKey);
std::optional<ModelInfo> strongerThan(ModelTier tier, const QSet<Modality> &required, bool hasAPIKey);

// Vision routing: keeps `requested` unless an image is required and the model
// cannot read it; then switches to the back-end's vision model when a key is
// present, and otherwise explains why the image will go unseen.
ModelChoice resolve(const QString &requested, const QSet<Modality> &required, bool hasAPIKey,
                    Backend backend = Backend::openRouter);

} // namespace pellox::ModelCatalog

#pragma once

#include "ModelKit/ModelProvider.h"
#include "ModelKit/ModelTier.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

// A model that the application offers the turn in place of its current one;
// it lasts for the rest of the turn. The agent never picks a model by itself.
struct Escalation {
    std::shared_ptr<const ModelProvider> provider{}; // ready to stream requests for `model`
    QString model{};                                 // the identifier put into every later request
    ModelTier tier = ModelTier::standard;            // becomes the turn's current tier
    QString label{};                                 // readable name, the text of the log record
};

// The application's `escalator`: a model stronger than the given tier, able
// to read images when the flag is set; nothing when there is none. Never fails.
using Escalator = std::function<QCoro::Task<std::optional<Escalation>>(ModelTier tier, bool needsImages)>;
// The application's `visionRouter`: for the turn's current model identifier,
// a model that can read images (the current one when it can); nothing when
// none can be had. Never fails.
using VisionRouter = std::function<QCoro::Task<std::optional<Escalation>>(QString currentModel)>;

} // namespace pellox

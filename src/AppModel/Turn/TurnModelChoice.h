#pragma once

#include "ModelKit/ModelProvider.h"
#include "ModelKit/ModelTier.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace pellox {

// What a turn settled before its tools and agent are built: who answers, how
// hard it thinks, and what goes with the message.
struct TurnModelChoice {
    // The session's model, or the routed one when the session's model is "auto".
    QString model;
    // The tier whose default reasoning effort applies when none is set.
    ModelTier effortTier = ModelTier::standard;
    // The on-device provider or a cloud provider built for `model`.
    std::shared_ptr<const ModelProvider> provider;
    // The images sent with the message: none when `model` cannot see them.
    QStringList images;
    // Appended to the message when the images were withheld from the model
    // but the image-analysis tool can look at them.
    std::optional<QString> imageHint;
};

} // namespace pellox

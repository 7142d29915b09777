#pragma once

#include "AgentCore/PreferenceProfile.h"
#include "ModelKit/ModelProvider.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

// The managed preferences block of the global instructions file: the
// profile's sentences as a bullet list (reworded by a model when one is
// given) between two marker comments, merged into the file so that the
// user's own text around it stays as it is.
namespace pellox::PreferenceComposer {

// Users' files carry these: never change them.
inline const QString startMarker =
    QStringLiteral("<!-- pellox:preferences — managed by Settings; edits inside this block are overwritten -->");
inline const QString endMarker = QStringLiteral("<!-- /pellox:preferences -->");

// A model that has not finished rewording by then counts as failed.
inline constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(60);
// A reworded body is cut to this many characters.
inline constexpr qsizetype maxBodyChars = 2000;

const QString &rewriteInstruction();

// The block's body: "" for a profile with no sentences, else the model's
// bullet list, or the built-in one when there is no provider or its reply is
// unusable. Never fails.
QCoro::Task<QString> composeBody(PreferenceProfile profile, std::shared_ptr<const ModelProvider> provider,
                                 QString model, std::chrono::milliseconds timeout = defaultTimeout);

// "- " before each sentence, joined by line feeds.
QString bulletList(const QStringList &sentences);
// The reply without fences and a lead-in line, capped; "" when unusable.
QString sanitize(const QString &reply);
// Markers, heading and the trimmed body; "" for a blank body.
QString block(const QString &body);
// `document` with its first managed block replaced by `block` (removed when
// `block` is empty), or `block` put on top when it has none.
QString merge(const QString &block, const QString &document);

} // namespace pellox::PreferenceComposer

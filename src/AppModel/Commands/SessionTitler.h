#pragma once

#include "AppModel/Commands/SessionHelperModel.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// A session's short title from its first request, written by a small model.
// Linux has no system language model, so the helper model is the one path.
namespace pellox::SessionTitler {

// At most this many characters of the request go to the model, and of a reply stay the title.
inline constexpr qsizetype requestCharacters = 2000;
inline constexpr qsizetype titleCharacters = 60;

// The title for `request`, or none: a blank request, no helper, a failed
// stream or a reply that does not sanitise to a title. `helper` is called at
// most once, only when a model is needed.
QCoro::Task<std::optional<QString>> title(QString request, SessionHelperFactory helper);

// A model's reply made a title: the first line without fences, "Title:"
// labels, quotes, emphasis and trailing periods, cut to 60 characters; none
// for fewer than 3 characters or a refusal.
std::optional<QString> sanitize(const QString &reply);

} // namespace pellox::SessionTitler

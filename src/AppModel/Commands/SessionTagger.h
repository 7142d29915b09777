#pragma once

#include "AppModel/Commands/SessionHelperModel.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

// A session's topic tags, classified by a small model into the fixed
// categories. Linux has no system language model, so the helper model is the
// one path.
namespace pellox::SessionTagger {

inline constexpr qsizetype contentCharacters = 2000;
inline constexpr qsizetype maxTags = 4;

// The 19 category names (SessionCategory's raw values), in their order: the
// only valid tags.
const QStringList &categories();

// At most four category names for `content`, most relevant first; empty for
// blank content, no helper or any failure. `helper` is called at most once.
QCoro::Task<QStringList> tags(QString content, SessionHelperFactory helper);

// The category names in a free-text reply, in order of appearance, each once,
// at most four: the lower-cased reply's runs of letters and digits that are names.
QStringList matches(const QString &reply);

// The names without repeats (exact comparison), at most four.
QStringList dedupedCapped(const QStringList &names);

} // namespace pellox::SessionTagger

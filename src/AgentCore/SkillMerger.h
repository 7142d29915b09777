#pragma once

#include "ModelKit/ModelProvider.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace pellox {

// Merges a newer shipped text of a starter skill into the user's edited copy
// with a helper model, accepting the reply only when it still looks like that
// skill's file. No state; several merges may run at once.
class SkillMerger {
public:
    // The reply is a whole file: a slow model gets longer than for short texts.
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(300);
    // A longer reply is refused rather than cut and written over the user's file.
    static constexpr qsizetype maxMergedBytes = 40000;

    // The merged file, or none (no provider, a failed or late stream, a reply
    // that fails the checks). Never throws.
    static QCoro::Task<std::optional<QString>> merge(QString name, QString base, QString theirs, QString ours,
                                                     std::shared_ptr<const ModelProvider> provider, QString model,
                                                     std::chrono::milliseconds timeout = defaultTimeout);

    // The request's text: the instructions, then the three texts between
    // <BASE>, <THEIRS> and <OURS> marker lines; it ends with "</OURS>".
    static QString prompt(const QString &name, const QString &base, const QString &theirs, const QString &ours);

private:
    static std::optional<QString> sanitize(const QString &reply, const QString &name);
};

} // namespace pellox

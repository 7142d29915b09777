#pragma once

#include "ModelKit/ModelProvider.h"
#include "Support/Error.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

// Lets a model that cannot see look at images through one that can: the images,
// the agent's questions and a fixed instruction go to a vision model, and its
// answer comes back as plain text.
namespace pellox::ImageAnalyzer {

// How long the vision model may take before the call fails with TimedOutError.
inline constexpr std::chrono::milliseconds answerTimeout = std::chrono::seconds(120);

// The vision model answered with nothing but white space.
class AnalyzerError : public Error {
public:
    AnalyzerError() : Error(QStringLiteral("the vision model returned no analysis")) {}
    static AnalyzerError emptyAnswer() { return AnalyzerError(); }
};

QString prompt(const QString &question, qsizetype imageCount);

// `images` are data URLs, in the order the answer should label them. Fails with
// the provider's error (partial text is dropped), TimedOutError, or
// AnalyzerError for an empty answer.
QCoro::Task<QString> analyze(QStringList images, QString question, std::shared_ptr<const ModelProvider> provider,
                             QString model, std::chrono::milliseconds timeout = answerTimeout);

} // namespace pellox::ImageAnalyzer

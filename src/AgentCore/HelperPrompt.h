#pragma once

#include "ModelKit/ModelProvider.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

// One side-task question to a helper model: a single user message, no tools,
// no temperature, no token limit; only the text deltas are read.
namespace pellox::HelperPrompt {

// The reply's text as it arrived, or none when the stream failed or `timeout`
// passed first (text that came before either is dropped). Never throws.
QCoro::Task<std::optional<QString>> ask(std::shared_ptr<const ModelProvider> provider, QString model, QString prompt,
                                        std::chrono::milliseconds timeout);

// Every "```markdown", "```text"… (the words given, in order), then every
// remaining "```", removed wherever they stand.
QString withoutFenceMarkers(QString text, std::initializer_list<QStringView> words);

// Whether the first 160 characters, lower-cased, hold a refusal ("i can't",
// "i cannot", "i'm sorry", "i am sorry", "as an ai"); true for empty text.
bool opensWithRefusal(const QString &text);

} // namespace pellox::HelperPrompt

/*
 * Routes each request of a model value to an engine: the one it was made with, or else a shared
 * base Engine that reports itself unavailable and fails each request. The public calls pick the
 * engine at once through engine() and pass it to a free coroutine, which holds it until the answer
 * is there. availability() is not checked on the way, so a request to the base engine ends in an
 * Error when its task is awaited.
 */
#include "ModelKit/SystemLanguageModel.h"

#include "Support/Error.h"

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// The request outlives the model value it was made on: the engine travels with it.
QCoro::Task<QString> respondWith(std::shared_ptr<const SystemLanguageModel::Engine> engine,
                                 std::optional<QString> instructions, QString prompt,
                                 SystemLanguageModel::GenerationOptions options)
{
    co_return co_await engine->respond(std::move(instructions), std::move(prompt), options);
}

QCoro::Task<QJsonObject> generateWith(std::shared_ptr<const SystemLanguageModel::Engine> engine,
                                      std::optional<QString> instructions, QString prompt,
                                      SystemLanguageModel::GenerationSchema schema, bool includeSchemaInPrompt,
                                      SystemLanguageModel::GenerationOptions options)
{
    co_return co_await engine->generate(std::move(instructions), std::move(prompt), std::move(schema),
                                        includeSchemaInPrompt, options);
}

// One engine is made at first use and shared from then on. The base Engine has no fields, so its
// users share no state.
std::shared_ptr<const SystemLanguageModel::Engine> platformEngine()
{
    static const auto engine = std::make_shared<const SystemLanguageModel::Engine>();
    return engine;
}

} // namespace

SystemLanguageModel::Availability SystemLanguageModel::Engine::availability() const
{
    return Availability::unavailable;
}

QCoro::Task<QString> SystemLanguageModel::Engine::respond(std::optional<QString>, QString, GenerationOptions) const
{
    throw Error(u"no on-device system language model on this platform"_s);
    // Never reached, but the co_return makes this function a coroutine. Without it the throw would
    // leave the call itself instead of being kept in the task for whoever awaits it.
    co_return QString();
}

QCoro::Task<QJsonObject> SystemLanguageModel::Engine::generate(std::optional<QString>, QString, GenerationSchema, bool,
                                                               GenerationOptions) const
{
    throw Error(u"no on-device system language model on this platform"_s);
    // Needed for the same reason as in respond().
    co_return QJsonObject();
}

bool SystemLanguageModel::isOperatingSystemSupported()
{
    return false;
}

// A model constructed with a null engine also ends up at the platform's.
std::shared_ptr<const SystemLanguageModel::Engine> SystemLanguageModel::engine() const
{
    return m_engine ? m_engine : platformEngine();
}

SystemLanguageModel::Availability SystemLanguageModel::availability() const
{
    return engine()->availability();
}

// Not a coroutine itself: this is used only to pick the engine before the task is returned. A
// temporary model, such as defaultModel() called in the same expression, may therefore be gone
// while the request still runs.
QCoro::Task<QString> SystemLanguageModel::respond(std::optional<QString> instructions, QString prompt,
                                                  GenerationOptions options) const
{
    return respondWith(engine(), std::move(instructions), std::move(prompt), options);
}

QCoro::Task<QJsonObject> SystemLanguageModel::generate(std::optional<QString> instructions, QString prompt,
                                                       GenerationSchema schema, bool includeSchemaInPrompt,
                                                       GenerationOptions options) const
{
    return generateWith(engine(), std::move(instructions), std::move(prompt),
                        std::move(schema), includeSchemaInPrompt, options);
}

} // namespace pellox

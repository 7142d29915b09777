/*
 * Turns a prompt into token ids through the model's chat template, checks their number against the
 * window and starts the generation. Template failures and oversized prompts come back as a failed
 * stream, not as an exception, so callers handle errors in one place.
 */
#include "MLXKit/ChatSession.h"

#include "MLXKit/RuntimeError.h"

namespace pellox {

using namespace Qt::StringLiterals;

ChatSession::ChatSession(std::shared_ptr<ModelContainer> container, Options options)
    : m_container(std::move(container)), m_options(std::move(options))
{
}

EventStream<QString> ChatSession::streamResponse(const QString &prompt) const
{
    QList<ChatTemplateMessage> messages;
    if (!m_options.instructions.isEmpty())
        messages.append({u"system"_s, m_options.instructions});
    messages.append({u"user"_s, prompt});
    QList<int> ids;
    try {
        ids = m_container->tokenizer()->applyChatTemplate(messages, {});
    } catch (...) {
        auto [stream, out] = EventStream<QString>::create();
        out.fail(std::current_exception());
        return std::move(stream);
    }
    // If neither source gives a positive window, the check is skipped. A prompt of exactly
    // `window` tokens still passes.
    const int window = m_options.contextWindow > 0 ? m_options.contextWindow : m_container->contextWindow().value_or(0);
    // A prompt cut to fit would lose its instructions or its latest turn: refuse it whole.
    if (window > 0 && ids.size() > window)
        return EventStream<QString>::failed(RuntimeError::promptTooLong(ids.size(), window));
    return m_container->generate(std::move(ids), m_options.parameters);
}

} // namespace pellox

#include "MLXKit/StreamingDetokenizer.h"

namespace pellox {

namespace {

// A UTF-8 sequence is at most four bytes, so at most four tokens long: text
// still open after that is invalid and goes out as it decodes.
constexpr qsizetype kLongestOpenSequence = 4;

} // namespace

StreamingDetokenizer::StreamingDetokenizer(std::shared_ptr<const RuntimeTokenizer> tokenizer)
    : m_tokenizer(std::move(tokenizer))
{
}

QString StreamingDetokenizer::add(int token)
{
    m_pending.append(token);
    const QString text = m_tokenizer->decode(m_pending, SpecialTokens::include);
    if (text.endsWith(QChar::ReplacementCharacter) && m_pending.size() < kLongestOpenSequence)
        return {};
    // Byte-level tokens decode as the concatenation of their bytes: once the
    // pending ones form whole characters, later tokens cannot change them.
    m_pending.clear();
    return text;
}

QString StreamingDetokenizer::finish()
{
    if (m_pending.isEmpty())
        return {};
    const QString text = m_tokenizer->decode(m_pending, SpecialTokens::include);
    m_pending.clear();
    return text;
}

} // namespace pellox

#pragma once

#include "MLXKit/RuntimeTokenizer.h"

#include <QList>
#include <QString>
#include <memory>

namespace pellox {

// Turns generated tokens into text as they come without splitting a
// character: a byte-level token can carry part of a UTF-8 sequence, so text
// that decodes to a trailing replacement character waits for the tokens that
// complete it.
class StreamingDetokenizer {
public:
    explicit StreamingDetokenizer(std::shared_ptr<const RuntimeTokenizer> tokenizer);

    // The text `token` completes; empty while a character is still open.
    QString add(int token);
    // What is still held back, as it decodes.
    QString finish();

private:
    std::shared_ptr<const RuntimeTokenizer> m_tokenizer;
    // The tokens since the last clean cut.
    QList<int> m_pending;
};

} // namespace pellox

/*
 * Feeds encoded texts to the streaming detokenizer one token at a time and checks that no piece
 * holds a broken character and that the pieces, with the final flush, join up to the original
 * text.
 */
#include "MLXKit/StreamingDetokenizer.h"
#include "MLXKit/TransformersTokenizerBridge.h"
#include "support/TempWorkspace.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

TEST(StreamingDetokenizerTest, NeverSplitsACharacter)
{
    const auto tokenizer = std::make_shared<const TransformersTokenizerBridge>(
        std::make_shared<const Tokenizer>(Tokenizer::fromFolder(testData(u"MLXKit"_s))));
    // The accents, Chinese characters and emoji take several UTF-8 bytes each, which a tokenizer
    // may spread over more than one token.
    const QStringList texts{
        u"plain ascii words"_s,
        u"naïve café — “quoted” 世界 🙂👍🏽 done"_s,
        u"<|im_start|>tagged 🙂<|im_end|>"_s,
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QList<int> ids = tokenizer->encode(text, SpecialTokens::exclude);
        StreamingDetokenizer detokenizer(tokenizer);
        QString joined;
        for (const int id : ids) {
            const QString piece = detokenizer.add(id);
            // Decoding an incomplete UTF-8 sequence yields U+FFFD, so its presence would mean a
            // piece was released too early.
            EXPECT_FALSE(piece.contains(QChar::ReplacementCharacter)) << piece.toStdString();
            joined += piece;
        }
        // Has to come after the last token, to collect any text still held back.
        joined += detokenizer.finish();
        EXPECT_EQ(joined, text);
    }
}

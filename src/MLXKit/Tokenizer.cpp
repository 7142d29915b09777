/*
 * Loads a byte-level BPE tokenizer from JSON and turns text into token ids and back. Loading runs
 * through a chain of readers that each fill one part of a shared TokenizerData and throw on a form
 * that encoding could not reproduce. Encoding cuts out added tokens first, then normalises,
 * pre-tokenizes and merges what lies between them; decoding looks ids up and rebuilds bytes before
 * it makes text. After loading, only the word cache changes, and a mutex guards it because copies
 * of a Tokenizer share the same data.
 */
#include "MLXKit/Tokenizer.h"

#include "MLXKit/TokenizerError.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <array>
#include <limits>
#include <variant>
#include <vector>

namespace pellox {

using namespace Qt::StringLiterals;

namespace detail {

// One entry of the "added_tokens" list. Its content is matched against the raw text, before
// normalisation and pre-tokenizing, and is replaced by its id without any merging.
struct AddedToken {
    int id = 0;
    QString content;
    // Lets decode leave the token out when special tokens are excluded; it has no effect on
    // encoding.
    bool special = false;
    // The whitespace just before (lstrip) or just after (rstrip) a match is swallowed with it and
    // yields no ids.
    bool lstrip = false;
    bool rstrip = false;
};

// Cuts pieces at the matches of a pattern and leaves their characters as they are.
struct SplitStep {
    QRegularExpression pattern{};
    // "Removed" drops the matches; "Isolated" keeps them as pieces of their own.
    bool removeMatches = false;
};

// Rewrites each piece as one visible character per UTF-8 byte, the spelling that the vocabulary
// and the merges use. At least one such step must be present for a tokenizer to load.
struct ByteLevelStep {
    bool addPrefixSpace = false;
    // Absent when "use_regex" is false; the pieces are then mapped whole.
    std::optional<QRegularExpression> split{};
};

using PreTokenizeStep = std::variant<SplitStep, ByteLevelStep>;

// What a mergeable pair turns into. The rank is the position in the merges list, so a lower rank
// is merged earlier.
struct Merge {
    int rank = 0;
    int merged = 0;
};

// Everything the tokenizer knows, held behind a shared pointer to const. The mutable members are
// the only ones that encode, itself const, may change.
struct TokenizerData {
    // Model tokens and added tokens share these two tables, so lookups by text or by id find both
    // kinds.
    QHash<QString, int> vocab;
    QHash<int, QString> tokens;
    // Keyed by pairKey of the left and right ids, so merging compares numbers and builds no
    // strings.
    QHash<quint64, Merge> merges;
    // Used for a character that has no vocabulary entry. Without it, encoding such a character
    // throws.
    std::optional<int> unknownId;
    bool ignoreMerges = false;
    // Longest first, so that the longest added token at a position wins.
    QList<AddedToken> added;
    // Index into `added` by id. The indices hold only for the sorted list, so it is filled after
    // the sort.
    QHash<int, qsizetype> addedById;
    std::optional<QString::NormalizationForm> normalization;
    std::vector<PreTokenizeStep> preTokenize;
    // What the post-processor puts around an encoding with special tokens.
    QList<int> prefixIds;
    QList<int> suffixIds;
    // When false, decode joins the token texts as they are and maps no characters back to bytes.
    bool byteLevelDecoder = false;
    std::optional<QString> chatTemplate;

    // The two directions of one one-to-one mapping: encode uses the first, decode the second.
    std::array<QChar, 256> byteToChar{};
    QHash<QChar, uchar> charToByte;

    // Words seen before, by their byte-level text; cleared when it grows large.
    mutable QMutex cacheMutex;
    mutable QHash<QString, QList<int>> cache;
};

} // namespace detail

namespace {

using namespace detail;

// Number of distinct words after which the cache is emptied as a whole, which bounds memory
// without tracking use.
constexpr qsizetype kCacheLimit = 50000;

TokenizerError malformed(const QString &what)
{
    return TokenizerError(TokenizerError::Kind::malformed, u"malformed tokenizer: "_s + what);
}

TokenizerError unsupported(const QString &what)
{
    return TokenizerError(TokenizerError::Kind::unsupported, u"unsupported tokenizer: "_s + what);
}

// Throws `unreadable` when the file cannot be opened, and `malformed` when the text does not parse
// or its top level is something other than an object, such as an array.
QJsonObject readJsonObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TokenizerError(TokenizerError::Kind::unreadable, u"cannot read %1: %2"_s.arg(path, file.errorString()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw malformed(u"%1 is not a JSON object (%2)"_s.arg(path, error.errorString()));
    return document.object();
}

// A named token of tokenizer_config.json: a text, an object holding it under
// "content", or null.
std::optional<QString> namedToken(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isObject() && value.toObject().value(u"content"_s).isString())
        return value.toObject().value(u"content"_s).toString();
    return std::nullopt;
}

// Takes a single template text or a list of named ones. Any other value, and a list without a
// "default" entry, gives no template, because toArray() is empty for a value that is not an array.
std::optional<QString> chatTemplateText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // Several named templates: the default one is the chat template.
    for (const QJsonValue &entry : value.toArray()) {
        const QJsonObject object = entry.toObject();
        if (object.value(u"name"_s).toString() == u"default")
            return object.value(u"template"_s).toString();
    }
    return std::nullopt;
}

// Packs two ids into one key, the left one in the high half: (1, 2) gives 4294967298, while (2, 1)
// gives a different key, so order counts. The casts through quint32 keep a negative id from
// spreading its sign bits into the other half.
quint64 pairKey(int a, int b)
{
    return (quint64(quint32(a)) << 32) | quint32(b);
}

// GPT-2's table: printable bytes stand for themselves, the others move up past
// 255 in byte order, so every byte has a visible character.
void fillByteTables(TokenizerData &data)
{
    std::array<bool, 256> printable{};
    for (int b = 33; b <= 126; ++b) printable[b] = true;
    for (int b = 161; b <= 172; ++b) printable[b] = true;
    for (int b = 174; b <= 255; ++b) printable[b] = true;
    int next = 256;
    // Bytes 0 to 32 become 256 to 288, 127 to 160 become 289 to 322, and 173 becomes 323. A space
    // (32) is thus written as U+0120 and a newline (10) as U+010A. The order of the loop fixes
    // these values, and the vocabulary's spelling depends on them.
    for (int b = 0; b < 256; ++b) {
        data.byteToChar[b] = QChar(printable[b] ? b : next++);
        data.charToByte.insert(data.byteToChar[b], uchar(b));
    }
}

// Compiles while loading, so that a pattern Qt cannot handle refuses the tokenizer instead of
// failing during encoding. The Unicode option makes classes such as \s and \d cover more than
// ASCII.
QRegularExpression compilePattern(const QString &pattern)
{
    QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    if (!expression.isValid())
        throw unsupported(u"split pattern %1: %2"_s.arg(pattern, expression.errorString()));
    expression.optimize();
    return expression;
}

// The byte-level pre-tokenizer's own split, used when it is asked to split.
const QString kByteLevelPattern =
    u"'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+"_s;

// Empty when "type" is absent or not a string; most readers then end in their "unsupported"
// branch.
QString typeOf(const QJsonObject &object)
{
    return object.value(u"type"_s).toString();
}

// Flattens nested sequences by recursion. There is room for a single form, so ["NFC"] loads, while
// ["NFC", "NFKC"] throws at the second step.
void readNormalizer(const QJsonValue &value, TokenizerData &data)
{
    if (value.isNull() || value.isUndefined())
        return;
    const QJsonObject object = value.toObject();
    const QString type = typeOf(object);
    if (type == u"Sequence") {
        for (const QJsonValue &step : object.value(u"normalizers"_s).toArray())
            readNormalizer(step, data);
        return;
    }
    static const QHash<QString, QString::NormalizationForm> forms{
        {u"NFC"_s, QString::NormalizationForm_C},
        {u"NFD"_s, QString::NormalizationForm_D},
        {u"NFKC"_s, QString::NormalizationForm_KC},
        {u"NFKD"_s, QString::NormalizationForm_KD},
    };
    if (!forms.contains(type) || data.normalization)
        throw unsupported(u"normalizer \"%1\""_s.arg(type));
    data.normalization = forms.value(type);
}

// Appends steps in the order they are listed, nested sequences included, because encode feeds the
// output of each step to the next.
void readPreTokenizer(const QJsonValue &value, TokenizerData &data)
{
    if (value.isNull() || value.isUndefined())
        return;
    const QJsonObject object = value.toObject();
    const QString type = typeOf(object);
    if (type == u"Sequence") {
        for (const QJsonValue &step : object.value(u"pretokenizers"_s).toArray())
            readPreTokenizer(step, data);
    } else if (type == u"Split") {
        const QJsonObject pattern = object.value(u"pattern"_s).toObject();
        QString text;
        // A "Regex" is used as written. A "String" is literal text, so it is escaped: "." then
        // matches only a full stop.
        if (pattern.value(u"Regex"_s).isString())
            text = pattern.value(u"Regex"_s).toString();
        else if (pattern.value(u"String"_s).isString())
            text = QRegularExpression::escape(pattern.value(u"String"_s).toString());
        else
            throw malformed(u"a Split pre-tokenizer without a pattern"_s);
        const QString behavior = object.value(u"behavior"_s).toString();
        if (behavior != u"Isolated" && behavior != u"Removed")
            throw unsupported(u"split behaviour \"%1\""_s.arg(behavior));
        if (object.value(u"invert"_s).toBool())
            throw unsupported(u"inverted split pattern"_s);
        data.preTokenize.push_back(SplitStep{.pattern = compilePattern(text), .removeMatches = behavior == u"Removed"});
    } else if (type == u"ByteLevel") {
        ByteLevelStep step{.addPrefixSpace = object.value(u"add_prefix_space"_s).toBool()};
        // An absent "use_regex" counts as true.
        if (object.value(u"use_regex"_s).toBool(true))
            step.split = compilePattern(kByteLevelPattern);
        data.preTokenize.push_back(std::move(step));
    } else {
        throw unsupported(u"pre-tokenizer \"%1\""_s.arg(type));
    }
}

// Fills the vocabulary, the merges and the unknown token. It must run before readAddedTokens, so
// that merges and the unknown token are resolved against the model's own vocabulary.
void readModel(const QJsonObject &model, TokenizerData &data)
{
    const QString type = typeOf(model);
    // A model without a type is accepted as BPE if it has a "merges" entry.
    if (!(type == u"BPE" || (type.isEmpty() && model.contains(u"merges"_s))))
        throw unsupported(u"model \"%1\"; only byte-level BPE is handled"_s.arg(type));
    if (model.value(u"byte_fallback"_s).toBool())
        throw unsupported(u"BPE with byte fallback"_s);
    if (!model.value(u"continuing_subword_prefix"_s).toString().isEmpty()
        || !model.value(u"end_of_word_suffix"_s).toString().isEmpty())
        throw unsupported(u"BPE with subword prefixes or word suffixes"_s);
    const QJsonObject vocab = model.value(u"vocab"_s).toObject();
    if (vocab.isEmpty())
        throw malformed(u"the model has no vocabulary"_s);
    data.vocab.reserve(vocab.size());
    data.tokens.reserve(vocab.size());
    for (auto it = vocab.begin(); it != vocab.end(); ++it) {
        if (!it.value().isDouble())
            throw malformed(u"the id of \"%1\" is not a number"_s.arg(it.key()));
        const int id = it.value().toInt();
        data.vocab.insert(it.key(), id);
        data.tokens.insert(id, it.key());
    }
    const QJsonArray merges = model.value(u"merges"_s).toArray();
    data.merges.reserve(merges.size());
    for (qsizetype rank = 0; rank < merges.size(); ++rank) {
        QString left, right;
        const QJsonValue merge = merges.at(rank);
        // A merge is either an array of two texts or one text with a single space between them. "a
        // b" gives "a" and "b"; a text with no space, a leading space or a second space is
        // refused. Splitting at a space works because the byte-level spelling of a real space is
        // U+0120.
        if (merge.isArray() && merge.toArray().size() == 2) {
            left = merge.toArray().at(0).toString();
            right = merge.toArray().at(1).toString();
        } else {
            const QString text = merge.toString();
            const qsizetype space = text.indexOf(u' ');
            if (space <= 0 || text.indexOf(u' ', space + 1) >= 0)
                throw malformed(u"merge %1 is not two tokens"_s.arg(rank));
            left = text.left(space);
            right = text.mid(space + 1);
        }
        const auto a = data.vocab.constFind(left);
        const auto b = data.vocab.constFind(right);
        // The result of a merge is the token spelled by joining both halves, so "lo" and "w" need
        // "low" in the vocabulary. Checking all three here lets encoding work on ids alone.
        const auto merged = data.vocab.constFind(left + right);
        if (a == data.vocab.cend() || b == data.vocab.cend() || merged == data.vocab.cend())
            throw malformed(u"merge %1 names a token outside the vocabulary"_s.arg(rank));
        data.merges.insert(pairKey(*a, *b), Merge{.rank = int(rank), .merged = *merged});
    }
    data.ignoreMerges = model.value(u"ignore_merges"_s).toBool();
    if (const QJsonValue unknown = model.value(u"unk_token"_s); unknown.isString()) {
        if (!data.vocab.contains(unknown.toString()))
            throw malformed(u"the unknown token is not in the vocabulary"_s);
        data.unknownId = data.vocab.value(unknown.toString());
    }
}

// Adds to the tables readModel filled; where a text or an id occurs in both, the added token's
// entry replaces the model's.
void readAddedTokens(const QJsonArray &added, TokenizerData &data)
{
    for (const QJsonValue &value : added) {
        const QJsonObject object = value.toObject();
        AddedToken token{
            .id = object.value(u"id"_s).toInt(-1),
            .content = object.value(u"content"_s).toString(),
            .special = object.value(u"special"_s).toBool(),
            .lstrip = object.value(u"lstrip"_s).toBool(),
            .rstrip = object.value(u"rstrip"_s).toBool(),
        };
        // An empty content would match at every position without moving splitOnAddedTokens
        // forward, so it is refused here.
        if (token.id < 0 || token.content.isEmpty())
            throw malformed(u"an added token without id or content"_s);
        data.vocab.insert(token.content, token.id);
        data.tokens.insert(token.id, token.content);
        data.added.append(token);
    }
    // The stable sort keeps tokens of equal length in the order of the file.
    std::stable_sort(data.added.begin(), data.added.end(),
                     [](const AddedToken &a, const AddedToken &b) { return a.content.size() > b.content.size(); });
    for (qsizetype i = 0; i < data.added.size(); ++i)
        data.addedById.insert(data.added.at(i).id, i);
}

// Collects the ids that encode puts around the text. For a "single" template of special token,
// sequence, special token, the first token's ids go to prefixIds and the last one's to suffixIds.
void readPostProcessor(const QJsonValue &value, TokenizerData &data)
{
    if (value.isNull() || value.isUndefined())
        return;
    const QJsonObject object = value.toObject();
    const QString type = typeOf(object);
    if (type == u"Sequence") {
        for (const QJsonValue &step : object.value(u"processors"_s).toArray())
            readPostProcessor(step, data);
    } else if (type == u"ByteLevel") {
        // Adjusts offsets only; the ids stay as they are.
    } else if (type == u"TemplateProcessing") {
        const QJsonObject specials = object.value(u"special_tokens"_s).toObject();
        bool seenSequence = false;
        for (const QJsonValue &piece : object.value(u"single"_s).toArray()) {
            const QJsonObject item = piece.toObject();
            if (item.contains(u"Sequence"_s)) {
                seenSequence = true;
                continue;
            }
            const QString name = item.value(u"SpecialToken"_s).toObject().value(u"id"_s).toString();
            const QJsonArray ids = specials.value(name).toObject().value(u"ids"_s).toArray();
            if (ids.isEmpty())
                throw malformed(u"the post-processor's special token \"%1\" has no ids"_s.arg(name));
            for (const QJsonValue &id : ids)
                (seenSequence ? data.suffixIds : data.prefixIds).append(id.toInt());
        }
    } else {
        throw unsupported(u"post-processor \"%1\""_s.arg(type));
    }
}

// Sets the flag that makes decode map characters back to bytes. With no decoder given, the flag
// stays false.
void readDecoder(const QJsonValue &value, TokenizerData &data)
{
    if (value.isNull() || value.isUndefined())
        return;
    const QJsonObject object = value.toObject();
    const QString type = typeOf(object);
    if (type == u"Sequence") {
        for (const QJsonValue &step : object.value(u"decoders"_s).toArray())
            readDecoder(step, data);
    } else if (type == u"ByteLevel") {
        data.byteLevelDecoder = true;
    } else {
        throw unsupported(u"decoder \"%1\""_s.arg(type));
    }
}

// Cuts the added tokens out of `text`: pieces of ordinary text (id -1) and
// added tokens (their id), in order.
QList<std::pair<QString, int>> splitOnAddedTokens(const QString &text, const QList<AddedToken> &added)
{
    QList<std::pair<QString, int>> pieces;
    qsizetype plainStart = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        const AddedToken *found = nullptr;
        for (const AddedToken &token : added) {
            // The list is sorted by length, so the first match is the longest: of "<a>" and
            // "<a>b", the text "<a>b" takes the second.
            if (QStringView(text).mid(at).startsWith(token.content)) {
                found = &token;
                break;
            }
        }
        if (!found) {
            ++at;
            continue;
        }
        qsizetype plainEnd = at;
        // Moves the end of the plain piece back over whitespace, but not past plainStart, which is
        // where the previous token ended. With lstrip, "hi  <x>" gives "hi" and the token, and
        // both spaces vanish.
        if (found->lstrip)
            while (plainEnd > plainStart && text.at(plainEnd - 1).isSpace())
                --plainEnd;
        if (plainEnd > plainStart)
            pieces.append({text.mid(plainStart, plainEnd - plainStart), -1});
        pieces.append({found->content, found->id});
        at += found->content.size();
        if (found->rstrip)
            while (at < text.size() && text.at(at).isSpace())
                ++at;
        plainStart = at;
    }
    if (plainStart < text.size())
        pieces.append({text.mid(plainStart), -1});
    return pieces;
}

// Applies one pattern to each piece separately, so a match cannot span two pieces. With \d+,
// "ab12cd" becomes "ab", "12", "cd", or "ab", "cd" when matches are removed. Text between matches
// is kept in both cases.
QStringList splitByPattern(const QStringList &pieces, const QRegularExpression &pattern, bool removeMatches)
{
    QStringList out;
    for (const QString &piece : pieces) {
        qsizetype last = 0;
        auto matches = pattern.globalMatch(piece);
        while (matches.hasNext()) {
            const auto match = matches.next();
            // An empty match consumes nothing and would add an empty piece or cut the text where
            // nothing was found.
            if (match.capturedLength() == 0)
                continue;
            if (match.capturedStart() > last)
                out.append(piece.mid(last, match.capturedStart() - last));
            if (!removeMatches)
                out.append(match.captured());
            last = match.capturedEnd();
        }
        if (last < piece.size())
            out.append(piece.mid(last));
    }
    return out;
}

} // namespace

// Only tokenizer.json is required. Without tokenizer_config.json the configuration starts out
// empty, and a template inside it takes precedence over chat_template.jinja.
Tokenizer Tokenizer::fromFolder(const QString &directory)
{
    const QDir dir(directory);
    const QJsonObject tokenizer = readJsonObject(dir.filePath(u"tokenizer.json"_s));
    QJsonObject config;
    if (QFile::exists(dir.filePath(u"tokenizer_config.json"_s)))
        config = readJsonObject(dir.filePath(u"tokenizer_config.json"_s));
    // Newer model folders keep the template in a file of its own.
    if (!config.contains(u"chat_template"_s) && QFile::exists(dir.filePath(u"chat_template.jinja"_s))) {
        QFile file(dir.filePath(u"chat_template.jinja"_s));
        if (!file.open(QIODevice::ReadOnly))
            throw TokenizerError(TokenizerError::Kind::unreadable, u"cannot read %1"_s.arg(file.fileName()));
        config.insert(u"chat_template"_s, QString::fromUtf8(file.readAll()));
    }
    return fromJson(tokenizer, config);
}

// Runs the readers on fresh data, which becomes const and shared only once all of them have
// succeeded; a throw leaves no half-built Tokenizer behind.
Tokenizer Tokenizer::fromJson(const QJsonObject &tokenizer, const QJsonObject &config)
{
    auto data = std::make_shared<TokenizerData>();
    fillByteTables(*data);
    readModel(tokenizer.value(u"model"_s).toObject(), *data);
    readAddedTokens(tokenizer.value(u"added_tokens"_s).toArray(), *data);
    readNormalizer(tokenizer.value(u"normalizer"_s), *data);
    readPreTokenizer(tokenizer.value(u"pre_tokenizer"_s), *data);
    readPostProcessor(tokenizer.value(u"post_processor"_s), *data);
    readDecoder(tokenizer.value(u"decoder"_s), *data);
    // readPreTokenizer accepts a list made of Split steps alone, but encodeWord looks up
    // byte-level characters, so the complete list is checked here.
    const bool byteLevel = std::any_of(data->preTokenize.begin(), data->preTokenize.end(),
                                       [](const PreTokenizeStep &step) { return std::holds_alternative<ByteLevelStep>(step); });
    if (!byteLevel)
        throw unsupported(u"a BPE model without the byte-level pre-tokenizer"_s);
    data->chatTemplate = chatTemplateText(config.value(u"chat_template"_s));

    Tokenizer result;
    result.m_bosToken = namedToken(config.value(u"bos_token"_s));
    result.m_eosToken = namedToken(config.value(u"eos_token"_s));
    result.m_unknownToken = namedToken(config.value(u"unk_token"_s));
    // The configuration's name wins; the model's own unknown token is the fallback.
    if (!result.m_unknownToken && data->unknownId)
        result.m_unknownToken = data->tokens.value(*data->unknownId);
    result.m_data = std::move(data);
    return result;
}

namespace {
void encodeWord(const TokenizerData &data, const QString &word, QList<int> &out);
}

// `special` controls only the post-processor's ids. Added tokens written in the text are
// recognised either way, and empty text with `include` still yields the prefix and suffix ids.
QList<int> Tokenizer::encode(const QString &text, SpecialTokens special) const
{
    const TokenizerData &data = *m_data;
    QList<int> ids;
    if (special == SpecialTokens::include)
        ids += data.prefixIds;
    for (const auto &[piece, addedId] : splitOnAddedTokens(text, data.added)) {
        if (addedId >= 0) {
            ids.append(addedId);
            continue;
        }
        // Only ordinary text is normalised; added tokens were matched on the text as given.
        QStringList pieces{data.normalization ? piece.normalized(*data.normalization) : piece};
        for (const PreTokenizeStep &step : data.preTokenize) {
            if (const auto *split = std::get_if<SplitStep>(&step)) {
                pieces = splitByPattern(pieces, split->pattern, split->removeMatches);
                continue;
            }
            const auto &byteLevel = std::get<ByteLevelStep>(step);
            QStringList mapped;
            for (QString part : std::as_const(pieces)) {
                // Applies to each piece that reaches this step, not just to the first one of the
                // text.
                if (byteLevel.addPrefixSpace && !part.startsWith(u' '))
                    part.prepend(u' ');
                const QStringList parts = byteLevel.split ? splitByPattern({part}, *byteLevel.split, false) : QStringList{part};
                for (const QString &p : parts) {
                    // From here on a piece has one character per byte: "é" is the bytes C3 A9 and
                    // becomes the two characters "Ã" and "©". Any later step sees this spelling
                    // and not the original text.
                    const QByteArray bytes = p.toUtf8();
                    QString chars(bytes.size(), Qt::Uninitialized);
                    for (qsizetype i = 0; i < bytes.size(); ++i)
                        chars[i] = data.byteToChar[uchar(bytes[i])];
                    mapped.append(chars);
                }
            }
            pieces = mapped;
        }
        for (const QString &word : std::as_const(pieces))
            if (!word.isEmpty())
                encodeWord(data, word, ids);
    }
    if (special == SpecialTokens::include)
        ids += data.suffixIds;
    return ids;
}

namespace {

// One pre-tokenized word by BPE: start from its characters and merge the pair
// of lowest rank until none is left.
void encodeWord(const TokenizerData &data, const QString &word, QList<int> &out)
{
    {
        // The lock covers only the lookup, so other threads can encode while this one merges. Two
        // threads may work out the same word at once; both get the same ids, and the second insert
        // changes nothing.
        QMutexLocker lock(&data.cacheMutex);
        if (const auto cached = data.cache.constFind(word); cached != data.cache.cend()) {
            out += *cached;
            return;
        }
    }
    QList<int> symbols;
    // With ignoreMerges set, a word that is itself a token is taken whole. Otherwise, and for
    // other words, merging decides.
    if (const auto whole = data.vocab.constFind(word); data.ignoreMerges && whole != data.vocab.cend()) {
        symbols.append(*whole);
    } else {
        // Stepping by QChar is enough, since each character of the byte table fits in one UTF-16
        // unit.
        for (const QChar c : word) {
            const auto id = data.vocab.constFind(QString(c));
            if (id != data.vocab.cend())
                symbols.append(*id);
            else if (data.unknownId)
                symbols.append(*data.unknownId);
            else
                throw malformed(u"no token for the character U+%1"_s.arg(uint(c.unicode()), 4, 16, QChar(u'0')));
        }
        // Each round finds the lowest rank present and merges that pair. With (l, o) at rank 0 and
        // (lo, w) at rank 1, "low" goes from l o w to lo w to low. Every round shortens the list,
        // so the loop ends at one symbol or when no neighbours have a merge.
        while (symbols.size() > 1) {
            int bestRank = std::numeric_limits<int>::max();
            qsizetype bestAt = -1;
            for (qsizetype i = 0; i + 1 < symbols.size(); ++i) {
                const auto merge = data.merges.constFind(pairKey(symbols[i], symbols[i + 1]));
                if (merge != data.merges.cend() && merge->rank < bestRank) {
                    bestRank = merge->rank;
                    bestAt = i;
                }
            }
            if (bestAt < 0)
                break;
            // Both ids are copied before the list is rebuilt, because the comparisons below need
            // the pair's values and not its position.
            const int left = symbols[bestAt];
            const int right = symbols[bestAt + 1];
            const int merged = data.merges.value(pairKey(left, right)).merged;
            // Every occurrence of the pair, left to right.
            QList<int> next;
            next.reserve(symbols.size());
            for (qsizetype i = 0; i < symbols.size(); ++i) {
                // Skipping the right half keeps occurrences from overlapping: a a a with the pair
                // (a, a) gives aa a.
                if (i + 1 < symbols.size() && symbols[i] == left && symbols[i + 1] == right) {
                    next.append(merged);
                    ++i;
                } else {
                    next.append(symbols[i]);
                }
            }
            symbols = std::move(next);
        }
    }
    out += symbols;
    // Reached only on success: a word that throws is not cached and throws again next time. The
    // size is checked before inserting, so the cache holds at most kCacheLimit words.
    QMutexLocker lock(&data.cacheMutex);
    if (data.cache.size() >= kCacheLimit)
        data.cache.clear();
    data.cache.insert(word, symbols);
}

} // namespace

// Ids missing from the table are skipped without an error. With the byte-level decoder, bytes are
// gathered over all tokens and converted once at the end, because one character may be spread over
// several tokens: "Ã" and "©" as separate tokens give "é" only together.
QString Tokenizer::decode(const QList<int> &ids, SpecialTokens special) const
{
    const TokenizerData &data = *m_data;
    QByteArray bytes;
    QString text;
    for (const int id : ids) {
        const auto token = data.tokens.constFind(id);
        if (token == data.tokens.cend())
            continue;
        if (special == SpecialTokens::exclude) {
            const auto added = data.addedById.constFind(id);
            if (added != data.addedById.cend() && data.added.at(*added).special)
                continue;
        }
        if (!data.byteLevelDecoder) {
            text += *token;
            continue;
        }
        // A token with a character outside the byte table stands for its own UTF-8.
        QByteArray tokenBytes;
        bool mapped = true;
        // A space inside an added token is such a character: the table lists byte 32 under U+0120,
        // so a plain space is not found and the whole token is taken as text.
        for (const QChar c : *token) {
            const auto byte = data.charToByte.constFind(c);
            if (byte == data.charToByte.cend()) {
                mapped = false;
                break;
            }
            tokenBytes.append(char(*byte));
        }
        bytes += mapped ? tokenBytes : token->toUtf8();
    }
    return data.byteLevelDecoder ? QString::fromUtf8(bytes) : text;
}

// Matches the stored spelling exactly, with no normalisation or byte mapping. A model token with a
// leading space is therefore found under U+0120, not under a plain space.
std::optional<int> Tokenizer::tokenToId(const QString &token) const
{
    const auto id = m_data->vocab.constFind(token);
    if (id == m_data->vocab.cend())
        return std::nullopt;
    return *id;
}

// Returns the stored spelling, which for a model token is byte-level text; decode gives the
// readable form.
std::optional<QString> Tokenizer::idToToken(int id) const
{
    const auto token = m_data->tokens.constFind(id);
    if (token == m_data->tokens.cend())
        return std::nullopt;
    return *token;
}

ChatTemplate Tokenizer::chatTemplate() const
{
    return ChatTemplate::fromText(m_data->chatTemplate);
}

// Excluding special tokens here keeps the post-processor from adding a second set around the
// template's own. Those written by the template still become single ids, because encode cuts added
// tokens out of any text.
QList<int> Tokenizer::applyChatTemplate(const QList<ChatTemplate::Message> &messages, ChatTemplate::Options options) const
{
    return encode(chatTemplate().render(messages, options), SpecialTokens::exclude);
}

} // namespace pellox

/*
 * Loads a transformer's configuration and weights from a folder and runs tokens through it on the
 * CPU. Loading checks the tensors it needs by name, type and shape, moves the layers' and head's
 * matrices into one huge-page block and returns the model as const. forward() checks the tokens,
 * cuts them into chunks and hands each to step(), which reads embedding rows, passes them through
 * the layers and appends their keys and values to the caller's cache. The cache length sets the
 * position of the next token, and a cache must come from makeCache() so that it has one entry per
 * layer. Parallel stages share the WorkerPool, with tasks that write separate ranges.
 */
#include "MLXKit/CpuModel.h"

#include "MLXKit/RuntimeError.h"
#include "MLXKit/WorkerPool.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <cmath>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace pellox {

using namespace Qt::StringLiterals;
using CpuKernels::Linear;
using CpuKernels::Projection;

namespace {

// The SwiGLU activation's share of one task.
constexpr int kSliceWidth = 1024;
// Positions per block of the key-value cache.
constexpr int kCacheBlock = 256;

// The tensors of all of a folder's safetensors files by name, and readers
// that check each one's type and shape against the configuration.
class WeightIndex {
public:
    // Keeps a reference to `config`, which must outlive the index; load() passes the one inside
    // the model it is building.
    WeightIndex(QString directory, const TransformerConfig &config) : m_directory(std::move(directory)), m_config(config) {}

    // Rejects a name seen before, since a second insert would silently replace the first file's
    // tensor.
    void add(const SafetensorsFile &file)
    {
        for (auto it = file.tensors().begin(); it != file.tensors().end(); ++it) {
            if (m_tensors.contains(it.key()))
                throw fail(u"tensor \"%1\" appears in two weight files"_s.arg(it.key()));
            m_tensors.insert(it.key(), it.value());
        }
    }

    RuntimeError fail(const QString &reason) const { return RuntimeError::invalidModel(m_directory, reason); }

    // The shape must match in order as well as in size, rows first. The reference points into
    // m_tensors, so all files have to be added before the first lookup.
    const TensorView &tensor(const QString &name, std::initializer_list<qint64> shape) const
    {
        const auto found = m_tensors.find(name);
        if (found == m_tensors.end())
            throw fail(u"the weights lack \"%1\""_s.arg(name));
        if (found->shape != QList<qint64>(shape))
            throw fail(u"\"%1\" has the wrong shape"_s.arg(name));
        return *found;
    }

    // `prefix`.weight, quantised when `prefix`.scales is there too.
    Linear linear(const QString &prefix, int rows, int cols) const
    {
        const QString weightName = prefix + u".weight"_s;
        if (m_tensors.contains(prefix + u".scales"_s)) {
            if (!m_config.quantization)
                throw fail(u"\"%1\" is quantised but config.json has no quantization"_s.arg(prefix));
            const int group = m_config.quantization->groupSize;
            // Checked before the divisions below, which would otherwise round down and look for
            // one scale too few.
            if (cols % group != 0)
                throw fail(u"\"%1\" is %2 wide, not a multiple of the group size %3"_s.arg(prefix, QString::number(cols),
                                                                                   QString::number(group)));
            // A 32-bit word packs eight 4-bit values: 1024 columns take 128 words a row and, in
            // groups of 64, 16 scales and 16 biases.
            const TensorView &packed = tensor(weightName, {rows, cols / 8});
            const TensorView &scales = tensor(prefix + u".scales"_s, {rows, cols / group});
            const TensorView &biases = tensor(prefix + u".biases"_s, {rows, cols / group});
            if (packed.type != TensorType::u32 || scales.type != TensorType::bf16 || biases.type != TensorType::bf16)
                throw fail(u"\"%1\" is not 4-bit words with bf16 scales and biases"_s.arg(prefix));
            return {.format = Linear::Format::q4, .rows = rows, .cols = cols, .groupSize = group,
                    .weight = packed.data,
                    .scales = reinterpret_cast<const std::uint16_t *>(scales.data),
                    .biases = reinterpret_cast<const std::uint16_t *>(biases.data)};
        }
        const TensorView &plain = tensor(weightName, {rows, cols});
        if (plain.type != TensorType::f32 && plain.type != TensorType::bf16)
            throw fail(u"\"%1\" is neither f32 nor bf16"_s.arg(weightName));
        return {.format = plain.type == TensorType::f32 ? Linear::Format::f32 : Linear::Format::bf16,
                .rows = rows, .cols = cols, .weight = plain.data};
    }

    // Describes the tensor as a matrix of one row so that readRow() does the conversion to float.
    // A type that is not f32 is first labelled bf16, and the check after it throws before any
    // value is read.
    std::vector<float> vector(const QString &name, int size) const
    {
        const TensorView &view = tensor(name, {size});
        std::vector<float> values(std::size_t(size), 0.0f);
        const Linear asRow{.format = view.type == TensorType::f32 ? Linear::Format::f32 : Linear::Format::bf16,
                           .rows = 1, .cols = size, .weight = view.data};
        if (view.type != TensorType::f32 && view.type != TensorType::bf16)
            throw fail(u"\"%1\" is neither f32 nor bf16"_s.arg(name));
        CpuKernels::readRow(asRow, 0, values.data());
        return values;
    }

private:
    QString m_directory;
    const TransformerConfig &m_config;
    QHash<QString, TensorView> m_tensors;
};

// A q4 row costs half a byte per column plus 4 bytes per group, 2 for the scale and 2 for the
// bias: 1024 columns in groups of 64 make 512 + 64 = 576 bytes. Widening the row count first keeps
// the product out of int range limits.
qint64 byteCount(const Linear &w)
{
    switch (w.format) {
    case Linear::Format::q4:
        return qint64(w.rows) * (w.cols / 2 + 4 * (w.cols / w.groupSize));
    case Linear::Format::bf16:
        return qint64(w.rows) * w.cols * 2;
    case Linear::Format::f32:
        return qint64(w.rows) * w.cols * 4;
    }
    return 0;
}

// Divides by the root of the mean square, then applies the learned weight. For (3, 4) the mean
// square is 12.5 and the scale about 0.283. `eps` keeps an all-zero input from dividing by zero.
// `out` may be `x` itself, as step() uses it for queries and keys, because the scale is complete
// before the first write.
void rmsNorm(const float *x, const std::vector<float> &weight, double eps, float *out)
{
    const int n = int(weight.size());
    double squares = 0;
    for (int i = 0; i < n; ++i)
        squares += double(x[i]) * x[i];
    const float scale = float(1.0 / std::sqrt(squares / n + eps));
    for (int i = 0; i < n; ++i)
        out[i] = x[i] * scale * weight[std::size_t(i)];
}

// Rotates the two halves of a head (not interleaved pairs).
void rotate(float *head, int dim, const float *cosines, const float *sines)
{
    const int half = dim / 2;
    for (int i = 0; i < half; ++i) {
        // Both values are read before either is written, since the second formula needs the old
        // head[i]. With dim 8, element 0 pairs with 4 and element 3 with 7.
        const float a = head[i];
        const float b = head[i + half];
        head[i] = a * cosines[i] - b * sines[i];
        head[i + half] = a * sines[i] + b * cosines[i];
    }
}

// Anonymous memory in 2 MB pages where the kernel grants them. A decoded
// token reads every weight once: in the file's 4 KB pages that is a walk of
// the page tables every 4 KB, and a prefetcher that stops at each page's end.
std::shared_ptr<std::byte> hugePageMemory(std::size_t bytes)
{
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    // Rounds up to whole 2 MB pages, and to one page at least because mmap refuses a length of
    // zero: 5 MB becomes 6 MB.
    const std::size_t size = std::max(kHuge, (bytes + kHuge - 1) / kHuge * kHuge);
    // The extra 2 MB guarantee that an aligned stretch of `size` bytes lies somewhere inside, as
    // mmap itself aligns only to the ordinary page size.
    void *mapped = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    // Keep the 2 MB-aligned part and give back the slack on either side.
    auto *start = static_cast<std::byte *>(mapped);
    auto *aligned = reinterpret_cast<std::byte *>((reinterpret_cast<std::uintptr_t>(start) + kHuge - 1) / kHuge * kHuge);
    if (aligned > start)
        munmap(start, std::size_t(aligned - start));
    // The tail is never empty, as the front slack is less than 2 MB. A mapping that starts 1 MB
    // past a boundary loses 1 MB at each end; an aligned one loses all 2 MB here.
    munmap(aligned + size, std::size_t(start + size + kHuge - (aligned + size)));
    // Given before the memory is first touched, so that the first faults can already bring in huge
    // pages. It is only advice: if the kernel declines, the memory works in ordinary pages, so the
    // result is not checked.
    madvise(aligned, size, MADV_HUGEPAGE);
    // The deleter carries the size because munmap needs it, and unmaps just the aligned part, the
    // slack being gone already.
    return {aligned, [size](std::byte *p) { munmap(p, size); }};
}

// The byte ranges of one weight: its values, then its scales and biases when quantised.
std::vector<std::pair<const void *, std::size_t>> rangesOf(const Linear &w)
{
    // copyToHugePages() relies on this order: index 0 is the values, 1 the scales, 2 the biases.
    switch (w.format) {
    case Linear::Format::q4: {
        const std::size_t groups = std::size_t(w.rows) * std::size_t(w.cols / w.groupSize);
        return {{w.weight, std::size_t(w.rows) * std::size_t(w.cols) / 2}, {w.scales, groups * 2}, {w.biases, groups * 2}};
    }
    case Linear::Format::bf16:
        return {{w.weight, std::size_t(w.rows) * std::size_t(w.cols) * 2}};
    case Linear::Format::f32:
        return {{w.weight, std::size_t(w.rows) * std::size_t(w.cols) * 4}};
    }
    return {};
}

// Copies `weights` into one block of huge-page memory, in the order given
// (the order a token reads them), and points them at their copies. The
// file's pages are let go as they are copied; the page cache keeps them.
std::shared_ptr<std::byte> copyToHugePages(const std::vector<Linear *> &weights)
{
    // Each range starts on a 64-byte boundary. The sum here and the advance of `next` below must
    // round alike, or the copies would run past the block: 100 bytes take up 128 in both.
    constexpr std::size_t kAlign = 64;
    std::size_t total = 0;
    for (const Linear *w : weights)
        for (const auto &[data, bytes] : rangesOf(*w))
            total += (bytes + kAlign - 1) / kAlign * kAlign;
    std::shared_ptr<std::byte> memory = hugePageMemory(total);

    struct Piece {
        const std::byte *from;
        std::byte *to;
        std::size_t bytes;
    };
    // Pieces of up to 4 MB, copied over the pool.
    constexpr std::size_t kPiece = std::size_t(4) << 20;
    std::vector<Piece> pieces;
    std::byte *next = memory.get();
    for (Linear *w : weights) {
        const auto ranges = rangesOf(*w);
        // Where this weight's ranges will lie; the second and third stay null unless it is
        // quantised.
        std::byte *copies[3] = {};
        for (std::size_t r = 0; r < ranges.size(); ++r) {
            const auto *from = static_cast<const std::byte *>(ranges[r].first);
            const std::size_t bytes = ranges[r].second;
            copies[r] = next;
            // Only notes the work: a range of 10 MB becomes pieces of 4, 4 and 2 MB, which the
            // pool copies later in any order.
            for (std::size_t at = 0; at < bytes; at += kPiece)
                pieces.push_back({from + at, next + at, std::min(kPiece, bytes - at)});
            next += (bytes + kAlign - 1) / kAlign * kAlign;
        }
        // Repointed only after rangesOf() has read the old addresses into `ranges`. Until the pool
        // has run, the new addresses hold no weights yet.
        w->weight = copies[0];
        if (w->format == Linear::Format::q4) {
            w->scales = reinterpret_cast<const std::uint16_t *>(copies[1]);
            w->biases = reinterpret_cast<const std::uint16_t *>(copies[2]);
        }
    }
    const auto pageSize = std::uintptr_t(sysconf(_SC_PAGESIZE));
    WorkerPool::shared().run(int(pieces.size()), [&](int i) {
        const Piece &piece = pieces[std::size_t(i)];
        std::memcpy(piece.to, piece.from, piece.bytes);
        // Rounds the start up and the end down, so that only pages wholly within the piece are let
        // go. With 4096-byte pages, a piece from address 1000 to 9000 releases 4096 to 8192.
        const auto begin = (reinterpret_cast<std::uintptr_t>(piece.from) + pageSize - 1) / pageSize * pageSize;
        const auto end = (reinterpret_cast<std::uintptr_t>(piece.from) + piece.bytes) / pageSize * pageSize;
        // A small piece may contain no whole page, and then `begin` can exceed `end`; the unsigned
        // length would wrap round to a huge one.
        if (end > begin)
            madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
    });
    return memory;
}

} // namespace

// The configuration comes first because the expected tensor shapes follow from it. The matrices
// are found in the files next, and copied only when every layer is in place.
std::shared_ptr<const CpuModel> CpuModel::load(const QString &directory)
{
    const QDir folder(directory);
    QFile configFile(folder.filePath(u"config.json"_s));
    if (!configFile.open(QIODevice::ReadOnly))
        throw RuntimeError::invalidModel(directory, u"config.json is missing"_s);
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(configFile.readAll(), &parseError);
    if (!json.isObject())
        throw RuntimeError::invalidModel(directory, u"config.json is not a JSON object (%1)"_s.arg(parseError.errorString()));

    // The constructor is private, which rules out std::make_shared here. The object stays mutable
    // until it is returned as const.
    std::shared_ptr<CpuModel> model(new CpuModel);
    model->m_directory = directory;
    try {
        model->m_config = TransformerConfig::fromJson(json.object());
    } catch (const DecodeError &error) {
        // Rethrown as a RuntimeError that names the folder, the same kind as the other failures in
        // this function.
        throw RuntimeError::invalidModel(directory, error.description());
    }
    const TransformerConfig &c = model->m_config;

    WeightIndex index(directory, c);
    const QStringList files = folder.entryList({u"*.safetensors"_s}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        throw index.fail(u"it holds no .safetensors weights"_s);
    for (const QString &name : files) {
        // The model keeps the files open for its whole life: an untied embedding is still read
        // from their mapping after loading.
        model->m_files.push_back(SafetensorsFile::open(folder.filePath(name)));
        index.add(*model->m_files.back());
    }

    // Need not equal the hidden size: 16 heads of 128 give 2048, also in a model whose hidden size
    // is 1024. The output projection leads back to the hidden size.
    const int queryWidth = c.headCount * c.headDim;
    const int kvWidth = c.kvHeadCount * c.headDim;
    model->m_embedding = index.linear(u"model.embed_tokens"_s, c.vocabSize, c.hiddenSize);
    // With tied weights no lm_head is looked up, so the files need not hold one.
    model->m_head = c.tieWordEmbeddings ? model->m_embedding : index.linear(u"lm_head"_s, c.vocabSize, c.hiddenSize);
    model->m_finalNorm = index.vector(u"model.norm.weight"_s, c.hiddenSize);
    // The head is read whole for each token but the embedding only by one row, hence the division
    // by the number of rows.
    model->m_bytesPerToken = byteCount(model->m_head) + byteCount(model->m_embedding) / c.vocabSize;
    for (int i = 0; i < c.layerCount; ++i) {
        const QString p = u"model.layers.%1."_s.arg(i);
        // Rows are a matrix's outputs and columns its inputs, so `output` and `down` have the two
        // widths the other way round from `query` and `up`.
        Layer layer{
            .inputNorm = index.vector(p + u"input_layernorm.weight"_s, c.hiddenSize),
            .postAttentionNorm = index.vector(p + u"post_attention_layernorm.weight"_s, c.hiddenSize),
            .queryNorm = index.vector(p + u"self_attn.q_norm.weight"_s, c.headDim),
            .keyNorm = index.vector(p + u"self_attn.k_norm.weight"_s, c.headDim),
            .query = index.linear(p + u"self_attn.q_proj"_s, queryWidth, c.hiddenSize),
            .key = index.linear(p + u"self_attn.k_proj"_s, kvWidth, c.hiddenSize),
            .value = index.linear(p + u"self_attn.v_proj"_s, kvWidth, c.hiddenSize),
            .output = index.linear(p + u"self_attn.o_proj"_s, c.hiddenSize, queryWidth),
            .gate = index.linear(p + u"mlp.gate_proj"_s, c.intermediateSize, c.hiddenSize),
            .up = index.linear(p + u"mlp.up_proj"_s, c.intermediateSize, c.hiddenSize),
            .down = index.linear(p + u"mlp.down_proj"_s, c.hiddenSize, c.intermediateSize),
        };
        for (const Linear *w : {&layer.query, &layer.key, &layer.value, &layer.output, &layer.gate, &layer.up, &layer.down})
            model->m_bytesPerToken += byteCount(*w);
        model->m_layers.push_back(std::move(layer));
    }
    // The embedding's rows are read one per token, in place; a tied
    // embedding is the head, and goes with it.
    std::vector<Linear *> weights;
    // The pointers lead to elements of m_layers, which must not grow from here on. Casting const
    // away is allowed because the model was created non-const.
    for (const Linear *w : model->weightsInReadingOrder())
        weights.push_back(const_cast<Linear *>(w));
    model->m_weights = copyToHugePages(weights);
    // Only the head's pointers were moved to the copy; this makes the embedding follow them.
    if (c.tieWordEmbeddings)
        model->m_embedding = model->m_head;
    // One frequency per rotated pair, falling from 1 as `i` grows. With headDim 128 and ropeTheta
    // 10000, pair 32 gets 10000^-0.5 = 0.01.
    for (int i = 0; i < c.headDim / 2; ++i)
        model->m_inverseFrequencies.push_back(std::pow(c.ropeTheta, -2.0 * i / c.headDim));
    return model;
}

// Also decides how copyToHugePages() lays out memory, so a change of order here should go with one
// in step(). The pointers are valid only as long as the model.
std::vector<const Linear *> CpuModel::weightsInReadingOrder() const
{
    std::vector<const Linear *> weights;
    for (const Layer &layer : m_layers) {
        for (const Linear *w : {&layer.query, &layer.key, &layer.value, &layer.output, &layer.gate, &layer.up, &layer.down})
            weights.push_back(w);
    }
    weights.push_back(&m_head);
    return weights;
}

// step() indexes the cache by layer, so the entries must exist beforehand; their blocks are
// allocated as positions arrive.
CpuModel::Cache CpuModel::makeCache() const
{
    Cache cache;
    cache.m_layers.resize(m_layers.size());
    return cache;
}

// Both checks cover all tokens before the first step, so a rejected call leaves the cache as it
// was. With 900 positions cached and a limit of 1000, 100 tokens pass and 101 throw. No tokens at
// all give logits of zero and an unchanged cache.
std::vector<float> CpuModel::forward(std::span<const int> tokens, Cache &cache, int stepSize) const
{
    if (cache.length() + qsizetype(tokens.size()) > m_config.maxPositionEmbeddings)
        throw RuntimeError::promptTooLong(cache.length() + qsizetype(tokens.size()), m_config.maxPositionEmbeddings);
    for (const int token : tokens) {
        if (token < 0 || token >= m_config.vocabSize)
            throw RuntimeError::invalidModel(m_directory, u"token %1 is outside its vocabulary"_s.arg(token));
    }
    std::vector<float> logits(std::size_t(m_config.vocabSize), 0.0f);
    // A step size of zero or less becomes 1; zero would keep the loop from advancing.
    const std::size_t chunk = std::size_t(std::max(1, stepSize));
    for (std::size_t begin = 0; begin < tokens.size(); begin += chunk) {
        const std::size_t end = std::min(tokens.size(), begin + chunk);
        // 1200 tokens at 512 a step run as 512, 512 and 176. Only the last chunk gets somewhere to
        // put logits, which spares the others the product with the head.
        step(tokens.subspan(begin, end - begin), cache, end == tokens.size() ? logits.data() : nullptr);
    }
    return logits;
}

// Works on flat arrays with one row per token of the chunk. The chunk is never empty, as forward()
// makes none for an empty input.
void CpuModel::step(std::span<const int> tokens, Cache &cache, float *logits) const
{
    const TransformerConfig &c = m_config;
    const int n = int(tokens.size());
    const int start = cache.length();
    const int hidden = c.hiddenSize;
    const int dim = c.headDim;
    const int half = dim / 2;
    const int queryWidth = c.headCount * dim;
    const int kvWidth = c.kvHeadCount * dim;
    const auto at = [](std::vector<float> &v, int row, int width) { return v.data() + std::size_t(row) * width; };
    WorkerPool &pool = WorkerPool::shared();

    std::vector<float> x(std::size_t(n) * hidden);
    for (int t = 0; t < n; ++t)
        CpuKernels::readRow(m_embedding, tokens[std::size_t(t)], at(x, t, hidden));

    std::vector<float> cosines(std::size_t(n) * half), sines(std::size_t(n) * half);
    // Angles depend on the position in the whole sequence, not in the chunk: with 10 positions
    // cached, the chunk's row 3 is position 13. They are the same in every layer, so they are
    // worked out once.
    for (int t = 0; t < n; ++t) {
        for (int i = 0; i < half; ++i) {
            const double angle = double(start + t) * m_inverseFrequencies[std::size_t(i)];
            cosines[std::size_t(t) * half + i] = float(std::cos(angle));
            sines[std::size_t(t) * half + i] = float(std::sin(angle));
        }
    }

    // Allocated once for the step and overwritten by each layer in turn.
    std::vector<float> normed(std::size_t(n) * hidden);
    std::vector<float> queries(std::size_t(n) * queryWidth), keys(std::size_t(n) * kvWidth), values(std::size_t(n) * kvWidth);
    std::vector<float> attended(std::size_t(n) * queryWidth), projected(std::size_t(n) * hidden);
    std::vector<float> gates(std::size_t(n) * c.intermediateSize), ups(std::size_t(n) * c.intermediateSize);
    const int total = start + n;
    const float scoreScale = float(1.0 / std::sqrt(double(dim)));
    // Query heads per key-value head, unrelated to the group size of quantised weights. With 16
    // and 8 it is 2, so heads 0 and 1 share key-value head 0.
    const int groupSize = c.headCount / c.kvHeadCount;

    for (std::size_t l = 0; l < m_layers.size(); ++l) {
        const Layer &layer = m_layers[l];
        // Normalised into a buffer of its own, because `x` is needed unchanged for the addition
        // after attention.
        pool.run(n, [&](int t) { rmsNorm(at(x, t, hidden), layer.inputNorm, c.rmsNormEps, at(normed, t, hidden)); });
        const Projection qkv[] = {{&layer.query, queries.data()}, {&layer.key, keys.data()}, {&layer.value, values.data()}};
        CpuKernels::project(normed.data(), n, qkv);

        Cache::Layer &cached = cache.m_layers[l];
        const std::size_t blockFloats = std::size_t(kCacheBlock) * std::size_t(kvWidth);
        // A total of 300 positions needs two blocks. m_length still has its old value while the
        // layers run, so each layer comes to the same count.
        while (int(cached.keys.size()) * kCacheBlock < total) {
            // Left uninitialised: pages are touched only as positions fill.
            cached.keys.emplace_back(new float[blockFloats]);
            cached.values.emplace_back(new float[blockFloats]);
        }
        // Position 300 is row 44 of block 1. Rows are contiguous within a block but not from one
        // block to the next.
        const auto cachedKey = [&](int p) {
            return cached.keys[std::size_t(p / kCacheBlock)].get() + std::size_t(p % kCacheBlock) * std::size_t(kvWidth);
        };
        const auto cachedValue = [&](int p) {
            return cached.values[std::size_t(p / kCacheBlock)].get() + std::size_t(p % kCacheBlock) * std::size_t(kvWidth);
        };
        // Keys enter the cache already normalised and rotated for their position, so later steps
        // use them as they are. Values are stored as projected.
        pool.run(n, [&](int t) {
            const float *cosT = cosines.data() + std::size_t(t) * half;
            const float *sinT = sines.data() + std::size_t(t) * half;
            for (int h = 0; h < c.headCount; ++h) {
                float *q = at(queries, t, queryWidth) + h * dim;
                rmsNorm(q, layer.queryNorm, c.rmsNormEps, q);
                rotate(q, dim, cosT, sinT);
            }
            for (int h = 0; h < c.kvHeadCount; ++h) {
                float *k = at(keys, t, kvWidth) + h * dim;
                rmsNorm(k, layer.keyNorm, c.rmsNormEps, k);
                rotate(k, dim, cosT, sinT);
            }
            // Every row of the chunk must be in the cache before scoring starts, since a token
            // also attends to the earlier tokens of its own chunk.
            std::copy_n(at(keys, t, kvWidth), kvWidth, cachedKey(start + t));
            std::copy_n(at(values, t, kvWidth), kvWidth, cachedValue(start + t));
        });

        // One task per token and head; token t sees positions up to start + t.
        pool.run(n * c.headCount, [&](int task) {
            // With 16 heads, task 37 is token 2 and head 5; at two query heads per group it reads
            // key-value head 2.
            const int t = task / c.headCount;
            const int h = task % c.headCount;
            const int kv = h / groupSize;
            // This bound is the causal mask: later tokens of the chunk are in the cache by now,
            // but lie beyond it.
            const int visible = start + t + 1;
            // One buffer per worker thread, so that its memory is reused from task to task.
            thread_local std::vector<float> scores;
            scores.resize(std::size_t(visible));
            const float *q = at(queries, t, queryWidth) + h * dim;
            // One call per block, stepping a whole row of all key-value heads at a time: 300
            // visible positions make calls of 256 and 44.
            for (int p = 0; p < visible; p += kCacheBlock)
                CpuKernels::attentionScores(q, cachedKey(p) + kv * dim, std::size_t(kvWidth),
                                            std::min(kCacheBlock, visible - p), dim, scoreScale, scores.data() + p);
            // Subtracting the highest score leaves the softmax unchanged but makes the largest
            // exponent 0. The exponentials then cannot overflow and their sum is at least 1. There
            // is always a score, as a token sees itself.
            const float highest = *std::max_element(scores.begin(), scores.end());
            float sum = 0;
            for (float &score : scores) {
                score = std::exp(score - highest);
                sum += score;
            }
            for (float &score : scores)
                score /= sum;
            float *out = at(attended, t, queryWidth) + h * dim;
            // The sums of the blocks add up in `out`, which still holds the previous layer's
            // result at this point.
            std::fill_n(out, dim, 0.0f);
            for (int p = 0; p < visible; p += kCacheBlock)
                CpuKernels::attentionSum(scores.data() + p, cachedValue(p) + kv * dim, std::size_t(kvWidth),
                                         std::min(kCacheBlock, visible - p), dim, out);
        });

        const Projection output[] = {{&layer.output, projected.data()}};
        CpuKernels::project(attended.data(), n, output);
        // The attention result is added to the input it came from. The normalisation that follows
        // reads the sum, so this has to be finished first.
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += projected[i];

        pool.run(n, [&](int t) { rmsNorm(at(x, t, hidden), layer.postAttentionNorm, c.rmsNormEps, at(normed, t, hidden)); });
        const Projection gateUp[] = {{&layer.gate, gates.data()}, {&layer.up, ups.data()}};
        CpuKernels::project(normed.data(), n, gateUp);
        // In slices, so that one token's ten thousand exponentials are spread too.
        const int slices = (c.intermediateSize + kSliceWidth - 1) / kSliceWidth;
        // A width of 2500 gives three slices, the last 452 wide, and task 4 is then token 1, slice
        // 1.
        pool.run(n * slices, [&](int task) {
            const int t = task / slices;
            const int begin = task % slices * kSliceWidth;
            const int end = std::min(c.intermediateSize, begin + kSliceWidth);
            float *g = at(gates, t, c.intermediateSize);
            const float *u = at(ups, t, c.intermediateSize);
            // Computes g · sigmoid(g) · u in place, so `gates` is what the last projection reads.
            // For a g of -100 the exponential becomes infinite and the quotient zero, not NaN.
            for (int i = begin; i < end; ++i)
                g[i] = g[i] / (1.0f + std::exp(-g[i])) * u[i];
        });
        const Projection down[] = {{&layer.down, projected.data()}};
        CpuKernels::project(gates.data(), n, down);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += projected[i];
    }
    // Advanced only when all layers hold the new positions. If a step throws before this, the old
    // length stands and the next step writes over the same rows.
    cache.m_length = total;

    if (!logits)
        return;
    std::vector<float> last(std::size_t(hidden), 0.0f);
    // Only the chunk's last row predicts the next token, so a single row goes through the norm and
    // the head.
    rmsNorm(at(x, n - 1, hidden), m_finalNorm, c.rmsNormEps, last.data());
    const Projection head[] = {{&m_head, logits}};
    CpuKernels::project(last.data(), 1, head);
}

} // namespace pellox

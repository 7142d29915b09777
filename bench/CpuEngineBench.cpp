// Prefill and decode speed of the on-device CPU engine on a model of the real
// model's shape (Qwen3-4B: 36 layers, width 2560, 32 query and 8 key-value
// heads of 128, MLP 9728, vocabulary 151936, 4-bit in groups of 64, tied
// embedding) with random weights, written here as a safetensors file and
// loaded through the engine's own loader. Decode is set against the bound
// that memory bandwidth puts on it: each token reads every weight once, so it
// cannot run faster than bandwidth / bytes per token. Bandwidth is measured in
// the same run over all cores, in turn with the decoded tokens (a measure,
// then four tokens, and again), and decode draws its tokens as the on-device
// provider does (temperature 0.6, no top-p).
//
//     cmake --preset release -DPELLOX_BUILD_BENCH=ON
//     cmake --build --preset release -j 3 --target CpuEngineBench
//     build/release/bench/CpuEngineBench [--layers 36] [--prompt 128] [--decode 32] [--threads 1,4,8]
//                                        [--kernels portable|avx2|avx512]
//
// Decode runs once per thread count given (default: one per core), each
// after its own prefill of the same prompt, and is followed by the time of
// each part of a decode step. On a shared machine other work takes cores from
// the threads, so every figure goes with the load average, decode with the
// cores' time it got and its median and fastest token, and the kernels' own speed is
// measured in cache as the best of many calls, which load hardly moves.

#include "MLXKit/CpuModel.h"
#include "MLXKit/TokenSampler.h"
#include "MLXKit/WorkerPool.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace pellox;
using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

struct Shape {
    int layers = 36;
    int hidden = 2560;
    int heads = 32;
    int kvHeads = 8;
    int headDim = 128;
    int intermediate = 9728;
    int vocab = 151936;
    int group = 64;
};

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Fills `bytes` with a cheap random stream (xorshift).
void randomBytes(QByteArray &bytes, std::uint64_t &state)
{
    auto *words = reinterpret_cast<std::uint64_t *>(bytes.data());
    for (qsizetype i = 0; i < bytes.size() / 8; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        words[i] = state;
    }
}

QByteArray repeated16(std::uint16_t value, qint64 count)
{
    QByteArray bytes(count * 2, Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i)
        std::memcpy(bytes.data() + i * 2, &value, 2);
    return bytes;
}

std::uint16_t bf16(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return std::uint16_t(bits >> 16);
}

struct Tensor {
    QString name;
    QString type;
    QList<qint64> shape;
    // Random bytes, or a repeated 16-bit value.
    bool random = false;
    std::uint16_t fill = 0;

    qint64 bytes() const
    {
        qint64 n = type == u"U32" ? 4 : 2;
        for (const qint64 e : shape)
            n *= e;
        return n;
    }
};

void writeModel(const QString &folder, const Shape &s)
{
    std::vector<Tensor> tensors;
    // Weights w = scale·q + bias with q uniform in 0..15: spread ±0.02 around 0.
    const float scale = 0.02f / 7.5f;
    const auto linear = [&](const QString &name, int rows, int cols) {
        tensors.push_back({name + u".weight"_s, u"U32"_s, {rows, cols / 8}, true});
        tensors.push_back({name + u".scales"_s, u"BF16"_s, {rows, cols / s.group}, false, bf16(scale)});
        tensors.push_back({name + u".biases"_s, u"BF16"_s, {rows, cols / s.group}, false, bf16(-7.5f * scale)});
    };
    const auto norm = [&](const QString &name, int size) { tensors.push_back({name, u"BF16"_s, {size}, false, bf16(1.0f)}); };
    linear(u"model.embed_tokens"_s, s.vocab, s.hidden);
    norm(u"model.norm.weight"_s, s.hidden);
    for (int i = 0; i < s.layers; ++i) {
        const QString p = u"model.layers.%1."_s.arg(i);
        norm(p + u"input_layernorm.weight"_s, s.hidden);
        norm(p + u"post_attention_layernorm.weight"_s, s.hidden);
        norm(p + u"self_attn.q_norm.weight"_s, s.headDim);
        norm(p + u"self_attn.k_norm.weight"_s, s.headDim);
        linear(p + u"self_attn.q_proj"_s, s.heads * s.headDim, s.hidden);
        linear(p + u"self_attn.k_proj"_s, s.kvHeads * s.headDim, s.hidden);
        linear(p + u"self_attn.v_proj"_s, s.kvHeads * s.headDim, s.hidden);
        linear(p + u"self_attn.o_proj"_s, s.hidden, s.heads * s.headDim);
        linear(p + u"mlp.gate_proj"_s, s.intermediate, s.hidden);
        linear(p + u"mlp.up_proj"_s, s.intermediate, s.hidden);
        linear(p + u"mlp.down_proj"_s, s.hidden, s.intermediate);
    }

    QJsonObject header;
    qint64 offset = 0;
    for (const Tensor &t : tensors) {
        QJsonArray shape;
        for (const qint64 e : t.shape)
            shape.append(double(e));
        header.insert(t.name, QJsonObject{{u"dtype"_s, t.type}, {u"shape"_s, shape},
                                          {u"data_offsets"_s, QJsonArray{double(offset), double(offset + t.bytes())}}});
        offset += t.bytes();
    }
    QByteArray head = QJsonDocument(header).toJson(QJsonDocument::Compact);
    head.append(QByteArray((8 - head.size() % 8) % 8, ' '));

    QFile file(folder + u"/model.safetensors"_s);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(file.fileName()));
    const quint64 length = quint64(head.size());
    file.write(reinterpret_cast<const char *>(&length), 8);
    file.write(head);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    // Tensors go in the header's (sorted) order of offsets: write them in the order given.
    QByteArray chunk;
    for (const Tensor &t : tensors) {
        if (t.random) {
            for (qint64 left = t.bytes(); left > 0;) {
                chunk.resize(std::min<qint64>(left, 64 << 20));
                randomBytes(chunk, state);
                file.write(chunk);
                left -= chunk.size();
            }
        } else {
            file.write(repeated16(t.fill, t.bytes() / 2));
        }
    }
    file.close();

    const QJsonObject config{
        {u"model_type"_s, u"qwen3"_s},
        {u"hidden_size"_s, s.hidden},
        {u"num_hidden_layers"_s, s.layers},
        {u"num_attention_heads"_s, s.heads},
        {u"num_key_value_heads"_s, s.kvHeads},
        {u"head_dim"_s, s.headDim},
        {u"intermediate_size"_s, s.intermediate},
        {u"vocab_size"_s, s.vocab},
        {u"rms_norm_eps"_s, 1e-6},
        {u"rope_theta"_s, 5000000.0},
        {u"max_position_embeddings"_s, 262144},
        {u"tie_word_embeddings"_s, true},
        {u"eos_token_id"_s, 151645},
        {u"quantization"_s, QJsonObject{{u"group_size"_s, s.group}, {u"bits"_s, 4}}},
    };
    QFile configFile(folder + u"/config.json"_s);
    if (!configFile.open(QIODevice::WriteOnly))
        qFatal("cannot write config.json");
    configFile.write(QJsonDocument(config).toJson());
}

// Bytes per second of reading a buffer much larger than the caches, over the
// machine's cores: the best of `passes` passes.
double memoryBandwidth(int passes)
{
    // All cores, whatever the engine's pool is set to for the run.
    static WorkerPool pool(0 + int(std::thread::hardware_concurrency()));
    const std::size_t count = std::size_t(1) << 28; // 1 GiB of 32-bit words
    static const std::vector<std::uint32_t> buffer = [&] {
        std::vector<std::uint32_t> words(count);
        for (std::size_t i = 0; i < count; ++i)
            words[i] = std::uint32_t(i);
        return words;
    }();
    const int parts = pool.threadCount() * 8;
    std::vector<std::uint64_t> sums(std::size_t(parts), 0);
    double best = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const auto start = Clock::now();
        pool.run(parts, [&](int part) {
            const std::size_t begin = count / parts * std::size_t(part);
            const std::size_t end = begin + count / parts;
            // Four independent sums of 64-bit words, so that the loop waits
            // on memory and not on its own additions.
            const auto *words = reinterpret_cast<const std::uint64_t *>(buffer.data() + begin);
            const std::size_t wordCount = (end - begin) / 2;
            std::uint64_t sum[4] = {};
            for (std::size_t i = 0; i + 4 <= wordCount; i += 4) {
                sum[0] += words[i];
                sum[1] += words[i + 1];
                sum[2] += words[i + 2];
                sum[3] += words[i + 3];
            }
            sums[std::size_t(part)] = sum[0] + sum[1] + sum[2] + sum[3];
        });
        best = std::max(best, double(count * 4) / seconds(start));
    }
    return best;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The machine's load average over the last minute: other work on a shared
// machine takes cores from the engine's threads, so every figure goes with it.
QByteArray loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0) : QByteArray("?");
}

double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// The model's own matrices (where it keeps them), by kind, to time each
// kind of product of a decode step on its own.
struct Matrices {
    std::vector<CpuKernels::Linear> query, key, value, output, gate, up, down;
    CpuKernels::Linear head;

    explicit Matrices(const CpuModel &model)
    {
        const std::vector<const CpuKernels::Linear *> all = model.weightsInReadingOrder();
        for (std::size_t i = 0; i + 1 < all.size(); i += 7) {
            for (auto *kind : {&query, &key, &value, &output, &gate, &up, &down})
                kind->push_back(*all[i + std::size_t(kind - &query)]);
        }
        head = *all.back();
    }
};

// Where a decode step's time goes: each kind of product over every layer as
// the step meets them (so from memory, not cache), the output head, the
// WorkerPool's cost per job, and sampling over the vocabulary.
void decodePhases(const Matrices &m, const Shape &s, int rounds)
{
    std::vector<float> x(std::size_t(std::max(s.intermediate, s.heads * s.headDim)), 0.01f);
    std::vector<float> out(std::size_t(std::max(s.vocab, 2 * s.intermediate)), 0.0f);
    std::vector<float> out2(out.size()), out3(out.size());
    struct Phase {
        const char *name;
        std::function<void()> run;
    };
    using CpuKernels::Projection;
    std::vector<float> logits(std::size_t(s.vocab));
    std::mt19937 random(3);
    std::normal_distribution<float> normal(0.0f, 3.0f);
    for (float &l : logits)
        l = normal(random);
    TokenSampler nucleusSampler({.temperature = 0.7, .topP = 0.8, .seed = 1});
    TokenSampler fullSampler({.temperature = 0.6, .topP = 1.0, .seed = 1});
    // The products of the given kinds, fused, for every layer in turn.
    const auto everyLayer = [&](std::vector<const std::vector<CpuKernels::Linear> *> kinds) {
        return [&, kinds] {
            float *outs[] = {out.data(), out2.data(), out3.data()};
            for (int l = 0; l < s.layers; ++l) {
                std::vector<Projection> p;
                for (std::size_t k = 0; k < kinds.size(); ++k)
                    p.push_back({&(*kinds[k])[std::size_t(l)], outs[k]});
                CpuKernels::project(x.data(), 1, p);
            }
        };
    };
    const Phase phases[] = {
        {"q,k,v (fused)", everyLayer({&m.query, &m.key, &m.value})},
        {"o", everyLayer({&m.output})},
        {"gate,up (fused)", everyLayer({&m.gate, &m.up})},
        {"down", everyLayer({&m.down})},
        {"output head", [&] {
             const Projection p[] = {{&m.head, out.data()}};
             CpuKernels::project(x.data(), 1, p);
         }},
        {"pool: 5 empty jobs x layers", [&] {
             WorkerPool &pool = WorkerPool::shared();
             for (int i = 0; i < 5 * s.layers; ++i)
                 pool.run(pool.threadCount() * 4, [](int) {});
         }},
        {"sampling (T 0.7, top-p 0.8)", [&] { (void)nucleusSampler.sample(logits); }},
        {"sampling (T 0.6, all tokens)", [&] { (void)fullSampler.sample(logits); }},
    };
    for (const Phase &phase : phases) {
        phase.run(); // warm
        const auto start = Clock::now();
        const double cpuStart = cpuSeconds();
        for (int i = 0; i < rounds; ++i)
            phase.run();
        std::printf("  %-30s %8.2f ms wall %8.2f ms cpu per token\n", phase.name, seconds(start) * 1e3 / rounds,
                    (cpuSeconds() - cpuStart) * 1e3 / rounds);
    }
}

// The one-token quantised product's own speed on one core, with its matrix
// (one layer's q_proj) in cache: the best of many calls, since on a shared
// machine some calls run undisturbed. Decode can go no faster than this
// times the cores it gets, whatever the memory does.
double kernelRate(const CpuKernels::Linear &w)
{
    std::vector<float> x(std::size_t(w.cols), 0.01f), out(std::size_t(w.rows));
    const CpuKernels::Projection p[] = {{&w, out.data()}};
    double best = 1e9;
    for (int i = 0; i < 200; ++i) {
        const auto start = Clock::now();
        CpuKernels::project(x.data(), 1, p);
        best = std::min(best, seconds(start));
    }
    const double bytes = double(w.rows) * (w.cols / 2 + 4 * (w.cols / w.groupSize));
    return bytes / best;
}

int argument(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    Shape shape;
    shape.layers = argument(args, u"--layers"_s, shape.layers);
    const int promptTokens = argument(args, u"--prompt"_s, 128);
    const int decodeTokens = argument(args, u"--decode"_s, 32);
    QList<int> threadCounts;
    if (const qsizetype at = args.indexOf(u"--threads"_s); at >= 0 && at + 1 < args.size()) {
        for (const QString &count : args[at + 1].split(u','))
            threadCounts.append(count.toInt());
    } else {
        threadCounts.append(WorkerPool::shared().threadCount());
    }

    // The kernels to run (default: the widest the processor has), to compare sets on one machine.
    if (const qsizetype at = args.indexOf(u"--kernels"_s); at >= 0 && at + 1 < args.size()) {
        const QString name = args[at + 1];
        CpuKernels::setKernelSet(name == u"portable"_s ? CpuKernels::KernelSet::portable
                                 : name == u"avx2"_s   ? CpuKernels::KernelSet::avx2
                                                       : CpuKernels::KernelSet::avx512);
    }
    const char *kernels = CpuKernels::kernelSet() == CpuKernels::KernelSet::avx512 ? "avx512"
                          : CpuKernels::kernelSet() == CpuKernels::KernelSet::avx2 ? "avx2"
                                                                                   : "portable";

    QStringList counts;
    for (const int count : threadCounts)
        counts.append(QString::number(count));
    std::printf("command: %s --layers %d --prompt %d --decode %d --threads %s --kernels %s\n", argv[0], shape.layers,
                promptTokens, decodeTokens, qPrintable(counts.join(u',')), kernels);
    std::printf("cores: %d, load average %s\n", int(std::thread::hardware_concurrency()), loadAverage().constData());
    std::fflush(stdout);

    QTemporaryDir folder;
    auto start = Clock::now();
    writeModel(folder.path(), shape);
    std::printf("wrote a %d-layer model in %.1f s\n", shape.layers, seconds(start));

    start = Clock::now();
    const auto model = CpuModel::load(folder.path());
    std::printf("loaded it in %.2f s\n", seconds(start));
    const double bytesPerToken = double(model->weightBytesPerToken());
    std::printf("weights read per token: %.2f GB\n", bytesPerToken / 1e9);

    // One token first pages the weights in, so that neither timing pays for the disk.
    {
        CpuModel::Cache warm = model->makeCache();
        const int token = 1;
        model->forward({&token, 1}, warm);
    }

    const Matrices matrices(*model);
    std::mt19937 random(7);
    std::vector<int> prompt(std::size_t(promptTokens), 0);
    for (int &t : prompt)
        t = int(random() % std::uint32_t(shape.vocab));
    for (const int threads : threadCounts) {
        WorkerPool::resizeShared(threads);
        std::printf("-- %d threads (load average %s)\n", WorkerPool::shared().threadCount(), loadAverage().constData());
        if (threads == 1) {
            // Each kernel set the processor has, the one chosen last.
            const CpuKernels::KernelSet chosen = CpuKernels::kernelSet();
            for (const auto &[set, name] : {std::pair{CpuKernels::KernelSet::portable, "portable"},
                                            std::pair{CpuKernels::KernelSet::avx2, "avx2"},
                                            std::pair{CpuKernels::KernelSet::avx512, "avx512"}}) {
                CpuKernels::setKernelSet(set);
                if (CpuKernels::kernelSet() == set)
                    std::printf("one-token q4 product in cache, one core, %s: %.1f GB/s of weights\n", name,
                                kernelRate(matrices.query.front()) / 1e9);
            }
            CpuKernels::setKernelSet(chosen);
        }
        CpuModel::Cache cache = model->makeCache();
        start = Clock::now();
        std::vector<float> logits = model->forward(prompt, cache, 512);
        const double prefill = seconds(start);
        std::printf("prefill: %d tokens in %.2f s = %.1f tokens/s\n", promptTokens, prefill, promptTokens / prefill);

        // Decode in rounds, each the memory's bandwidth and then a few tokens,
        // so that the bound and the decode it bounds meet the same conditions:
        // on a shared machine both drift with what the other tenants do.
        // Tokens are drawn as the on-device provider draws them.
        TokenSampler sampler({.temperature = 0.6, .topP = 1.0, .seed = 1});
        const int perRound = 4;
        std::vector<double> tokenTimes, bandwidths;
        double cpu = 0;
        while (int(tokenTimes.size()) < decodeTokens) {
            bandwidths.push_back(memoryBandwidth(3));
            const double cpuStart = cpuSeconds();
            for (int i = 0; i < perRound && int(tokenTimes.size()) < decodeTokens; ++i) {
                const auto tokenStart = Clock::now();
                const int token = sampler.sample(logits);
                logits = model->forward({&token, 1}, cache);
                tokenTimes.push_back(seconds(tokenStart));
            }
            cpu += cpuSeconds() - cpuStart;
        }
        double decode = 0;
        for (const double t : tokenTimes)
            decode += t;
        const double rate = double(tokenTimes.size()) / decode;
        const double bandwidth = median(bandwidths);
        const double bound = bandwidth / bytesPerToken;
        std::printf("memory bandwidth (read, all cores), median of %zu rounds: %.1f GB/s (%.1f to %.1f), load average %s\n",
                    bandwidths.size(), bandwidth / 1e9, *std::min_element(bandwidths.begin(), bandwidths.end()) / 1e9,
                    *std::max_element(bandwidths.begin(), bandwidths.end()) / 1e9, loadAverage().constData());
        std::printf("decode: %zu tokens in %.2f s = %.2f tokens/s (%.1f GB/s of weights)\n", tokenTimes.size(), decode,
                    rate, rate * bytesPerToken / 1e9);
        // On a shared machine the threads get only part of the cores: say how much.
        std::printf("decode used %.1f cores' time on average of the %d threads it ran\n", cpu / decode, threads);
        std::printf("bandwidth bound: %.2f tokens/s; decode reaches %.0f%% of it\n", bound, 100.0 * rate / bound);
        const double typical = median(tokenTimes);
        const double fastest = *std::min_element(tokenTimes.begin(), tokenTimes.end());
        std::printf("median token: %.1f ms = %.2f tokens/s, %.0f%% of the bound\n", typical * 1e3, 1 / typical,
                    100.0 / typical / bound);
        // The least disturbed token: what decode does while others leave it the cores.
        std::printf("fastest token: %.1f ms = %.2f tokens/s, %.0f%% of the bound\n", fastest * 1e3, 1 / fastest,
                    100.0 / fastest / bound);
        std::printf("a decode step's parts, %d threads:\n", threads);
        decodePhases(matrices, shape, 3);
        std::fflush(stdout);
    }
    return 0;
}

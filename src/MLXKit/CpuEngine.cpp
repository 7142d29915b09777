/*
 * Loads a model folder and runs replies as coroutines that alternate between threads. Each forward
 * pass goes to a driver thread through offThread, while sampling, detokenizing and yielding happen
 * between passes in runGeneration. Replies share the constant model, tokenizer and stop tokens,
 * but each has its own Generation state, touched by one step at a time because every pass is
 * awaited before the next begins.
 */
#include "MLXKit/CpuEngine.h"

#include "MLXKit/CpuModel.h"
#include "MLXKit/StreamingDetokenizer.h"
#include "MLXKit/TokenSampler.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <climits>
#include <exception>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// The threads that drive generations (the matrix work itself goes to the
// WorkerPool): the owning thread's event loop stays free meanwhile.
QThreadPool &drivers()
{
    // Created on first use and never deleted, so no destructor waits for its threads at exit. With
    // two threads, a third reply's step queues until one is free.
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(2);
        return created;
    }();
    return *pool;
}

// Runs `work` on a driver thread; its failure is rethrown here.
QCoro::Task<> offThread(std::function<void()> work)
{
    // The failure travels as a plain value in the future, so its exact type survives the change of
    // thread.
    const QFuture<std::exception_ptr> future = QtConcurrent::run(&drivers(), [work = std::move(work)] {
        try {
            work();
            return std::exception_ptr();
        } catch (...) {
            return std::current_exception();
        }
    });
    const std::exception_ptr error = co_await future;
    if (error)
        std::rethrow_exception(error);
}

// Collects a union: a token ends the reply if any of the three sources names it. A missing
// generation file or a tokenizer without such a token adds nothing.
QSet<int> endOfSequenceIds(const QString &directory, const CpuModel &model, const RuntimeTokenizer &tokenizer)
{
    QSet<int> ids(model.config().eosTokenIds.begin(), model.config().eosTokenIds.end());
    QFile generation(QDir(directory).filePath(u"generation_config.json"_s));
    if (generation.open(QIODevice::ReadOnly)) {
        // Read leniently: the file only adds stop tokens.
        const QJsonValue eos = QJsonDocument::fromJson(generation.readAll()).object().value(u"eos_token_id"_s);
        // The member may be one number or a list; toArray gives an empty array for a number, so
        // only one of the two forms takes effect.
        if (eos.isDouble())
            ids.insert(eos.toInt());
        for (const QJsonValue &id : eos.toArray())
            if (id.isDouble())
                ids.insert(id.toInt());
    }
    if (const auto token = tokenizer.eosToken())
        if (const auto id = tokenizer.convertTokenToId(*token))
            ids.insert(*id);
    return ids;
}

// What one reply carries from step to step, across driver threads (one step at a time).
struct Generation {
    // Held through a shared pointer that each step's lambda copies, so it outlives any pass still
    // running.
    std::shared_ptr<const CpuModel> model;
    CpuModel::Cache cache;
    TokenSampler sampler;
    StreamingDetokenizer detokenizer;
    // Scores left by the latest pass, from which the next token is sampled.
    std::vector<float> logits{};
};

// Takes everything by value because the coroutine goes on after its caller has returned. Every
// failure inside ends the stream, since nobody awaits the task.
QCoro::Task<> runGeneration(std::shared_ptr<const CpuModel> model, std::shared_ptr<const RuntimeTokenizer> tokenizer,
                       QSet<int> stops, QList<int> prompt, GenerateParameters parameters,
                       EventStream<QString>::Continuation out)
{
    try {
        const auto state = std::make_shared<Generation>(Generation{
            .model = model,
            .cache = model->makeCache(),
            .sampler = TokenSampler({.temperature = parameters.temperature, .topP = parameters.topP}),
            .detokenizer = StreamingDetokenizer(tokenizer),
        });
        const std::vector<int> ids(prompt.begin(), prompt.end());
        const int stepSize = parameters.prefillStepSize;
        // Each awaited step is built in a statement of its own: g++ 12 destroys
        // a lambda made inside a co_await expression twice.
        std::function<void()> prefill = [state, ids, stepSize] { state->logits = state->model->forward(ids, state->cache, stepSize); };
        co_await offThread(std::move(prefill));

        // No cap given: the model's positions are the only limit.
        const int cap = parameters.maxTokens > 0 ? parameters.maxTokens : INT_MAX;
        // The prompt's pass already yields the scores for the first token, so a cap of 3 means
        // three samples but only two decode passes.
        for (int produced = 0; produced < cap; ++produced) {
            // Looked at once per token; a pass already under way runs to its end first.
            if (out.isCancelled())
                co_return;
            const int token = state->sampler.sample(state->logits);
            // Tested before the detokenizer sees the token, so the stop token never appears in the
            // text.
            if (stops.contains(token))
                break;
            if (const QString piece = state->detokenizer.add(token); !piece.isEmpty())
                out.yield(piece);
            // Leaves before a pass whose scores would go unused, or for which the model has no
            // position left.
            if (produced + 1 == cap || state->cache.length() >= model->config().maxPositionEmbeddings)
                break;
            // The span points at the lambda's own copy of the token, which lives as long as the
            // work does.
            std::function<void()> decode = [state, token] { state->logits = state->model->forward({&token, 1}, state->cache); };
            co_await offThread(std::move(decode));
        }
        // Text the detokenizer still holds back comes out here, after any of the three breaks; a
        // cancelled reply skips it.
        if (const QString rest = state->detokenizer.finish(); !rest.isEmpty())
            out.yield(rest);
        out.finish();
    } catch (...) {
        out.fail(std::current_exception());
    }
}

class CpuModelContainer : public ModelContainer {
public:
    CpuModelContainer(std::shared_ptr<const CpuModel> model, std::shared_ptr<const RuntimeTokenizer> tokenizer, QSet<int> stops)
        : m_model(std::move(model)), m_tokenizer(std::move(tokenizer)), m_stops(std::move(stops))
    {
    }

    std::shared_ptr<const RuntimeTokenizer> tokenizer() const override { return m_tokenizer; }
    std::optional<int> contextWindow() const override { return m_model->config().maxPositionEmbeddings; }

    EventStream<QString> generate(QList<int> promptIds, GenerateParameters parameters) const override
    {
        auto [stream, out] = EventStream<QString>::create();
        // The returned task is dropped: a QCoro task starts at once and runs on without its
        // handle, reporting through `out`.
        runGeneration(m_model, m_tokenizer, m_stops, std::move(promptIds), parameters, out);
        return std::move(stream);
    }

private:
    std::shared_ptr<const CpuModel> m_model;
    std::shared_ptr<const RuntimeTokenizer> m_tokenizer;
    QSet<int> m_stops;
};

// Result of the loading thread: either the model or the error is set.
struct Loaded {
    std::shared_ptr<const CpuModel> model{};
    std::exception_ptr error{};
};

} // namespace

QCoro::Task<std::shared_ptr<ModelContainer>> CpuEngine::load(QString directory,
                                                             std::shared_ptr<const TokenizerLoader> tokenizers) const
{
    // Mapping the weights and checking every tensor touches the disk: off this thread.
    const QFuture<Loaded> future = QtConcurrent::run([directory] {
        // Runs in the global thread pool, so a long load takes no driver thread from running
        // replies.
        try {
            return Loaded{.model = CpuModel::load(directory)};
        } catch (...) {
            return Loaded{.error = std::current_exception()};
        }
    });
    const Loaded loaded = co_await future;
    if (loaded.error)
        std::rethrow_exception(loaded.error);
    // Starts only once the model has loaded, so a bad model folder is reported before any
    // tokenizer failure.
    const std::shared_ptr<const RuntimeTokenizer> tokenizer = co_await tokenizers->load(directory);
    QSet<int> stops = endOfSequenceIds(directory, *loaded.model, *tokenizer);
    co_return std::make_shared<CpuModelContainer>(loaded.model, tokenizer, std::move(stops));
}

} // namespace pellox

#pragma once

#include "MLXKit/ModelContainer.h"
#include "Support/Error.h"
#include "support/TempWorkspace.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <chrono>
#include <memory>

namespace pellox::test {

// A stand-in engine for the on-device runtime until the real one is plugged
// in: it loads a model folder's real tokenizer (through the loader the runtime
// gives it), needs config.json like a real engine, and "generates" a scripted
// reply in pieces. It records what it was asked and how many containers
// (copies of the weights) are alive at once.
class FakeEngine : public ModelFactory {
public:
    struct Record {
        int loads = 0;
        QStringList loadedDirectories;
        QList<QList<int>> prompts;
        QList<GenerateParameters> parameters;
        int liveContainers = 0;
        int mostLiveContainers = 0;
        // How the last reply ended: "finished", or "dropped" when its reader left first.
        QString lastReplyEnd;
    };
    struct Script {
        QStringList replyPieces;
        std::chrono::milliseconds loadDelay{0};
        std::optional<int> contextWindow{};
        // Pieces come this far apart.
        std::chrono::milliseconds pieceDelay{0};
    };

    std::shared_ptr<Record> record = std::make_shared<Record>();
    std::shared_ptr<Script> script = std::make_shared<Script>();

    QCoro::Task<std::shared_ptr<ModelContainer>> load(QString directory,
                                                      std::shared_ptr<const TokenizerLoader> tokenizers) const override
    {
        return loadInto(record, script, std::move(directory), std::move(tokenizers));
    }

private:
    class Container : public ModelContainer {
    public:
        Container(std::shared_ptr<Record> record, std::shared_ptr<Script> script,
                  std::shared_ptr<const RuntimeTokenizer> tokenizer)
            : m_record(std::move(record)), m_script(std::move(script)), m_tokenizer(std::move(tokenizer))
        {
            m_record->mostLiveContainers = std::max(m_record->mostLiveContainers, ++m_record->liveContainers);
        }
        ~Container() override { --m_record->liveContainers; }

        std::shared_ptr<const RuntimeTokenizer> tokenizer() const override { return m_tokenizer; }
        std::optional<int> contextWindow() const override { return m_script->contextWindow; }
        EventStream<QString> generate(QList<int> promptIds, GenerateParameters parameters) const override
        {
            m_record->prompts.append(promptIds);
            m_record->parameters.append(parameters);
            auto [stream, out] = EventStream<QString>::create();
            m_record->lastReplyEnd.clear();
            play(m_script->replyPieces, m_script->pieceDelay, out, m_record);
            return std::move(stream);
        }

    private:
        static QCoro::Task<> play(QStringList pieces, std::chrono::milliseconds delay,
                                  EventStream<QString>::Continuation out, std::shared_ptr<Record> record)
        {
            for (const QString &piece : pieces) {
                if (delay.count() > 0)
                    co_await QCoro::sleepFor(delay);
                if (out.isCancelled()) {
                    record->lastReplyEnd = QStringLiteral("dropped");
                    co_return;
                }
                out.yield(piece);
            }
            record->lastReplyEnd = QStringLiteral("finished");
            out.finish();
        }

        std::shared_ptr<Record> m_record;
        std::shared_ptr<Script> m_script;
        std::shared_ptr<const RuntimeTokenizer> m_tokenizer;
    };

    static QCoro::Task<std::shared_ptr<ModelContainer>> loadInto(std::shared_ptr<Record> record,
                                                                 std::shared_ptr<Script> script, QString directory,
                                                                 std::shared_ptr<const TokenizerLoader> tokenizers)
    {
        ++record->loads;
        record->loadedDirectories.append(directory);
        if (script->loadDelay.count() > 0)
            co_await QCoro::sleepFor(script->loadDelay);
        if (!QFileInfo(QDir(directory).filePath(QStringLiteral("config.json"))).isFile())
            throw Error(QStringLiteral("no model at %1: config.json is missing").arg(directory));
        auto tokenizer = co_await tokenizers->load(directory);
        co_return std::make_shared<Container>(record, script, std::move(tokenizer));
    }
};

// A model folder in `workspace` at `relative`: config.json and the small test
// tokenizer of tests/data/MLXKit (no weights: the fake engine needs none).
inline QString writeModelFolder(const TempWorkspace &workspace, const QString &relative)
{
    for (const char *name : {"tokenizer.json", "tokenizer_config.json"}) {
        QFile file(testData(QStringLiteral("MLXKit/") + QLatin1String(name)));
        if (!file.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("missing test data ") + QLatin1String(name));
        workspace.write(relative + QLatin1Char('/') + QLatin1String(name), file.readAll());
    }
    workspace.write(relative + QStringLiteral("/config.json"), R"({"model_type": "qwen3", "max_position_embeddings": 262144})");
    return workspace.path(relative);
}

} // namespace pellox::test

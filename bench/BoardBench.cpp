// Board file speed: encoding and decoding a 2,000-card board (to and from the
// pretty-printed bytes the store writes), label counts across 20 boards of
// 1,000 cards that all link one folder (one project), saving a 300 KB board
// through the store, and a card operation whose card lies on the last of 200
// boards in a real folder. Inputs are generated here.
//
// Reproduce:
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 --target BoardBench
//   ./build/release/bench/BoardBench

#include "BoardKit/BoardLabels.h"
#include "BoardKit/BoardStore.h"
#include "BoardKit/BoardStoreHandler.h"
#include "Support/Ids.h"
#include "BoardKit/PersistedBoard.h"
#include "Support/JsonFile.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

const QDateTime kStart = QDateTime::fromString(u"2026-12-01T08:00:00Z"_s, Qt::ISODate);

// A board with realistic cards: labels, a couple of comments and events each,
// queue entries, a plan on some, attachments on a few.
PersistedBoard makeBoard(int cards, const QString &folder, int seed)
{
    PersistedBoard board{
        .id = QUuid::createUuid(),
        .title = u"Board %1"_s.arg(seed),
        .createdAt = kStart,
        .updatedAt = kStart,
        .linkedDirectories = {folder},
    };
    for (int c = 0; c < 5; ++c)
        board.addColumn(u"Column %1"_s.arg(c));
    for (int i = 0; i < cards; ++i) {
        const int n = i + seed * 7919;
        Card card{
            .id = QUuid::createUuid(),
            .title = u"Card %1: tidy the %2 module"_s.arg(i).arg(n % 97),
            .description = u"Work item %1. Read the notes, update the call sites and add a test.\n"_s.arg(n).repeated(2),
            .columnID = board.columns.at(i % 5).id,
            .order = i / 5,
            .targetDirectory = folder,
        };
        card.labels = QStringList{u"area-%1"_s.arg(n % 40), u"Prio-%1"_s.arg(n % 4), u"team-%1"_s.arg(n % 11)};
        card.queue = {QueuedInstruction{.executor = QueuedInstruction::Executor::codex, .text = u"run the tests"_s}};
        for (int k = 0; k < 2; ++k) {
            card.comments.append(Comment::make(QUuid::createUuid(), Comment::Author::user,
                                               u"@pellox please look at part %1"_s.arg(k), kStart.addSecs(n + k)));
            card.events.append(CardEvent::make(QUuid::createUuid(), kStart.addSecs(n + k), CardEvent::Actor::user,
                                               CardEvent::Kind::moved, u"Moved to Column %1"_s.arg(k)));
        }
        if (i % 3 == 0)
            card.plan = QList<TodoItem>{{.content = u"Find the call sites"_s}, {.content = u"Add a test"_s}};
        if (i % 10 == 0) {
            card.attachments = QList<CardAttachment>{{.id = QUuid::createUuid(), .name = u"log.txt"_s,
                                                      .fileName = u"ABCD1234-log.txt"_s, .bytes = 4096, .createdAt = kStart}};
        }
        card.updatedAt = kStart.addSecs(n);
        card.costUSD = 0.0123 * (n % 5);
        card.complexity = u"moderate"_s;
        board.cards.append(card);
    }
    return board;
}

void BM_EncodeBoard2000(benchmark::State &state)
{
    const PersistedBoard board = makeBoard(2000, u"/work/app"_s, 1);
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray encoded = JsonFile::encode(QJsonDocument(board.toJson()));
        bytes = encoded.size();
        benchmark::DoNotOptimize(encoded.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["fileBytes"] = double(bytes);
}

// The records' share of the encoding: building the JSON objects, without Qt's text writer.
void BM_BuildJsonBoard2000(benchmark::State &state)
{
    const PersistedBoard board = makeBoard(2000, u"/work/app"_s, 1);
    for (auto _ : state) {
        const QJsonObject json = board.toJson();
        benchmark::DoNotOptimize(json.size());
    }
}

void BM_DecodeBoard2000(benchmark::State &state)
{
    const QByteArray encoded = JsonFile::encode(QJsonDocument(makeBoard(2000, u"/work/app"_s, 1).toJson()));
    for (auto _ : state) {
        const PersistedBoard board = PersistedBoard::fromJson(QJsonDocument::fromJson(encoded).object());
        benchmark::DoNotOptimize(board.cards.size());
    }
    state.SetBytesProcessed(state.iterations() * encoded.size());
}

// The census is what runs when the card changes; rank runs on each keystroke.
void BM_LabelCensus20x1000(benchmark::State &state)
{
    QList<PersistedBoard> boards;
    for (int b = 0; b < 20; ++b)
        boards.append(makeBoard(1000, u"/work/app"_s, b));
    const QUuid cardID = boards.at(7).cards.at(123).id;
    for (auto _ : state) {
        const auto census = BoardLabels::census(boards, cardID);
        benchmark::DoNotOptimize(census->counts.size());
    }
}

void BM_LabelRank20x1000(benchmark::State &state)
{
    QList<PersistedBoard> boards;
    for (int b = 0; b < 20; ++b)
        boards.append(makeBoard(1000, u"/work/app"_s, b));
    const LabelCensus census = *BoardLabels::census(boards, boards.at(7).cards.at(123).id);
    for (auto _ : state) {
        const QStringList ranked = BoardLabels::rank(census, u"a"_s, 10);
        benchmark::DoNotOptimize(ranked.size());
    }
}

// A board whose file is about 300 KB: whole save, board file and summary, atomically.
void BM_SaveBoard300KB(benchmark::State &state)
{
    QTemporaryDir folder;
    BoardStore store({.directory = folder.path()});
    int cards = 100;
    PersistedBoard board = makeBoard(cards, u"/work/app"_s, 1);
    while (JsonFile::encode(QJsonDocument(board.toJson())).size() < 300 * 1000)
        board = makeBoard(cards += 20, u"/work/app"_s, 1);
    const qsizetype bytes = JsonFile::encode(QJsonDocument(board.toJson())).size();
    for (auto _ : state)
        store.save(board);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["fileBytes"] = double(bytes);
    state.counters["cards"] = cards;
}

// 200 boards of 40 cards; the card sits on the board listed last. Arg 0 reads
// the card (card_get), arg 1 comments on it (card_comment: find, change, save).
void BM_CardOpOnLastOf200Boards(benchmark::State &state)
{
    QTemporaryDir folder;
    auto store = std::make_shared<BoardStore>(BoardStore::Options{.directory = folder.path()});
    QUuid cardID;
    for (int b = 0; b < 200; ++b) {
        PersistedBoard board = makeBoard(40, u"/work/app"_s, b);
        board.order = b;
        store->save(board);
        cardID = board.cards.at(17).id;
    }
    const auto handler = BoardStoreHandler::make(store);
    const BoardOp op = state.range(0) == 0 ? BoardOp{BoardOp::CardGet{.cardID = cardID}}
                                           : BoardOp{BoardOp::CardComment{.cardID = cardID, .body = u"Progress note."_s}};
    for (auto _ : state) {
        const BoardToolResult result = handler->perform(op);
        if (result.isError)
            state.SkipWithError("card not found");
        benchmark::DoNotOptimize(result.text.size());
    }
}

} // namespace

BENCHMARK(BM_EncodeBoard2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildJsonBoard2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBoard2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelCensus20x1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelRank20x1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveBoard300KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardOpOnLastOf200Boards)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    std::printf("reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON && "
                "cmake --build --preset release -j 3 --target BoardBench && ./build/release/bench/BoardBench\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

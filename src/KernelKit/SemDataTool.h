#pragma once

#include "KernelKit/KernelSemDataBridge.h"
#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

// `sem_data`: judgement over many rows on a cheap helper model. The rows come
// from a workspace data file or a kernel DataFrame (through `bridge`), go to
// the helper in batches of `batchRows`, at most `maxConcurrentBatches` at a
// time, through the session's `ops`; the result is stored as a DataFrame in
// the kernel, and the model reads its shape and first rows.
class SemDataTool : public DeclaredTool {
public:
    // The session's closures over the helper model (SemanticBatch's judge,
    // transform and reduce with the helper's provider and model), and the
    // helper's model id for the report.
    struct Ops {
        std::function<QCoro::Task<QList<bool>>(QStringList rows, QString instruction)> judge;
        std::function<QCoro::Task<QStringList>(QStringList rows, QString instruction)> transform;
        std::function<QCoro::Task<QString>(QStringList chunks, QString instruction)> reduce;
        QString modelLabel;
    };

    static constexpr int defaultBatchRows = 16;
    static constexpr int defaultMaxConcurrentBatches = 4;
    // The default and the cap of `limit`.
    static constexpr int maxRows = 2000;
    // One row's share of a prompt; a longer row is cut.
    static constexpr qsizetype maxRowChars = 2000;
    // The items of one combining request of `agg`, by count and by characters.
    static constexpr int maxReduceItems = 64;
    static constexpr qsizetype maxReduceChars = 40000;

    struct Args {
        QString op;
        QString input;
        QString instruction;
        std::optional<QString> output;
        std::optional<QStringList> columns;
        std::optional<qint64> limit;
        static Args decode(const ArgReader &in);
    };

    SemDataTool(std::shared_ptr<KernelSemDataBridge> bridge, Ops ops, int batchRows = defaultBatchRows,
                int maxConcurrentBatches = defaultMaxConcurrentBatches);

    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

    // The result's default name: the input's name (a file's base name) made
    // into a Python identifier, then "_" and the op.
    static QString defaultOutputName(const QString &input, const QString &op);

    const std::shared_ptr<KernelSemDataBridge> bridge;
    const Ops ops;
    const int batchRows;
    const int maxConcurrentBatches;
};

} // namespace pellox

/*
 * Applies an instruction to the rows of a table, batch by batch through the supplied operations,
 * and stores the outcome as a DataFrame. execute() checks the arguments and settles path and
 * output name; operate() then reads through the bridge, runs the batches and writes back under the
 * token the read gave. Workers share one BatchRun without a lock, which relies on their being
 * resumed on one thread. Verdicts and values are matched to rows by position alone, so order must
 * be kept throughout. A failure after the read discards the source first, and execute() makes it
 * an error result unless it is a cancellation.
 */
#include "KernelKit/SemDataTool.h"

#include "KernelKit/PythonKernel.h"
#include "NotebookKit/MimeBundle.h"
#include "Support/Error.h"
#include "ToolKit/ModelTextBudget.h"
#include "ToolKit/ToolContainmentError.h"
#include "ToolKit/ToolDeclarations.h"

#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// What the model reads of the stored frame's first rows.
constexpr qsizetype maxHeadBytes = 6000;
// Limits what the summary quotes of an agg answer; storeAnswer still gets the whole text.
constexpr qsizetype maxAnswerBytes = 12000;

// operate() treats whatever is neither filter nor agg as a per-row transform, so a name added here
// without a branch there would run the way extract does.
const QStringList knownOps{u"filter"_s, u"map"_s, u"extract"_s, u"agg"_s};

bool isPythonKeyword(const QString &name)
{
    static const QStringList keywords{
        u"False"_s, u"None"_s,   u"True"_s,  u"and"_s,    u"as"_s,     u"assert"_s,   u"async"_s,  u"await"_s,
        u"break"_s, u"class"_s,  u"continue"_s, u"def"_s, u"del"_s,    u"elif"_s,     u"else"_s,   u"except"_s,
        u"finally"_s, u"for"_s,  u"from"_s,  u"global"_s, u"if"_s,     u"import"_s,   u"in"_s,     u"is"_s,
        u"lambda"_s, u"nonlocal"_s, u"not"_s, u"or"_s,    u"pass"_s,   u"raise"_s,    u"return"_s, u"try"_s,
        u"while"_s, u"with"_s,   u"yield"_s};
    return keywords.contains(name);
}

// For mistakes the model can correct: they come back as a result flagged as an error, not as an
// exception.
ToolResult failure(QString message)
{
    return ToolResult::text(std::move(message), {.isError = true});
}

// A name that is not yet a column of the source.
QString freshColumn(const QString &wanted, const QStringList &columns)
{
    QString name = wanted;
    // With `result` and `result_2` taken, this settles on `result_3`.
    for (int n = 2; columns.contains(name); ++n)
        name = wanted + u"_"_s + QString::number(n);
    return name;
}

// Seven rows at size 3 give batches of 3, 3 and 1; no rows give no batches. A size of 0 would
// never advance the loop, which is why the constructor raises batchRows to at least 1.
QList<QStringList> inBatches(const QStringList &rows, int size)
{
    QList<QStringList> batches;
    for (qsizetype from = 0; from < rows.size(); from += size)
        batches.append(rows.mid(from, size));
    return batches;
}

// Items for one combining request each, by count and characters; never one
// item alone while there are more, so every round leaves fewer items.
QList<QStringList> reduceGroups(const QStringList &items)
{
    QList<QStringList> groups;
    QStringList current;
    qsizetype chars = 0;
    for (const QString &item : items) {
        // The character limit counts only from the second item on, so a group may exceed it. Five
        // items each longer than maxReduceChars are grouped as two and two, and the last one then
        // joins the second group: five items become two.
        const bool full = current.size() >= SemDataTool::maxReduceItems
            || (current.size() >= 2 && chars + item.size() > SemDataTool::maxReduceChars);
        if (full) {
            groups.append(current);
            current.clear();
            chars = 0;
        }
        current.append(item);
        chars += item.size();
    }
    if (!current.isEmpty()) {
        // A last lone item joins the group before it.
        if (current.size() == 1 && !groups.isEmpty())
            groups.last().append(current);
        else
            groups.append(current);
    }
    return groups;
}

// The batches' results in batch order. `concurrency` workers take the next
// batch as each finishes; the first failure stops them from taking more and
// is thrown once every worker has ended, with the batch it happened in.
template<typename R>
struct BatchRun {
    QList<QStringList> batches;
    // Sized to one slot per batch before any worker starts, so batches may finish in any order.
    QList<R> results;
    qsizetype next = 0;
    // The first failure in time, not the lowest batch; failedBatch is set together with it and
    // counts from 0.
    std::exception_ptr error;
    qsizetype failedBatch = -1;
};

// Names the batch counting from 1, and only when there are several: index 1 of 3 reads "(batch 2
// of 3)".
class BatchFailure : public Error {
public:
    BatchFailure(const QString &description, qsizetype batch, qsizetype batches)
        : Error(batches > 1 ? description + u" (batch "_s + QString::number(batch + 1) + u" of "_s
                                  + QString::number(batches) + u")"_s
                            : description)
    {
    }
};

// Parameters are taken by value because the coroutine's frame must own them across suspensions; a
// reference could outlive what it points to.
template<typename R>
QCoro::Task<> batchWorker(std::shared_ptr<BatchRun<R>> run, std::function<QCoro::Task<R>(QStringList, QString)> step,
                          QString instruction, CancelToken cancel)
{
    for (;;) {
        // Looked at before each take: a failure or a cancel keeps further batches from starting,
        // while a step already awaited runs to its end.
        if (run->error || cancel.isCancelled() || run->next >= run->batches.size())
            co_return;
        // No co_await stands between the check and this increment, so two workers cannot take the
        // same batch.
        const qsizetype index = run->next++;
        bool failed = false;
        try {
            auto answering = step(run->batches.at(index), instruction);
            run->results[index] = co_await std::move(answering);
        } catch (...) {
            failed = true;
            // Other batches in flight may fail too; their errors are dropped in favour of the
            // first.
            if (!run->error) {
                run->error = std::current_exception();
                run->failedBatch = index;
            }
        }
        if (failed)
            co_return;
    }
}

template<typename R>
QCoro::Task<QList<R>> runBatches(QList<QStringList> batches, std::function<QCoro::Task<R>(QStringList, QString)> step,
                                 QString instruction, int concurrency, CancelToken cancel)
{
    auto run = std::make_shared<BatchRun<R>>();
    run->batches = std::move(batches);
    run->results.resize(run->batches.size());
    std::vector<QCoro::Task<>> workers;
    // Concurrency 4 over 3 batches starts 3 workers; without batches none start and the result is
    // an empty list.
    const qsizetype count = qMin<qsizetype>(qMax(1, concurrency), run->batches.size());
    // QCoro tasks run eagerly up to their first suspension, so all workers are under way before
    // the first is awaited below.
    for (qsizetype i = 0; i < count; ++i)
        workers.push_back(batchWorker<R>(run, step, instruction, cancel));
    // Workers catch what their steps throw, so a failed batch does not end this loop while others
    // are still running.
    for (QCoro::Task<> &worker : workers)
        co_await std::move(worker);
    // Must come before the results are returned: workers stop quietly on a cancel, leaving slots
    // unfilled. Being ahead of the error check, it also lets a cancellation win over a step's
    // failure.
    cancel.throwIfCancelled();
    // Only the description survives: callers see a BatchFailure, not the type the step threw.
    if (run->error)
        throw BatchFailure(describeError(run->error), run->failedBatch, run->batches.size());
    co_return run->results;
}

// Counts UTF-16 units, and the ellipsis comes on top, so a cut row has maxRowChars + 1 of them.
QString capped(const QString &row)
{
    return row.size() <= SemDataTool::maxRowChars ? row : row.left(SemDataTool::maxRowChars) + u"…"_s;
}

QString plural(qint64 n, const QString &word)
{
    return QString::number(n) + u" "_s + word + (n == 1 ? QString() : u"s"_s);
}

// The stored frame as the model and the notebook see it.
ToolResult stored(QString summary, const KernelSemDataBridge::Written &written)
{
    summary += u"\nStored as DataFrame `"_s + written.name + u"`, shape ("_s + QString::number(written.rows) + u", "_s
        + QString::number(written.columns) + u") — use it in run_code or query_sql."_s;
    if (!written.head.isEmpty())
        summary += u"\nHead:\n"_s + ModelTextBudget::cap(written.head, maxHeadBytes);
    ToolResult result = ToolResult::text(summary);
    if (!written.html.isEmpty()) {
        Output table = dataOutput(MimeType::html, written.html);
        // The notes are taken before the next line moves `table` away.
        result.modelFacingText += u'\n' + renderedNotes(table).join(u'\n');
        result.outputs = QList<Output>{std::move(table)};
    }
    return result;
}

// Reads, runs the batches and stores the result; failures are thrown.
QCoro::Task<ToolResult> operate(std::shared_ptr<KernelSemDataBridge> bridge, SemDataTool::Ops ops, int batchRows,
                                int concurrency, SemDataTool::Args args, KernelSemDataBridge::Source source,
                                QString output, CancelToken cancel)
{
    // Stands outside the try below: until the read succeeds there is no token to discard.
    auto reading = bridge->read(source);
    const KernelSemDataBridge::Table table = co_await std::move(reading);
    QStringList rows;
    rows.reserve(table.rows.size());
    for (const QString &row : table.rows)
        rows.append(capped(row));

    // The rows actually read, which may be fewer than totalRows; the result counts below are
    // checked against this.
    const qint64 n = rows.size();
    QString scope = args.op + u" on `"_s + args.input + u"` over "_s + plural(n, u"row"_s);
    if (table.totalRows > n)
        scope += u" (the first "_s + QString::number(n) + u" of "_s + QString::number(table.totalRows) + u")"_s;
    scope += u", columns "_s + table.fed.join(u", "_s) + u", on "_s + ops.modelLabel;

    // C++ forbids co_await inside a catch handler, so the exception is parked here and the discard
    // is awaited after the block.
    std::exception_ptr error;
    std::optional<KernelSemDataBridge::Written> written;
    QString summary;
    try {
        if (args.op == u"filter"_s) {
            auto judging = runBatches<QList<bool>>(inBatches(rows, batchRows), ops.judge, args.instruction,
                                                   concurrency, cancel);
            const QList<QList<bool>> verdicts = co_await std::move(judging);
            QList<int> kept;
            // Runs on across batches: verdicts {true, false} and {true} keep rows 0 and 2.
            int position = 0;
            for (const QList<bool> &batch : verdicts) {
                for (bool keep : batch) {
                    if (keep)
                        kept.append(position);
                    ++position;
                }
            }
            // A missing or extra verdict would shift the rows after it, so a total other than n
            // stops the write.
            if (position != n)
                throw Error(u"the helper gave "_s + QString::number(position) + u" verdicts for "_s
                            + plural(n, u"row"_s));
            summary = scope + u": "_s + QString::number(kept.size()) + u" of "_s + plural(n, u"row"_s) + u" kept."_s;
            auto writing = bridge->keepRows(table.token, kept, output);
            written = co_await std::move(writing);
        } else if (args.op == u"agg"_s) {
            // No rows would give no groups, and the loop below ends only on exactly one group.
            if (rows.isEmpty())
                throw Error(u"there are no rows to combine"_s);
            QStringList items = rows;
            int rounds = 0;
            // Each round's answers are the next round's items. Fifty items in five groups leave
            // five answers; if those fit one group, the second round is the last. Even a single
            // row goes through one round.
            for (;;) {
                const QList<QStringList> groups = reduceGroups(items);
                ++rounds;
                auto reducing =
                    runBatches<QString>(groups, ops.reduce, args.instruction, concurrency, cancel);
                const QStringList partial = co_await std::move(reducing);
                items = partial;
                if (groups.size() == 1)
                    break;
            }
            const QString answer = items.value(0);
            summary = scope + u" — combined in "_s + plural(rounds, u"round"_s) + u". Answer:\n"_s
                + ModelTextBudget::cap(answer, maxAnswerBytes);
            auto writing = bridge->storeAnswer(table.token, answer, output);
            written = co_await std::move(writing);
        } else {
            // map and extract share this path and the same ops.transform; apart from the op named
            // in the summary, they differ only in the new column's name.
            auto transforming = runBatches<QStringList>(inBatches(rows, batchRows), ops.transform,
                                                        args.instruction, concurrency, cancel);
            const QList<QStringList> results = co_await std::move(transforming);
            QStringList values;
            for (const QStringList &batch : results)
                values += batch;
            if (values.size() != n)
                throw Error(u"the helper gave "_s + QString::number(values.size()) + u" results for "_s
                            + plural(n, u"row"_s));
            const QString column = freshColumn(args.op == u"map"_s ? u"result"_s : u"extracted"_s, table.columns);
            summary = scope + u": "_s + plural(n, u"result"_s) + u" in the new column `"_s + column + u"`."_s;
            auto writing = bridge->addColumn(table.token, column, values, output);
            written = co_await std::move(writing);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // The source read for this call is dropped; nothing was stored.
        auto discarding = bridge->discard(table.token);
        co_await std::move(discarding);
        std::rethrow_exception(error);
    }
    // Each branch that ends without throwing has set `written`, so it holds a value here.
    co_return stored(summary, *written);
}

} // namespace

// Only reads the fields; their values are checked in execute(), which also fills in a default for
// an absent output or limit.
SemDataTool::Args SemDataTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.op = in.required<QString>(u"op");
    args.input = in.required<QString>(u"input");
    args.instruction = in.required<QString>(u"instruction");
    args.output = in.optional<QString>(u"output");
    args.columns = in.optional<QStringList>(u"columns");
    args.limit = in.optional<qint64>(u"limit");
    return args;
}

// Inside the parentheses the names mean the parameters, which hide the members of the same name.
SemDataTool::SemDataTool(std::shared_ptr<KernelSemDataBridge> bridge, Ops ops, int batchRows, int maxConcurrentBatches)
    : DeclaredTool(ToolDeclarations::semData())
    , bridge(std::move(bridge))
    , ops(std::move(ops))
    , batchRows(qMax(1, batchRows))
    , maxConcurrentBatches(qMax(1, maxConcurrentBatches))
{
}

// `reviews` with filter gives `reviews_filter`. The file `data/3 sites.csv` with map becomes `3
// sites`, then `3_sites`, then `df_3_sites_map`, since a Python name cannot begin with a digit.
QString SemDataTool::defaultOutputName(const QString &input, const QString &op)
{
    QString base = isPythonIdentifier(input) ? input : QFileInfo(input).completeBaseName();
    base.replace(QRegularExpression(u"[^A-Za-z0-9_]+"_s), u"_"_s);
    // execute() refuses names that begin with two underscores, so a file called `__x.csv` must not
    // lead to such a default.
    while (base.startsWith(u'_'))
        base.remove(0, 1);
    if (base.isEmpty() || base.front().isDigit())
        base.prepend(u"df_"_s);
    return base + u"_"_s + op;
}

QCoro::Task<ToolResult> SemDataTool::execute(QString argumentsJSON, ToolContext context)
{
    const Args args = decodeArgs<Args>(argumentsJSON);
    if (!knownOps.contains(args.op))
        co_return failure(u"unknown op '"_s + args.op + u"' — use filter, map, extract or agg"_s);
    if (args.input.trimmed().isEmpty())
        co_return failure(u"give `input`: a workspace data file or the name of a kernel DataFrame"_s);
    if (args.instruction.trimmed().isEmpty())
        co_return failure(u"give an `instruction`: the per-row condition or transform, or the aggregation goal"_s);
    if (args.limit && *args.limit < 1)
        co_return failure(u"limit must be at least 1"_s);
    const QString output = args.output.value_or(defaultOutputName(args.input, args.op));
    // The default name passes through the same checks as one the model gave.
    if (!isPythonIdentifier(output) || output.startsWith(u"__"_s) || isPythonKeyword(output))
        co_return failure(u"output must be a plain Python name such as reviews_positive, not '"_s + output + u"'"_s);

    // A file must lie where the tool may read; a name that cannot be a file
    // there may still be a DataFrame's.
    std::optional<QString> path;
    try {
        // The kernel opens the file by name: hand it the location with every
        // link resolved as the check saw it, never the model's text.
        const QString location = context.resolveReadable(args.input);
        // Where realPath gives nothing, the location the check returned is used as it is.
        path = ToolContext::realPath(location).value_or(location);
    } catch (const ToolContainmentError &) {
        // Something like `../x.csv` cannot name a DataFrame, so the containment error goes on to
        // the caller; for a plain name, `path` just stays empty.
        if (!isPythonIdentifier(args.input))
            throw;
    }
    // The limit is cut to maxRows in 64 bits before it is narrowed to int; values below 1 were
    // turned away above.
    KernelSemDataBridge::Source source{
        .input = args.input,
        .path = path,
        .columns = args.columns,
        .instruction = args.instruction,
        .limit = int(qMin<qint64>(args.limit.value_or(maxRows), maxRows)),
    };

    std::exception_ptr error;
    try {
        auto operating = operate(bridge, ops, batchRows, maxConcurrentBatches, args, std::move(source), output,
                                 context.cancel);
        ToolResult result = co_await std::move(operating);
        result.modelFacingText = context.redacted(result.modelFacingText);
        co_return result;
    } catch (const CancelledError &) {
        // Handlers are tried in order, so this one must precede the catch-all, which would turn a
        // cancellation into an ordinary failure result.
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    co_return failure(context.redacted(u"sem_data "_s + args.op + u" failed: "_s + describeError(error)
                                       + u" — nothing was stored."_s));
}

} // namespace pellox

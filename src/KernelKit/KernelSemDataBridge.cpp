/*
 * Moves rows between C++ and pandas by running one Python cell per step. read() makes a token, has
 * the kernel keep the rows it read under it, and returns them as text. keepRows(), addColumn() and
 * storeAnswer() pass the token back, and the script pops that frame before it builds and stores
 * the named result. A token therefore serves one write, and a write that fails after the pop needs
 * a new read(). Each step goes through runStep(), which encodes the request and turns an error
 * reply into an exception.
 */
#include "KernelKit/KernelSemDataBridge.h"

#include "KernelKit/PythonKernel.h"
#include "Support/Error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Runs in the kernel's namespace as one cell: reads its request from the
// base64 argument, stores or fetches frames, and prints one JSON line. The
// function is deleted again when it returns, so the user's namespace keeps
// only the frames it asked for (and the pending sources, under one private name).
constexpr auto bridgeScript = R"PY(
def __pellox_sem_data(request):
    import base64, json, os
    import pandas

    args = json.loads(base64.b64decode(request).decode("utf-8"))
    frames = globals().setdefault("__pellox_sem_data_frames", {})

    def reply(**message):
        print(json.dumps(message, ensure_ascii=False, default=str))

    def text(value):
        try:
            if value is None or pandas.isna(value):
                return ""
        except (TypeError, ValueError):
            pass
        return str(value)

    step = args["step"]
    if step == "discard":
        frames.pop(args["token"], None)
        return
    if step == "read":
        source = args["input"]
        name = args.get("name")
        path = args.get("path")
        frame = globals().get(name) if name else None
        if not isinstance(frame, pandas.DataFrame):
            frame = None
            extension = os.path.splitext(path or "")[1].lower()
            if path and extension in (".parquet", ".pq"):
                return reply(error="parquet files cannot be read here (no parquet reader is installed): " + source
                             + ". Convert it to CSV in run_code first, or load it into a DataFrame another way.")
            if not path or not os.path.isfile(path):
                return reply(error="no DataFrame named " + repr(source) + " in the kernel and no such file in the "
                             "workspace. Pass a workspace data file (csv/tsv/json/jsonl) or the name of a DataFrame "
                             "made with run_code.")
            try:
                if extension == ".csv":
                    frame = pandas.read_csv(path)
                elif extension == ".tsv":
                    frame = pandas.read_csv(path, sep="\t")
                elif extension in (".jsonl", ".ndjson"):
                    frame = pandas.read_json(path, lines=True)
                elif extension == ".json":
                    try:
                        frame = pandas.read_json(path)
                    except ValueError:
                        frame = pandas.read_json(path, lines=True)
                else:
                    return reply(error="sem_data reads CSV, TSV, JSON and JSON Lines files, not " + source
                                 + ". Load it into a DataFrame with run_code and pass the DataFrame's name.")
            except Exception as error:
                return reply(error="could not read " + source + ": " + str(error))
        columns = [str(label) for label in frame.columns]
        labels = dict(zip(columns, frame.columns))
        wanted = args.get("columns")
        if wanted:
            missing = [column for column in wanted if column not in labels]
            if missing:
                return reply(error="no column " + ", ".join(repr(c) for c in missing) + " in " + source
                             + "; its columns are: " + ", ".join(columns))
            fed = list(wanted)
        else:
            fed = [column for column in columns if "{" + column + "}" in args["instruction"]] or columns
        head = frame.head(args["limit"])
        rows = []
        for position in range(len(head)):
            record = head.iloc[position]
            rows.append(" | ".join(column + ": " + text(record[labels[column]]) for column in fed))
        frames[args["token"]] = head
        return reply(columns=columns, fed=fed, rows=rows, total=len(frame))

    source = frames.pop(args["token"], None)
    if source is None:
        return reply(error="the rows read for this operation are gone from the kernel (was it restarted?)")
    if step == "keep":
        result = source.iloc[args["positions"]]
    elif step == "column":
        if len(args["values"]) != len(source):
            return reply(error="%d results for %d rows" % (len(args["values"]), len(source)))
        result = source.copy()
        result[args["column"]] = args["values"]
    else:
        result = pandas.DataFrame({"answer": [args["answer"]]})
    head = result.head(10).to_string(max_colwidth=80)
    with pandas.option_context("display.max_colwidth", 200):
        html = result.head(20).to_html(classes="pellox-data", border=0)
    # Stored only once everything that could fail has run.
    globals()[args["output"]] = result
    return reply(name=args["output"], rows=int(result.shape[0]), columns=int(result.shape[1]), head=head, html=html)
try:
    __pellox_sem_data('%1')
finally:
    del __pellox_sem_data
)PY";

// One step in the kernel; its reply object. Failures of the step throw Error
// with the reply's text; failures of the kernel throw what it throws.
QCoro::Task<QJsonObject> runStep(std::shared_ptr<PythonKernel> kernel, QJsonObject request)
{
    // Base64 has no quote or backslash: the request cannot end the string literal.
    const QByteArray encoded = QJsonDocument(request).toJson(QJsonDocument::Compact).toBase64();
    // Fills the script's only %1. Its other percent signs are not followed by a digit, so arg()
    // leaves them alone; a second %1 added to the script would receive the request too. fromLatin1
    // suffices as long as the script stays ASCII.
    const QString code = QString::fromLatin1(bridgeScript).arg(QString::fromLatin1(encoded));
    auto executing = kernel->execute(code);
    const ExecResult result = co_await std::move(executing);
    // Set when the cell itself raised, unlike the problems the script foresees, which come back as
    // a reply with an "error" key.
    if (result.isError) {
        const QStringList lines = result.stderrText.trimmed().split(u'\n');
        // Keeps the end of the traceback, where Python names the exception. Of five lines, qMax(0,
        // 5 - 3) = 2 keeps the last three; a single line gives 0 and is kept whole.
        throw Error(u"the kernel failed while handling the rows: "_s + lines.mid(qMax(0, lines.size() - 3)).join(u'\n'));
    }
    const QStringList lines = result.stdoutText.trimmed().split(u'\n');
    // The reply is the last thing the script prints, and json.dumps escapes line feeds, so it
    // fills exactly one line; anything printed earlier is ignored. Empty output splits into one
    // empty string, so last() has an element, which then fails to parse.
    const QJsonDocument reply = QJsonDocument::fromJson(lines.last().toUtf8());
    const QString step = request.value(u"step"_s).toString();
    // The discard step prints no reply, so it has to leave before the check for a JSON object.
    if (step == u"discard"_s)
        co_return QJsonObject();
    if (!reply.isObject())
        throw Error(u"the kernel gave no readable answer while handling the rows"_s);
    const QJsonObject object = reply.object();
    if (object.contains(u"error"_s))
        throw Error(object.value(u"error"_s).toString());
    co_return object;
}

// A missing or non-array value gives an empty list, and an item that is not a string becomes an
// empty string.
QStringList strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list.append(item.toString());
    return list;
}

// Shared by the three writing steps. The script assigns the output name only after both previews
// have been rendered, so a failure before that leaves an older variable of that name as it was;
// success replaces it. The head covers up to 10 rows and the HTML up to 20, while rows and columns
// give the full shape of the result.
QCoro::Task<KernelSemDataBridge::Written> write(std::shared_ptr<PythonKernel> kernel, QJsonObject request)
{
    auto running = runStep(std::move(kernel), std::move(request));
    const QJsonObject reply = co_await std::move(running);
    co_return KernelSemDataBridge::Written{
        .name = reply.value(u"name"_s).toString(),
        .rows = reply.value(u"rows"_s).toInteger(),
        .columns = reply.value(u"columns"_s).toInteger(),
        .head = reply.value(u"head"_s).toString(),
        .html = reply.value(u"html"_s).toString(),
    };
}

} // namespace

bool isPythonIdentifier(const QString &name)
{
    // Anchored at the very end: "$" alone would let a final newline through.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(u"[A-Za-z_][A-Za-z0-9_]*"_s));
    // Accepts "df2" and "_x"; refuses "2df", "sales.csv" and the empty string. A Python keyword
    // such as "class" passes too, but it only serves as a key into globals(), where it normally
    // finds nothing.
    return pattern.match(name).hasMatch();
}

KernelSemDataBridge::KernelSemDataBridge(std::shared_ptr<PythonKernel> kernel) : m_kernel(std::move(kernel)) {}

// The script looks for a DataFrame of the given name first and turns to the file only when there
// is none, so a frame wins over a file. A name bound to something other than a DataFrame counts as
// not found.
QCoro::Task<KernelSemDataBridge::Table> KernelSemDataBridge::read(Source source) const
{
    // A fresh token per read keeps the pending frames of overlapping operations apart.
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject request{{u"step"_s, u"read"_s},
                        {u"token"_s, token},
                        {u"input"_s, source.input},
                        {u"instruction"_s, source.instruction},
                        {u"limit"_s, source.limit}};
    // Only a name Python could have bound is looked up as a frame.
    if (isPythonIdentifier(source.input))
        request.insert(u"name"_s, source.input);
    // The key is left out when there is no path; the script reads it with get() and sees None.
    if (source.path)
        request.insert(u"path"_s, *source.path);
    // An empty list counts as no choice, so the script picks the columns itself. A given list
    // keeps its order in the rows, and one unknown name fails the whole read.
    if (source.columns && !source.columns->isEmpty())
        request.insert(u"columns"_s, QJsonArray::fromStringList(*source.columns));
    auto running = runStep(m_kernel, std::move(request));
    const QJsonObject reply = co_await std::move(running);
    // With columns a and b, the instruction "Is {b} good?" and a limit of 2, a frame of 5 rows
    // gives fed = b, two rows such as "b: fine", and totalRows = 5. A missing value shows as empty
    // text after the colon.
    co_return Table{
        .token = token,
        .columns = strings(reply.value(u"columns"_s)),
        .fed = strings(reply.value(u"fed"_s)),
        .rows = strings(reply.value(u"rows"_s)),
        .totalRows = reply.value(u"total"_s).toInteger(),
    };
}

// Positions count within the rows read under the token, not within the whole source. {2, 0} gives
// the third row and then the first, a repeated position repeats its row, and an empty list gives a
// frame with the columns and no rows. A position past the end raises in pandas and arrives as an
// Error.
QCoro::Task<KernelSemDataBridge::Written> KernelSemDataBridge::keepRows(QString token, QList<int> positions,
                                                                       QString output) const
{
    QJsonArray kept;
    for (int position : positions)
        kept.append(position);
    return write(m_kernel, {{u"step"_s, u"keep"_s}, {u"token"_s, token}, {u"positions"_s, kept}, {u"output"_s, output}});
}

// The number of values must match the rows read: 3 values for 4 rows throw "3 results for 4 rows".
// An existing column of the same name is replaced, in a copy, so the source frame keeps its own.
// The values travel as JSON strings, so the column holds text even where they look like numbers.
QCoro::Task<KernelSemDataBridge::Written> KernelSemDataBridge::addColumn(QString token, QString column,
                                                                        QStringList values, QString output) const
{
    return write(m_kernel, {{u"step"_s, u"column"_s},
                            {u"token"_s, token},
                            {u"column"_s, column},
                            {u"values"_s, QJsonArray::fromStringList(values)},
                            {u"output"_s, output}});
}

// The answer does not use the source rows, but the script still pops their frame first. This
// releases it, and it also means that a token lost to a kernel restart fails here as in the other
// writes.
QCoro::Task<KernelSemDataBridge::Written> KernelSemDataBridge::storeAnswer(QString token, QString answer,
                                                                          QString output) const
{
    return write(m_kernel, {{u"step"_s, u"answer"_s}, {u"token"_s, token}, {u"answer"_s, answer}, {u"output"_s, output}});
}

QCoro::Task<> KernelSemDataBridge::discard(QString token) const
{
    // A kernel that went away took the frame with it; starting a new one to
    // drop nothing would only cost a process.
    if (!m_kernel->isRunning())
        co_return;
    // The script pops with a default, so a token already written or discarded is no error. A cell
    // that fails still throws from here.
    auto running = runStep(m_kernel, {{u"step"_s, u"discard"_s}, {u"token"_s, token}});
    co_await std::move(running);
}

} // namespace pellox

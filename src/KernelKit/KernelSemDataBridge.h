#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace pellox {

class PythonKernel;

// `name` is an ASCII Python identifier (a letter or underscore, then letters,
// digits and underscores): a name a cell could have bound.
bool isPythonIdentifier(const QString &name);

// The rows of a semantic data operation, read from and written back through
// the session's kernel: the input is a DataFrame in the kernel or a workspace
// data file (CSV, TSV, JSON, JSON Lines) that the kernel loads with pandas,
// and the result becomes a DataFrame in the kernel for run_code and
// query_sql. Every name, path and value reaches Python as data (base64 of a
// JSON document in a string literal), never as code.
class KernelSemDataBridge {
public:
    explicit KernelSemDataBridge(std::shared_ptr<PythonKernel> kernel);

    // What to read. `path` is the input resolved as a workspace file (already
    // checked to lie where the tool may read), none when it cannot be one.
    struct Source {
        QString input;
        std::optional<QString> path;
        std::optional<QStringList> columns; // none: those named as {column} in the instruction, else all
        QString instruction;
        int limit = 0;
    };

    // The rows read, each as "column: value | column: value" over the fed
    // columns; the source frame stays in the kernel under `token` until it is
    // written or discarded.
    struct Table {
        QString token;
        QStringList columns; // every column of the source
        QStringList fed;     // the columns the rows show
        QStringList rows;    // at most `limit`
        qint64 totalRows = 0;
    };

    // The stored result: its name, shape and first rows (as text for the
    // model and as an HTML table for the notebook).
    struct Written {
        QString name;
        qint64 rows = 0;
        qint64 columns = 0;
        QString head;
        QString html;
    };

    // Throws Error with a readable text (no such frame or file, parquet, an
    // unknown column, …) or KernelError.
    QCoro::Task<Table> read(Source source) const;
    // The source's rows at the given positions (0-based, in order).
    QCoro::Task<Written> keepRows(QString token, QList<int> positions, QString output) const;
    // The source with one more column holding `values` (one per row read).
    QCoro::Task<Written> addColumn(QString token, QString column, QStringList values, QString output) const;
    // A one-row frame holding the combined answer in the column "answer".
    QCoro::Task<Written> storeAnswer(QString token, QString answer, QString output) const;
    // Drops a source frame that will not be written.
    QCoro::Task<> discard(QString token) const;

    const std::shared_ptr<PythonKernel> &kernel() const { return m_kernel; }

private:
    std::shared_ptr<PythonKernel> m_kernel;
};

} // namespace pellox

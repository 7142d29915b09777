/*
 * Streams a file through a line window and returns the chosen lines, each with its number and a
 * tab. execute reads in chunks, cuts them into lines for LineWindow until the window is full, and
 * from then on only counts line feeds, so the total is known without holding the whole file. Every
 * byte also passes through one UTF-8 decoder, in file order, and the verdict is taken at the end.
 * Notes about a partial range or a truncated body are added last.
 */
#include "ToolKit/ReadFileTool.h"

#include "ToolKit/ModelTextBudget.h"
#include "ToolKit/ToolError.h"

#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellox {

ReadFileTool::Args ReadFileTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.path = in.required<QString>(u"path");
    args.offset = in.optional<qint64>(u"offset");
    args.limit = in.optional<qint64>(u"limit");
    return args;
}

QString ReadFileTool::name() const
{
    return u"read_file"_s;
}

QString ReadFileTool::description() const
{
    return u"Read a UTF-8 text file. Optional 1-based line `offset` and `limit`. Each returned line is prefixed with "
           u"its line number and a tab — use the numbers for offsets and edit locations, but NEVER include that gutter "
           u"in edit_file old_string (it is not in the file). Large files are truncated to keep the model's context "
           u"bounded — a read with no `limit` returns at most "_s
        + QString::number(kDefaultLimit)
        + u" lines; pass `offset`/`limit` to read a specific range, or use `search` to find code by pattern instead of "
          u"reading whole files."_s;
}

QString ReadFileTool::parametersJSONSchema() const
{
    return u"{\"type\":\"object\",\"properties\":{\n"
           u"  \"path\":{\"type\":\"string\",\"description\":\"File path (relative to cwd or absolute)\"},\n"
           u"  \"offset\":{\"type\":\"integer\",\"description\":\"1-based start line\"},\n"
           u"  \"limit\":{\"type\":\"integer\",\"description\":\"max lines to return\"}\n"
           u"},\"required\":[\"path\"]}"_s;
}

namespace {

// The lines of the window, gathered while the file streams past: lines before
// the window and after it are counted, never kept, and the body stops growing
// once it is past the byte cap.
class LineWindow {
public:
    LineWindow(qint64 start, qint64 limit) : m_start(start), m_limit(limit) {}

    // One whole line (without its line feed).
    void line(const QByteArray &bytes)
    {
        const qint64 index = m_total++;
        // Written as a difference because start + limit could overflow when the caller passes a
        // huge limit.
        if (index < m_start || index - m_start >= m_limit)
            return;
        // Counted before the size test, so taken() covers lines of the window whose text was no
        // longer stored.
        ++m_taken;
        // The line that crosses the cap is still added whole, so the body can end up well over it;
        // execute cuts it back.
        if (m_body.size() > ReadFileTool::kMaxBodyBytes + 4)
            return;
        // The separator goes before each line but the window's first, so the body has no trailing
        // line feed.
        if (index > m_start)
            m_body += '\n';
        m_body += QByteArray::number(index + 1) + '\t' + bytes;
    }
    bool windowComplete() const { return m_total >= m_start && m_total - m_start >= m_limit; }
    void skipped(qint64 lineFeeds) { m_total += lineFeeds; }

    qint64 total() const { return m_total; }
    qint64 taken() const { return m_taken; }
    const QByteArray &body() const { return m_body; }

private:
    qint64 m_start;
    qint64 m_limit;
    qint64 m_total = 0;
    qint64 m_taken = 0;
    QByteArray m_body;
};

[[noreturn]] void throwReadFailure(int error, const QString &path)
{
    throw mapFileError(std::error_code(error, std::generic_category()), path, u"reading"_s);
}

} // namespace

QCoro::Task<ToolResult> ReadFileTool::execute(QString argumentsJSON, ToolContext context)
{
    const Args args = decodeArgs<Args>(argumentsJSON);
    FileDescriptor file;
    try {
        file = context.openForReading(args.path);
    } catch (const std::system_error &error) {
        throw mapFileError(error.code(), args.path, u"reading"_s);
    }

    const qint64 offset = args.offset.value_or(1);
    // Offset 10 becomes index 9; zero and negative offsets start at the first line.
    const qint64 start = offset <= 1 ? 0 : offset - 1;
    // A negative limit becomes 0, which takes no lines. An explicit limit may exceed the default;
    // the byte cap still applies.
    const qint64 limit = std::max<qint64>(0, args.limit.value_or(kDefaultLimit));
    LineWindow window(start, limit);

    // Every byte read is checked as UTF-8, kept or not, so that a binary file
    // is named as such however its text is windowed.
    QStringDecoder checker(QStringDecoder::Utf8);
    // The decoder keeps its state between calls, so a character split across two chunks is still
    // valid. decode works lazily, and only the conversion to QString makes it run.
    const auto check = [&checker](QByteArrayView bytes) { (void)QString(checker.decode(bytes)); };
    // Holds the unfinished line at the end of a chunk until its line feed arrives.
    QByteArray pending;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwReadFailure(errno, args.path);
        }
        if (got == 0)
            break;
        const QByteArrayView chunk(buffer, got);
        if (window.windowComplete()) {
            // Past the window only line feeds matter: count them, keep nothing.
            check(chunk);
            window.skipped(chunk.count('\n'));
            continue;
        }
        pending += chunk;
        qsizetype from = 0;
        for (qsizetype feed = pending.indexOf('\n'); feed >= 0; feed = pending.indexOf('\n', from)) {
            const QByteArray line = pending.sliced(from, feed - from);
            check(line);
            // The line was cut without its line feed, which the decoder must see too to get every
            // byte in order.
            check("\n");
            window.line(line);
            from = feed + 1;
            if (window.windowComplete())
                break;
        }
        pending.remove(0, from);
        // The window filled up in the middle of this chunk: the rest is checked and counted here,
        // and later chunks take the short path above.
        if (window.windowComplete()) {
            check(pending);
            window.skipped(pending.count('\n'));
            pending.clear();
        }
    }
    if (!window.windowComplete()) {
        check(pending);
        window.line(pending);
    } else {
        window.skipped(1); // the piece after the last line feed
    }
    // Tested only after the whole file was read, so an invalid byte far outside the window still
    // refuses the file.
    if (checker.hasError())
        throw ToolError::badArguments(args.path + u" is not valid UTF-8 text (a binary file?) — read_file reads text files only"_s);

    QString body = QString::fromUtf8(window.body());
    QStringList notes;
    // An offset past the last line takes nothing and gets no note, since start is then not below
    // the total.
    if (start + window.taken() < window.total())
        notes << u"showing lines "_s + QString::number(start + 1) + u"–"_s + QString::number(start + window.taken())
                + u" of "_s + QString::number(window.total())
                + u" — pass offset/limit to read more, or use search to find specific code"_s;
    // Measured on the stored bytes, gutters included, and cut on a character boundary.
    if (window.body().size() > kMaxBodyBytes) {
        body = ModelTextBudget::utf8Prefix(body, kMaxBodyBytes);
        notes << u"truncated to 100 KB"_s;
    }
    if (!notes.isEmpty())
        body += u"\n\n… ["_s + notes.join(u"; "_s) + u"]"_s;
    co_return ToolResult::text(body);
}

} // namespace pellox

#include "AppModel/Files/FileContentReader.h"

#include "Support/Text.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellox::FileContentReader {

std::optional<Head> readHead(const QString &path, qint64 cap)
{
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so that opening a FIFO without a writer (or a device)
    // returns at once instead of holding this thread-pool worker for good.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // One byte past the cap tells a file of exactly `cap` bytes from a larger
    // one whose metadata gives no size (a file in /proc).
    const qint64 want = cap + 1;
    QByteArray bytes(qsizetype(std::min<qint64>(want, info.st_size > 0 ? std::min<qint64>(info.st_size, want)
                                                                         : 64 * 1024)),
                     Qt::Uninitialized);
    qint64 got = 0;
    while (got < want) {
        if (got == bytes.size())
            bytes.resize(qsizetype(std::min<qint64>(want, bytes.size() * 2 + 1)));
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    bytes.truncate(qsizetype(got));
    Head head;
    head.size = std::max<qint64>(info.st_size, got);
    if (bytes.size() > cap)
        bytes.truncate(qsizetype(cap));
    head.bytes = std::move(bytes);
    return head;
}

std::optional<QString> editRefusal(const QString &path, qint64 cap)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return u"Couldn't read file"_s;
    if (info.st_size > cap)
        return QStringView(tooLargeToEdit).toString();
    return std::nullopt;
}

std::optional<QString> decodeUtf8(QByteArray bytes, bool cut)
{
    if (cut) {
        // Back over continuation bytes to the start of the last character;
        // drop it when the bytes after its lead are fewer than it needs.
        qsizetype start = bytes.size() - 1;
        int back = 0;
        while (start >= 0 && back < 3 && (uchar(bytes[start]) & 0xC0) == 0x80) {
            --start;
            ++back;
        }
        if (start >= 0) {
            const uchar lead = uchar(bytes[start]);
            const int needed = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
            if (needed > back)
                bytes.truncate(start);
        }
    }
    return Text::decodeUtf8(bytes);
}

QList<ColouredLine> byLines(const QString &text, const QList<SyntaxHighlighter::Run> &runs)
{
    QList<ColouredLine> lines;
    qsizetype start = 0;
    qsizetype run = 0;
    const auto finish = [&](qsizetype end) {
        ColouredLine line{text.mid(start, end - start), {}};
        // Runs are in text order and never overlap; one may span lines (a
        // block comment) and is then cut at each break.
        while (run < runs.size() && runs[run].start + runs[run].length <= start)
            ++run;
        for (qsizetype r = run; r < runs.size() && runs[r].start < end; ++r) {
            const qsizetype from = std::max(runs[r].start, start);
            const qsizetype to = std::min(runs[r].start + runs[r].length, end);
            if (to > from)
                line.runs.append({from - start, to - from, runs[r].role});
        }
        lines.append(std::move(line));
        start = end + 1;
    };
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == u'\n')
            finish(i);
    finish(text.size());
    return lines;
}

int gutterWidth(qsizetype lineCount)
{
    int digits = 1;
    for (qsizetype n = lineCount; n >= 10; n /= 10)
        ++digits;
    return std::max(digits, 2) * 8 + 4;
}

Result read(const QString &path, qint64 cap)
{
    const std::optional<Head> head = readHead(path, cap);
    if (!head)
        return {std::nullopt, u"Couldn't read file"_s, 0};
    const bool truncated = head->size > cap;
    std::optional<QString> text = decodeUtf8(head->bytes, truncated);
    if (!text)
        return {std::nullopt, u"Binary file"_s, head->size};
    if (truncated)
        text->append(QStringView(truncationTail));
    const qsizetype dot = path.lastIndexOf(u'.');
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString ext = dot > slash + 1 ? path.mid(dot + 1).toLower() : QString();
    const QList<SyntaxHighlighter::Run> runs = SyntaxHighlighter::highlight(*text, ext);
    return {byLines(*text, runs), std::nullopt, head->size};
}

} // namespace pellox::FileContentReader

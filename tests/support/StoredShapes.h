#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellox::test {

// What a damaged or hostile home can hold where a store expects its file.
enum class StoredShape { fifo, linkToDevice, folder, oversized, truncated, invalidUtf8, wrongTypes, noPermission, empty };

inline const char *nameOf(StoredShape shape)
{
    switch (shape) {
    case StoredShape::fifo: return "a FIFO";
    case StoredShape::linkToDevice: return "a link to /dev/zero";
    case StoredShape::folder: return "a folder";
    case StoredShape::oversized: return "a file over the cap";
    case StoredShape::truncated: return "truncated JSON";
    case StoredShape::invalidUtf8: return "invalid UTF-8";
    case StoredShape::wrongTypes: return "a number where a string belongs";
    case StoredShape::noPermission: return "no read permission";
    case StoredShape::empty: return "an empty file";
    }
    return "?";
}

// The shapes that are no regular file within its cap, whatever the format.
inline const QList<StoredShape> kNotARegularFileWithinCap{StoredShape::fifo, StoredShape::linkToDevice,
                                                          StoredShape::folder, StoredShape::oversized};
inline const QList<StoredShape> kAllShapes{StoredShape::fifo,      StoredShape::linkToDevice, StoredShape::folder,
                                           StoredShape::oversized, StoredShape::truncated,    StoredShape::invalidUtf8};

// Puts `shape` at `path`, whose folder exists. The oversized file is sparse
// (one byte past `cap`), so it costs no disk; `wholeJson` is what the store
// would read, damaged for the last four shapes (the file without read
// permission holds it whole: only an unprivileged user is refused it).
inline void placeShape(const QString &path, StoredShape shape, qint64 cap, const QByteArray &wholeJson)
{
    const QByteArray name = QFile::encodeName(path);
    switch (shape) {
    case StoredShape::fifo:
        ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
        return;
    case StoredShape::linkToDevice:
        ASSERT_EQ(::symlink("/dev/zero", name.constData()), 0);
        return;
    case StoredShape::folder:
        ASSERT_EQ(::mkdir(name.constData(), 0700), 0);
        return;
    case StoredShape::oversized: {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(cap + 1));
        return;
    }
    case StoredShape::truncated: {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wholeJson.left(wholeJson.size() / 2));
        return;
    }
    case StoredShape::invalidUtf8: {
        QByteArray bytes = wholeJson;
        // Inside the first string value, compact or pretty-printed.
        qsizetype quote = bytes.indexOf(":\"");
        qsizetype at = quote + 2;
        if (quote < 0) {
            quote = bytes.indexOf(": \"");
            at = quote + 3;
        }
        ASSERT_GE(quote, 0) << "the JSON needs a string member";
        bytes.insert(at, "\xff\xfe\xc0\x80");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return;
    }
    case StoredShape::wrongTypes: {
        // The first string value, compact or pretty-printed, becomes a number.
        QByteArray bytes = wholeJson;
        qsizetype at = bytes.indexOf(":\"");
        qsizetype from = at + 1;
        if (at < 0) {
            at = bytes.indexOf(": \"");
            from = at + 2;
        }
        ASSERT_GE(at, 0) << "the JSON needs a string member";
        const qsizetype end = bytes.indexOf('"', from + 1);
        ASSERT_GT(end, from);
        bytes.replace(from, end + 1 - from, "42");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return;
    }
    case StoredShape::empty: {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        return;
    }
    case StoredShape::noPermission: {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wholeJson);
        file.close();
        ASSERT_EQ(::chmod(name.constData(), 0200), 0);
        return;
    }
    }
}

// This process's peak resident size so far, in bytes. The first call starts
// and ends one thread first, so that what a thread costs to start (its stack,
// the sanitizer's per-thread memory) is counted before a measured call that
// runs on one (expectReturnsWithoutBlocking), not as memory the call held.
inline qint64 peakResidentBytes()
{
    static const bool threadStarted = [] {
        std::async(std::launch::async, [] {}).wait();
        return true;
    }();
    (void)threadStarted;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

// Runs `call` on a thread and waits for it to return. A call still held at the
// deadline (a reader waiting for a FIFO's writer) fails the test and is then
// released by opening the FIFO at `fifoPath` for writing, so the test ends.
template<typename Call>
void expectReturnsWithoutBlocking(const QString &fifoPath, Call call, const std::string &what)
{
    auto done = std::async(std::launch::async, std::move(call));
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
        done.get();
        return;
    }
    ADD_FAILURE() << what << ": the call did not return";
    // A writer that comes and goes lets a held open(2) return and its read end.
    do {
        const int writer = ::open(QFile::encodeName(fifoPath).constData(), O_RDWR | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    } while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
}

// What a stored reply, a cell or a paste can hold that no row can lay out
// whole: long runs with no break opportunity, megabytes of prose, a single
// line of base64, a long code block, CJK text without spaces. `plain` says
// the text has no markup, so that what a row copies is the text as written.
struct LongTextShape {
    const char *name;
    QString text;
    bool plain;
};

inline QString repeatedTo(QStringView piece, qsizetype size)
{
    QString out;
    out.reserve(size + piece.size());
    while (out.size() < size)
        out += piece;
    out.truncate(size);
    return out;
}

inline const QList<LongTextShape> &longTextShapes()
{
    static const QList<LongTextShape> shapes = [] {
        QString code = QStringLiteral("```python\n");
        for (int i = 0; code.size() < 1'000'000; ++i)
            code += QStringLiteral("total_%1 = sum(row.amount for row in invoices if row.month == %1)\n").arg(i);
        code += QStringLiteral("```\n");
        const QString base64 =
            repeatedTo(u"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVowMTIzNDU2Nzg5K2FiY2RlZmdoaWprbG1ub3Ar/w", 5'000'000);
        return QList<LongTextShape>{
            {"100 KB without a break", QString(100'000, u'x'), true},
            {"300 KB without a break", repeatedTo(u"abcdefghijklmnopqrstuvwxyz0123456789", 300'000), true},
            {"5 MB of prose",
             repeatedTo(u"The invoices for March came to **600 euros** and those for April to 650. "
                        u"Each was checked against the ledger.\n\n",
                        5'000'000),
             false},
            {"a 5 MB single line of base64", base64, true},
            {"a 1 MB code block", code, false},
            {"CJK text without spaces", repeatedTo(u"这是一个没有空格的中文句子用来检查换行是否受限", 200'000), true},
        };
    }();
    return shapes;
}

} // namespace pellox::test

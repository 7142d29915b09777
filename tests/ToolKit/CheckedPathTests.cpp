// Tools use what the containment check resolved, never the model's text again:
// ripgrep searches the checked location, reads open a regular file without
// waiting on a FIFO, and a write never goes through a hard link to a file
// elsewhere.
#include "ToolKit/AnalyzeImageTool.h"
#include "ToolKit/EditFileTool.h"
#include "ToolKit/GlobTool.h"
#include "ToolKit/ReadFileTool.h"
#include "ToolKit/SearchTool.h"
#include "ToolKit/ToolContext.h"
#include "ToolKit/ToolError.h"
#include "ToolKit/WriteFileTool.h"
#include "Support/Error.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// Folds the three ways a call can end into one comparable string: the plain text of a success, the
// text after "error: " for a result flagged as an error, and "thrown: " plus the description for
// an exception. Catching everything here lets a table of cases go on after a refusal.
QString textOf(const std::function<ToolResult()> &call)
{
    try {
        const ToolResult result = call();
        return (result.isError ? u"error: "_s : QString()) + result.modelFacingText;
    } catch (...) {
        return u"thrown: "_s + describeError(std::current_exception());
    }
}

// Opens the FIFO from the other end and closes it again until stopped: a
// reader (or writer) that waits for its peer, as a blocking open does, is let
// go after a while, so an open that blocks shows up as a wrong answer, never
// as a hung test.
class FifoReleaser {
public:
    // Names the end the releaser plays, not the end under test: a writer lets a blocked reader go,
    // and a reader lets a blocked writer go.
    enum class Peer { writer, reader };
    // The thread takes its own encoded copy of the path and of the peer, so it depends on the
    // object only through m_stop.
    explicit FifoReleaser(QString fifo, Peer peer = Peer::writer)
        : m_thread([this, path = QFile::encodeName(fifo), peer] {
            const auto start = std::chrono::steady_clock::now();
            // For the first three seconds no peer appears, so an open that does not wait has its
            // answer before the releaser touches the FIFO. The wait is cut into 20 ms sleeps so
            // that a finished test is not held up for the full time.
            while (!m_stop && std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const int mode = peer == Peer::writer ? O_WRONLY : O_RDONLY;
            while (!m_stop) {
                // O_NONBLOCK keeps the releaser itself from hanging. Opening for writing fails at
                // once while nobody reads, and that failure is simply tried again 50 ms later;
                // opening for reading succeeds at once.
                const int fd = ::open(path.constData(), mode | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        })
    {
    }
    ~FifoReleaser()
    {
        // The flag must be set before the join, because the loop has no other way to end. The
        // thread sees it after its current short sleep.
        m_stop = true;
        m_thread.join();
    }

private:
    // Declared before m_thread, so it is initialised before the thread starts and reads it.
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// One call of a tool (or a context operation) on a path, and what it should answer.
struct PathCase {
    const char *how;
    // Gets the path of the case and returns the outcome as text, in the form textOf gives it.
    std::function<QString(const QString &)> call;
    QString path;
    QString expected;
    QString outsideFile{}; // a file outside the workspace that must keep its content
};

// Answers in place of a real image analysis. The one image case expects a refusal of the file, so
// this text matches no expected answer.
QCoro::Task<QString> neverAnalyzed(QStringList, QString)
{
    co_return u"analysed"_s;
}

QCoro::Task<QStringList> noAttachments()
{
    co_return QStringList();
}

} // namespace

TEST(CheckedPaths, SearchReadsOnlyTheLocationTheCheckResolved)
{
    TempWorkspace ws;
    const QString root = ws.mkdir(u"proj"_s);
    // Folders named like system ones: an absolute path is re-rooted onto them.
    ws.write(u"proj/etc/passwd.txt"_s, "root:in the workspace\n");
    ws.write(u"proj/proc/self/environ"_s, "PATH=in the workspace\n");
    ws.write(u"proj/src/a.txt"_s, "needle\n");
    ws.write(u"outside/notes.txt"_s, "root:outside\n");
    // An empty folder with the same name as the one beside proj. The path /outside must land here
    // and find nothing; a hit on "root:outside" would mean the search had left the workspace.
    ws.mkdir(u"proj/outside"_s);
    const ToolContext context(root);

    struct Case {
        QString arguments;
        QString expected;
    };
    // The path /etc becomes proj/etc, and hits are reported relative to proj, as in
    // etc/passwd.txt:1:. If the argument's own text reached ripgrep, the machine's /etc would be
    // searched and the answers would differ. When the path is a single file, as with
    // /proc/self/environ, the hit carries only its line number and the count only its number.
    const QList<Case> cases{
        {uR"({"query":"^root:","path":"/etc"})"_s, u"etc/passwd.txt:1:root:in the workspace\n"_s},
        {uR"({"query":"^root:","path":"/etc","mode":"files"})"_s, u"etc/passwd.txt\n"_s},
        {uR"({"query":"^PATH=","path":"/proc/self/environ"})"_s, u"1:PATH=in the workspace\n"_s},
        {uR"({"query":"^PATH=","path":"/proc/self/environ","mode":"count"})"_s, u"1\n"_s},
        {uR"({"query":"^root:","path":"/outside"})"_s, u"(no matches)"_s},
        {uR"({"query":"needle","path":"src"})"_s, u"src/a.txt:1:needle\n"_s},
        {uR"({"query":"needle","path":"./src/../src"})"_s, u"src/a.txt:1:needle\n"_s},
        {uR"({"query":"needle","path":"/src"})"_s, u"src/a.txt:1:needle\n"_s},
        {uR"({"query":"needle","path":"."})"_s, u"src/a.txt:1:needle\n"_s},
    };
    for (const Case &c : cases) {
        SearchTool tool;
        EXPECT_EQ(textOf([&] { return runTask(tool.execute(c.arguments, context), std::chrono::seconds(60)); }),
                  c.expected)
            << c.arguments.toStdString();
    }
    // glob takes no path: its pattern only filters what lies below the working directory.
    const QList<std::pair<QString, QString>> globs{
        {u"/etc/*"_s, u"etc/passwd.txt\n"_s},
        {u"../outside/*"_s, u"(no matches)"_s},
        {u"/outside/**"_s, u"(no matches)"_s},
    };
    for (const auto &[pattern, expected] : globs) {
        GlobTool tool;
        EXPECT_EQ(textOf([&] {
                      return runTask(tool.execute(u"{\"pattern\":\""_s + pattern + u"\"}"_s, context),
                                     std::chrono::seconds(60));
                  }),
                  expected)
            << pattern.toStdString();
    }
    // A read-only root outside the workspace is searched where it lies.
    const ToolContext withReference(root, {.readOnlyRoots = {ws.path(u"outside"_s)}});
    SearchTool tool;
    // The path is given in absolute form and the hit comes back in absolute form too, since the
    // file does not lie below the working directory.
    EXPECT_EQ(textOf([&] {
                  return runTask(tool.execute(u"{\"query\":\"^root:\",\"path\":\""_s + ws.path(u"outside"_s) + u"\"}"_s,
                                              withReference),
                                 std::chrono::seconds(60));
              }),
              ws.path(u"outside/notes.txt"_s) + u":1:root:outside\n"_s);
}

TEST(CheckedPaths, ReadsRefuseWhatIsNotARegularFile)
{
    TempWorkspace ws;
    // The FIFOs carry ordinary text and image names, so the extension gives no hint and only the
    // type of the file can lead to the refusal.
    ASSERT_EQ(::mkfifo(QFile::encodeName(ws.path(u"notes.txt"_s)).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(ws.path(u"chart.png"_s)).constData(), 0600), 0);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(ws.path(u"socket.txt"_s));
    // The path must be strictly shorter than the fixed array. The copy below adds no terminator
    // and relies on the zeroed structure to supply one.
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    std::copy(socketPath.cbegin(), socketPath.cend(), address.sun_path);
    // Binding is what creates the socket's entry in the folder. No listen or accept follows,
    // because the cases only need a file of that type.
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ws.write(u"plain.txt"_s, "plain\n");
    // Both releasers are declared after the workspace, so they are destroyed first and their
    // threads have ended before the workspace goes away.
    const FifoReleaser notes(ws.path(u"notes.txt"_s));
    const FifoReleaser chart(ws.path(u"chart.png"_s));
    const ToolContext context(ws.root());

    // The JSON is put together by plain concatenation, here and in the other helpers, so a path in
    // the tables must not contain quotes or backslashes.
    const auto readFile = [&](const QString &path) {
        return textOf([&] {
            ReadFileTool tool;
            return runTask(tool.execute(u"{\"path\":\""_s + path + u"\"}"_s, context));
        });
    };
    // The old and new strings only complete the arguments. The edit has to read the file first,
    // which is why its refusal speaks of reading.
    const auto editFile = [&](const QString &path) {
        return textOf([&] {
            EditFileTool tool;
            return runTask(tool.execute(u"{\"path\":\""_s + path + u"\",\"old_string\":\"a\",\"new_string\":\"b\"}"_s,
                                        context));
        });
    };
    const auto search = [&](const QString &path) {
        return textOf([&] {
            SearchTool tool;
            return runTask(tool.execute(u"{\"query\":\"x\",\"path\":\""_s + path + u"\"}"_s, context),
                           std::chrono::seconds(60));
        });
    };
    const auto analyzeImage = [&](const QString &path) {
        return textOf([&] {
            AnalyzeImageTool tool(neverAnalyzed, noAttachments);
            return runTask(tool.execute(u"{\"question\":\"q\",\"path\":\""_s + path + u"\"}"_s, context));
        });
    };
    const QList<PathCase> cases{
        {"read_file", readFile, u"notes.txt"_s,
         u"thrown: bad arguments: notes.txt is a FIFO (named pipe), not a regular file — only regular files can be read"_s},
        {"read_file", readFile, u"socket.txt"_s,
         u"thrown: bad arguments: socket.txt is a socket, not a regular file — only regular files can be read"_s},
        {"edit_file", editFile, u"notes.txt"_s,
         u"thrown: bad arguments: notes.txt is a FIFO (named pipe), not a regular file — only regular files can be read"_s},
        {"search", search, u"notes.txt"_s,
         u"thrown: bad arguments: notes.txt is a FIFO (named pipe), not a regular file — only regular files can be read"_s},
        {"analyze_image", analyzeImage, u"chart.png"_s,
         u"thrown: bad arguments: chart.png is a FIFO (named pipe), not a regular file — only regular files can be read"_s},
        {"read_file", readFile, u"plain.txt"_s, u"1\tplain\n2\t"_s},
    };
    for (const PathCase &c : cases)
        EXPECT_EQ(c.call(c.path), c.expected) << c.how << " " << c.path.toStdString();
    ::close(listening);
}

TEST(CheckedPaths, WritesNeverGoThroughAHardLink)
{
    TempWorkspace ws;
    const QString root = ws.mkdir(u"proj"_s);
    ws.write(u"outside/keep.txt"_s, "outside content\n");
    ws.write(u"outside/keep2.txt"_s, "outside content\n");
    // Gives the outside file a second name inside proj. Both names lead to the same inode, so the
    // path lies within the workspace while the content is shared with a file that does not.
    ASSERT_TRUE(::link(QFile::encodeName(ws.path(u"outside/keep.txt"_s)).constData(),
                       QFile::encodeName(ws.path(u"proj/linked.txt"_s)).constData())
                == 0);
    ASSERT_TRUE(::link(QFile::encodeName(ws.path(u"outside/keep2.txt"_s)).constData(),
                       QFile::encodeName(ws.path(u"proj/linked2.txt"_s)).constData())
                == 0);
    // Longer than the four bytes written later, so leftovers would show if the file were not cut
    // to length when it is opened.
    ws.write(u"proj/own.txt"_s, "old content that is longer\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(ws.path(u"proj/pipe.txt"_s)).constData(), 0600), 0);
    // Here the releaser plays the reader, since a blocking open for writing waits for one.
    const FifoReleaser pipe(ws.path(u"proj/pipe.txt"_s), FifoReleaser::Peer::reader);
    const ToolContext context(root);

    const auto openAndWrite = [&](const QString &path) {
        return textOf([&] {
            const FileDescriptor file = context.openForWriting(path);
            // A short or failed write becomes an exception, which textOf reports as "thrown: " and
            // which therefore cannot pass for "written".
            if (::write(file.get(), "new\n", 4) != 4)
                throw std::system_error(errno, std::generic_category(), "write");
            return ToolResult::text(u"written"_s);
        });
    };
    const auto writeFile = [&](const QString &path) {
        return textOf([&] {
            WriteFileTool tool;
            return runTask(tool.execute(u"{\"path\":\""_s + path + u"\",\"content\":\"new\\n\"}"_s, context));
        });
    };
    // The hard link is "refused" while the FIFO counts as "bad arguments", so the two kinds of
    // error stay distinct. For fresh/new.txt even the folder does not exist yet, and the open has
    // to create it.
    const QList<PathCase> cases{
        {"openForWriting", openAndWrite, u"linked.txt"_s,
         u"thrown: refused: linked.txt has 2 hard links; writing it would change the file under its other names too"_s,
         u"outside/keep.txt"_s},
        {"openForWriting", openAndWrite, u"pipe.txt"_s,
         u"thrown: bad arguments: pipe.txt is a FIFO (named pipe), not a regular file — only regular files can be written"_s,
         {}},
        {"openForWriting", openAndWrite, u"own.txt"_s, u"written"_s, {}},
        {"openForWriting", openAndWrite, u"fresh/new.txt"_s, u"written"_s, {}},
    };
    for (const PathCase &c : cases) {
        EXPECT_EQ(c.call(c.path), c.expected) << c.how << " " << c.path.toStdString();
        // The message alone is not enough: an open that truncated the file before checking its
        // link count would give the same refusal and still empty the outside file.
        if (!c.outsideFile.isEmpty())
            EXPECT_EQ(ws.read(c.outsideFile), "outside content\n") << c.how << " " << c.path.toStdString();
    }
    // The 27 bytes of old content are gone completely, so the open truncated the file.
    EXPECT_EQ(ws.read(u"proj/own.txt"_s), "new\n");
    EXPECT_EQ(ws.read(u"proj/fresh/new.txt"_s), "new\n");
    // write_file replaces the name with a new file: the other name keeps its content.
    EXPECT_FALSE(writeFile(u"linked2.txt"_s).startsWith(u"thrown"_s));
    EXPECT_EQ(ws.read(u"outside/keep2.txt"_s), "outside content\n");
    // The two names now hold different content, which shows that they no longer share an inode.
    EXPECT_EQ(ws.read(u"proj/linked2.txt"_s), "new\n");
}

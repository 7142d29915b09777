// Typed settings through a real INI file: what is written reads back, also
// from the file alone, and only real changes are announced.
#include "AppModel/Workspace/SettingsStore.h"

#include "AppModel/Settings/StarterSeeding.h"
#include "Support/Paths.h"
#include "support/Deadlines.h"
#include "support/ScopedEnv.h"
#include "support/Printers.h"
#include "support/SmallDisk.h"
#include "support/StoredShapes.h"
#include "support/TempWorkspace.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QtConcurrent>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::rerunAsNobody;
using pellox::test::ScopedEnv;
using pellox::test::TempWorkspace;

namespace {

// What one key reads as through every typed read, as text, so one table can
// say it: "-" for no value.
struct Readings {
    QString asBool, asInt, asDouble, asString, asList;
    bool operator==(const Readings &) const = default;
};

template<typename T>
QString shown(const std::optional<T> &value, const std::function<QString(const T &)> &text)
{
    return value ? text(*value) : u"-"_s;
}

Readings readingsOf(const SettingsStore &store, const QString &key)
{
    return {
        shown<bool>(store.boolValue(key), [](bool b) { return b ? u"true"_s : u"false"_s; }),
        shown<qint64>(store.intValue(key), [](qint64 i) { return QString::number(i); }),
        shown<double>(store.doubleValue(key), [](double d) { return QString::number(d, 'g', QLocale::FloatingPointShortest); }),
        shown<QString>(store.stringValue(key), [](const QString &s) { return u'«' + s + u'»'; }),
        shown<QStringList>(store.stringListValue(key), [](const QStringList &l) { return u'[' + l.join(u'|') + u']'; }),
    };
}

void PrintTo(const Readings &r, std::ostream *os)
{
    *os << "bool " << r.asBool.toStdString() << ", int " << r.asInt.toStdString() << ", double "
        << r.asDouble.toStdString() << ", string " << r.asString.toStdString() << ", list " << r.asList.toStdString();
}

struct RoundTrip {
    const char *name;
    std::function<void(SettingsStore &, const QString &)> write;
    Readings expected;
};

} // namespace

// Each type written, read back through the store that wrote it, and read from
// a copy of the file, which no cache of this process has seen.
TEST(SettingsStore, EveryTypeRoundTripsThroughTheIniFileAndValuesOfAnotherTypeReadAsNone)
{
    const TempWorkspace dir;
    const QList<RoundTrip> cases = {
        {"true", [](auto &s, auto &k) { s.setBool(k, true); }, {u"true"_s, u"-"_s, u"-"_s, u"«true»"_s, u"[true]"_s}},
        {"false", [](auto &s, auto &k) { s.setBool(k, false); }, {u"false"_s, u"-"_s, u"-"_s, u"«false»"_s, u"[false]"_s}},
        {"zero", [](auto &s, auto &k) { s.setInt(k, 0); }, {u"-"_s, u"0"_s, u"0"_s, u"«0»"_s, u"[0]"_s}},
        {"negative", [](auto &s, auto &k) { s.setInt(k, -5); }, {u"-"_s, u"-5"_s, u"-5"_s, u"«-5»"_s, u"[-5]"_s}},
        {"largest integer",
         [](auto &s, auto &k) { s.setInt(k, std::numeric_limits<qint64>::max()); },
         {u"-"_s, u"9223372036854775807"_s, u"9223372036854776000"_s, u"«9223372036854775807»"_s,
          u"[9223372036854775807]"_s}},
        {"fraction", [](auto &s, auto &k) { s.setDouble(k, 0.1); }, {u"-"_s, u"-"_s, u"0.1"_s, u"«0.1»"_s, u"[0.1]"_s}},
        {"huge double", [](auto &s, auto &k) { s.setDouble(k, -1e300); }, {u"-"_s, u"-"_s, u"-1e+300"_s, u"«-1e+300»"_s, u"[-1e+300]"_s}},
        {"empty text", [](auto &s, auto &k) { s.setString(k, u""_s); }, {u"-"_s, u"-"_s, u"-"_s, u"«»"_s, u"[]"_s}},
        {"text", [](auto &s, auto &k) { s.setString(k, u"deepseek/deepseek-v4-flash"_s); },
         {u"-"_s, u"-"_s, u"-"_s, u"«deepseek/deepseek-v4-flash»"_s, u"[deepseek/deepseek-v4-flash]"_s}},
        {"text the file format would misread",
         [](auto &s, auto &k) { s.setString(k, u"@Invalid(), \"é\"\n;#x"_s); },
         {u"-"_s, u"-"_s, u"-"_s, u"«@Invalid(), \"é\"\n;#x»"_s, u"[@Invalid(), \"é\"\n;#x]"_s}},
        {"text that is no Boolean", [](auto &s, auto &k) { s.setString(k, u"yes"_s); },
         {u"-"_s, u"-"_s, u"-"_s, u"«yes»"_s, u"[yes]"_s}},
        {"Boolean in capitals is text", [](auto &s, auto &k) { s.setString(k, u"TRUE"_s); },
         {u"-"_s, u"-"_s, u"-"_s, u"«TRUE»"_s, u"[TRUE]"_s}},
        {"no list", [](auto &s, auto &k) { s.setStringList(k, {}); }, {u"-"_s, u"-"_s, u"-"_s, u"-"_s, u"[]"_s}},
        {"list of one", [](auto &s, auto &k) { s.setStringList(k, {u"a, b"_s}); },
         {u"-"_s, u"-"_s, u"-"_s, u"«a, b»"_s, u"[a, b]"_s}},
        {"list of several", [](auto &s, auto &k) { s.setStringList(k, {u"review"_s, u""_s, u"a, b"_s}); },
         {u"-"_s, u"-"_s, u"-"_s, u"-"_s, u"[review||a, b]"_s}},
        {"absent", [](auto &s, auto &k) { s.remove(k); }, {u"-"_s, u"-"_s, u"-"_s, u"-"_s, u"-"_s}},
    };
    const QString file = dir.path(u"pellox.conf"_s);
    SettingsStore store(file);
    int n = 0;
    for (const RoundTrip &c : cases) {
        const QString key = u"pellox.key%1"_s.arg(++n);
        store.setString(key, u"something before"_s);
        c.write(store, key);
        EXPECT_EQ(readingsOf(store, key), c.expected) << c.name << " (same store)";
        EXPECT_EQ(store.contains(key), c.expected.asList != u"-") << c.name;
    }
    // A copy under another name is read from its text alone.
    const QString copy = dir.path(u"copy.conf"_s);
    ASSERT_TRUE(QFile::copy(file, copy));
    const SettingsStore reopened(copy);
    n = 0;
    for (const RoundTrip &c : cases) {
        const QString key = u"pellox.key%1"_s.arg(++n);
        EXPECT_EQ(readingsOf(reopened, key), c.expected) << c.name << " (file alone)";
    }
}

// What a person types into the file reads as the typed reads say.
TEST(SettingsStore, HandWrittenValuesReadByWhatTheirTextIs)
{
    const TempWorkspace dir;
    const QString file = dir.write(u"pellox.conf"_s,
                                   "[General]\npellox.flag=false\npellox.days=30\npellox.ratio=2.5\n"
                                   "pellox.skills=review, tests\npellox.number=1x\n");
    const SettingsStore store(file);
    EXPECT_EQ(store.boolValue(u"pellox.flag"_s), false);
    EXPECT_EQ(store.intValue(u"pellox.days"_s), 30);
    EXPECT_EQ(store.intValue(u"pellox.ratio"_s), std::nullopt);
    EXPECT_EQ(store.doubleValue(u"pellox.ratio"_s), 2.5);
    EXPECT_EQ(store.stringListValue(u"pellox.skills"_s), QStringList({u"review"_s, u"tests"_s}));
    EXPECT_EQ(store.stringValue(u"pellox.skills"_s), std::nullopt);
    EXPECT_EQ(store.intValue(u"pellox.number"_s), std::nullopt);
    EXPECT_EQ(store.doubleValue(u"pellox.number"_s), std::nullopt);
}

TEST(SettingsStore, AnnouncesEachChangeOnceOnEveryStoreOfTheFileAndNoEqualWrite)
{
    const TempWorkspace dir;
    const QString file = dir.path(u"pellox.conf"_s);
    SettingsStore store(file);
    SettingsStore sibling(file);
    SettingsStore elsewhere(dir.path(u"other.conf"_s));
    QSignalSpy changes(&store, &SettingsStore::keyChanged);
    QSignalSpy siblingChanges(&sibling, &SettingsStore::keyChanged);
    QSignalSpy elsewhereChanges(&elsewhere, &SettingsStore::keyChanged);

    const QString key = u"pellox.showBrowser"_s;
    store.setBool(key, true);      // new
    store.setBool(key, true);      // equal
    store.setString(key, u"true"_s); // the same text in the file
    store.setBool(key, false);     // changed
    store.remove(key);             // removed
    store.remove(key);             // already absent
    store.setStringList(key, {});  // an empty list is a value
    store.setStringList(key, {});
    store.setStringList(key, {u""_s}); // one empty text differs from none
    store.setString(key, u""_s);       // ... but not from the empty text
    sibling.setInt(key, 7);            // through the other store of the file

    const QList<QVariant> expected(6, key);
    QList<QVariant> announced;
    for (const QList<QVariant> &signal : changes)
        announced.append(signal.at(0));
    EXPECT_EQ(announced, expected);
    EXPECT_EQ(siblingChanges.count(), 6);
    EXPECT_EQ(elsewhereChanges.count(), 0);
}

// Reads from other threads while the GUI thread writes: each read sees one of
// the written values, never a torn or missing one.
TEST(SettingsStore, ReadsFromOtherThreadsSeeWholeValues)
{
    const TempWorkspace dir;
    SettingsStore store(dir.path(u"pellox.conf"_s));
    const QString key = u"pellox.purgeAgeDays"_s;
    store.setInt(key, 30);
    std::atomic<bool> writing{true};
    QList<QFuture<int>> readers;
    for (int r = 0; r < 4; ++r) {
        readers.append(QtConcurrent::run([&store, &writing, key] {
            int bad = 0;
            for (int i = 0; i < 200 || writing.load(); ++i) {
                const auto value = store.intValue(key);
                if (value != 30 && value != 60)
                    ++bad;
            }
            return bad;
        }));
    }
    for (int i = 0; i < 100; ++i)
        store.setInt(key, i % 2 ? 60 : 30);
    writing = false;
    for (QFuture<int> &reader : readers)
        EXPECT_EQ(reader.result(), 0);
}

TEST(SettingsStore, DataValuesRoundTripAndTextsAreNoData)
{
    const TempWorkspace dir;
    const QString file = dir.path(u"pellox.conf"_s);
    struct Case {
        const char *name;
        std::function<void(SettingsStore &, const QString &)> write;
        std::optional<QByteArray> data;
        std::optional<QString> text;
    };
    const QList<Case> cases = {
        {"JSON bytes", [](auto &s, auto &k) { s.setData(k, R"({"a":true,"é":"x\n"})"); },
         QByteArray(R"({"a":true,"é":"x\n"})"), std::nullopt},
        {"empty bytes", [](auto &s, auto &k) { s.setData(k, QByteArray()); }, QByteArray(), std::nullopt},
        {"a text that looks like JSON", [](auto &s, auto &k) { s.setString(k, u"{}"_s); }, std::nullopt, u"{}"_s},
        {"a text written as the file writes bytes", [](auto &s, auto &k) { s.setString(k, u"@ByteArray(x)"_s); },
         std::nullopt, u"@ByteArray(x)"_s},
        {"absent", [](auto &s, auto &k) { s.remove(k); }, std::nullopt, std::nullopt},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = u"pellox.data%1"_s.arg(++n);
        SettingsStore store(file);
        c.write(store, key);
        EXPECT_EQ(store.dataValue(key), c.data);
        EXPECT_EQ(store.stringValue(key), c.text);
        const SettingsStore fresh(file); // read back from the file
        EXPECT_EQ(fresh.dataValue(key), c.data);
        EXPECT_EQ(fresh.stringValue(key), c.text);
    }
}

// A pellox.conf that is no regular file within the cap, that its user may not
// read, or that is not UTF-8 is never handed to QSettings, which would wait on
// a FIFO, read a device without end, hold a huge file whole, replace a file it
// could not read with the one key written, or put U+FFFD back for each invalid
// byte: reads give the defaults at once, the store says why it cannot read
// the file (in words that name no key), a write is refused with the reason,
// the launch's seeding neither runs nor stores its names, and the file is left
// as it is.
namespace {

constexpr char kInvalidUtf8Settings[] = "[General]\npellox.seededStarterAgentNames=\xff\xfe\xc3, explore\n"
                                        "pellox.model=gpt-5\n";

void checkUnopenableSettings(const QString &folder, pellox::test::StoredShape shape)
{
    using namespace pellox::test;
    SCOPED_TRACE(nameOf(shape));
    const QString file = folder + u"/pellox.conf"_s;
    if (shape == StoredShape::invalidUtf8) {
        QFile placed(file);
        ASSERT_TRUE(placed.open(QIODevice::WriteOnly));
        placed.write(kInvalidUtf8Settings);
    } else {
        placeShape(file, shape, SettingsStore::kReadCap, "[General]\npellox.model=gpt-5\npellox.colorScheme=dark\n");
    }
    const QByteArray bytesBefore = shape == StoredShape::invalidUtf8 ? QByteArray(kInvalidUtf8Settings) : QByteArray();
    struct stat before {};
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &before), 0);
    const qint64 peakBefore = peakResidentBytes();
    SettingsStore store(file);
    expectReturnsWithoutBlocking(
        file,
        [&] {
            EXPECT_EQ(store.stringValue(u"pellox.model"_s), std::nullopt);
            store.setString(u"pellox.fontSize"_s, u"13"_s);
            EXPECT_FALSE(store.contains(u"pellox.fontSize"_s));
        },
        std::string("settings in ") + nameOf(shape));
    ASSERT_TRUE(store.saveFailure()) << "the refused write was silent";
    EXPECT_TRUE(store.saveFailure()->startsWith(u"Couldn't save the settings: %1 cannot be read ("_s.arg(file)))
        << store.saveFailure()->toStdString();
    EXPECT_TRUE(store.saveFailure()->endsWith(u"). It was left as it is and nothing was saved"_s));
    EXPECT_EQ(store.unsavedKeys(), QStringList{u"pellox.fontSize"_s});
    const std::optional<QString> why = store.unreadable();
    ASSERT_TRUE(why) << "the store did not tell the file cannot be read";
    const QString expectedWhy = shape == StoredShape::invalidUtf8  ? u"not valid UTF-8"_s
                                : shape == StoredShape::oversized  ? u"larger than 4194304 bytes"_s
                                : shape == StoredShape::noPermission ? QString::fromLocal8Bit(std::strerror(EACCES))
                                                                   : u"not a regular file"_s;
    EXPECT_EQ(*why, expectedWhy);
    EXPECT_EQ(store.unreadableNotice(),
              u"Settings couldn't be read — %1: %2. Defaults are in use; the file is left as it is."_s.arg(file, *why));
    EXPECT_TRUE(store.saveFailure()->contains(*why));
    for (const QString &words : {*store.saveFailure(), *store.unreadableNotice()})
        EXPECT_FALSE(words.contains(u"pellox.fontSize"_s) || words.contains(u"pellox.seeded"_s)) << words.toStdString();
    // The launch's seeding: which starters were seeded is unknown, so none is
    // installed and no name is stored.
    {
        const QString data = folder + u"/data"_s;
        ScopedEnv dataHome("XDG_DATA_HOME", data.toUtf8());
        bool done = false;
        StarterSeeding::seedInBackground(store, [&done] { done = true; });
        EXPECT_TRUE(done);
        EXPECT_FALSE(QFileInfo::exists(data)) << "the seeding ran";
        EXPECT_EQ(store.unsavedKeys(), QStringList{u"pellox.fontSize"_s});
    }
    EXPECT_LT(peakResidentBytes() - peakBefore, SettingsStore::kReadCap) << "the file was held whole";
    struct stat after {};
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    if (!bytesBefore.isEmpty()) {
        QFile kept(file);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytesBefore);
    }
}

} // namespace

TEST(SettingsStoreShapes, AFileThatIsNoRegularFileReadsAsDefaultsAtOnceAndIsLeftAsItIs)
{
    using namespace pellox::test;
    for (const StoredShape shape : kNotARegularFileWithinCap + QList{StoredShape::invalidUtf8}) {
        TempWorkspace workspace;
        checkUnopenableSettings(workspace.root(), shape);
    }
}

// Which files count as not UTF-8: any byte sequence UTF-8 does not allow,
// wherever it lies, the very end included; text in any script is UTF-8.
TEST(SettingsStoreShapes, OnlyUtf8ReadsAsSettings)
{
    const struct {
        const char *name;
        QByteArray bytes;
        bool valid;
    } cases[] = {
        {"text in several scripts", "[General]\npellox.model=caf\xc3\xa9 \xe2\x9c\x93 \xe6\xbc\xa2\n", true},
        {"a lone continuation byte", "[General]\npellox.model=a\x80" "b\n", false},
        {"an overlong encoding", "[General]\npellox.model=\xc0\xaf\n", false},
        {"an encoded surrogate", "[General]\npellox.model=\xed\xa0\x80\n", false},
        {"a sequence cut off at the end", "[General]\npellox.model=caf\xc3", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkspace workspace;
        SettingsStore store(workspace.write(u"pellox.conf"_s, c.bytes));
        EXPECT_EQ(store.unreadable(), c.valid ? std::nullopt : std::optional(u"not valid UTF-8"_s));
        EXPECT_EQ(store.stringValue(u"pellox.model"_s).has_value(), c.valid);
    }
}

// A file that was not UTF-8 and is mended while the application runs reads
// again, and the change it refused meanwhile goes to it.
TEST(SettingsStoreShapes, AFileMendedWhileRefusedTakesTheChangeItRefused)
{
    TempWorkspace workspace;
    const QString file = workspace.write(u"pellox.conf"_s, "[General]\npellox.model=gpt\xff-5\n");
    SettingsStore store(file);
    store.setString(u"pellox.colorScheme"_s, u"dark"_s);
    ASSERT_TRUE(store.saveFailure());
    EXPECT_EQ(workspace.read(u"pellox.conf"_s), "[General]\npellox.model=gpt\xff-5\n");
    workspace.write(u"pellox.conf"_s, "[General]\npellox.model=gpt-5\n");
    EXPECT_EQ(store.unreadable(), std::nullopt);
    EXPECT_EQ(store.stringValue(u"pellox.model"_s), u"gpt-5"_s);
    store.retryUnsavedWrites();
    EXPECT_EQ(store.saveFailure(), std::nullopt);
    const QByteArray after = workspace.read(u"pellox.conf"_s);
    EXPECT_TRUE(after.contains("pellox.model=gpt-5\n")) << after.toStdString();
    EXPECT_TRUE(after.contains("pellox.colorScheme=dark\n")) << after.toStdString();
}

// The standard file's name is the one QSettings gives it, found without
// opening it.
TEST(SettingsStore, TheStandardFileIsTheOneQSettingsNames)
{
    EXPECT_EQ(SettingsStore::standardFilePath(),
              QSettings(QSettings::NativeFormat, QSettings::UserScope, u"pellox"_s, u"pellox"_s).fileName());
}

// Root reads every file, so as root the test runs itself again as "nobody"
// in a folder given to that user; the child run is the probe.
TEST(SettingsStoreShapes, AFileItsUserMayNotReadIsNeverReplaced)
{
    using namespace pellox::test;
    const QByteArray probeFolder = qgetenv("PELLOX_TEST_UNREADABLE_SETTINGS");
    if (!probeFolder.isEmpty()) {
        checkUnopenableSettings(QString::fromUtf8(probeFolder), StoredShape::noPermission);
        return;
    }
    TempWorkspace workspace;
    if (::geteuid() != 0) {
        checkUnopenableSettings(workspace.root(), StoredShape::noPermission);
        return;
    }
    ASSERT_EQ(::chown(QFile::encodeName(workspace.root()).constData(), 65534, 65534), 0);
    if (const auto skip = rerunAsNobody("PELLOX_TEST_UNREADABLE_SETTINGS", workspace.root()))
        GTEST_SKIP() << *skip;
    // The file the child could not read still holds both settings.
    const QByteArray kept = workspace.read(u"pellox.conf"_s);
    EXPECT_EQ(kept, "[General]\npellox.model=gpt-5\npellox.colorScheme=dark\n");
}

// The shapes QSettings does read: what reads is what the file says, a value
// of the wrong type reads as none, and a write of another key keeps every
// line that read (a cut-off last line is kept with what it holds).
TEST(SettingsStoreShapes, AFileThatReadsInPartKeepsWhatReadsThroughAWrite)
{
    const struct {
        const char *name;
        QByteArray bytes;
        QString key;
        std::optional<QString> text; // what the key reads as text
        std::optional<bool> flag;    // what it reads as a Boolean
        QByteArray keptLine;         // a line of the file that a write keeps
    } cases[] = {
        {"truncated in a value", "[General]\npellox.model=gpt-5\npellox.colorScheme=da", u"pellox.model"_s, u"gpt-5"_s,
         std::nullopt, "pellox.model=gpt-5\n"},
        {"truncated in a section", "[General]\npellox.model=gpt-5\n[Gen", u"pellox.model"_s, u"gpt-5"_s, std::nullopt,
         "pellox.model=gpt-5\n"},
        {"a word where a Boolean belongs", "[General]\npellox.showMenuBarIcon=perhaps\n", u"pellox.showMenuBarIcon"_s,
         u"perhaps"_s, std::nullopt, "pellox.showMenuBarIcon=perhaps\n"},
        {"an empty file", "", u"pellox.model"_s, std::nullopt, std::nullopt, "pellox.fontSize=13\n"},
        {"one key twice", "[General]\npellox.showMenuBarIcon=true\npellox.showMenuBarIcon=false\n",
         u"pellox.showMenuBarIcon"_s, u"false"_s, false, "pellox.showMenuBarIcon=false\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkspace workspace;
        const QString file = workspace.write(u"pellox.conf"_s, c.bytes);
        SettingsStore store(file);
        EXPECT_EQ(store.stringValue(c.key), c.text);
        EXPECT_EQ(store.boolValue(c.key), c.flag);
        store.setString(u"pellox.fontSize"_s, u"13"_s);
        EXPECT_EQ(store.saveFailure(), std::nullopt);
        EXPECT_EQ(SettingsStore(file).stringValue(c.key), c.text);
        const QByteArray after = workspace.read(u"pellox.conf"_s);
        EXPECT_TRUE(after.contains(c.keptLine)) << after.toStdString();
        EXPECT_TRUE(after.contains("pellox.fontSize=13\n")) << after.toStdString();
    }
}

// A pellox.conf that is a link to the user's own file (kept in a dotfiles
// folder) has that file rewritten, and stays a link; each write is read back
// at once, through the link or not, even when the file keeps its size.
TEST(SettingsStoreShapes, ALinkToTheUsersOwnFileIsWrittenIntoItsTarget)
{
    TempWorkspace workspace;
    const QString target = workspace.write(u"dotfiles/pellox.conf"_s, "[General]\npellox.model=gpt-5\n");
    const QString file = workspace.path(u"config/pellox.conf"_s);
    ASSERT_TRUE(QDir().mkpath(workspace.path(u"config"_s)));
    ASSERT_EQ(::symlink("../dotfiles/pellox.conf", QFile::encodeName(file).constData()), 0);
    SettingsStore store(file);
    EXPECT_EQ(store.stringValue(u"pellox.model"_s), u"gpt-5"_s);
    for (const QString &written : {u"aaaaa"_s, u"bbbbb"_s, u"ccccc"_s}) {
        store.setString(u"pellox.model"_s, written);
        EXPECT_EQ(store.saveFailure(), std::nullopt);
        EXPECT_EQ(store.stringValue(u"pellox.model"_s), written);
        EXPECT_EQ(SettingsStore(target).stringValue(u"pellox.model"_s), written);
    }
    EXPECT_EQ(workspace.read(u"dotfiles/pellox.conf"_s), "[General]\npellox.model=ccccc\n");
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    EXPECT_EQ(QDir(workspace.path(u"config"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"pellox.conf"_s});
    EXPECT_EQ(QDir(workspace.path(u"dotfiles"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"pellox.conf"_s});
}

// The settings folder and file are this user's alone, as the data folder's
// are, whatever the umask: a first write makes them so, and what an older
// version left readable by others is narrowed at start. A pellox.conf that is
// a link keeps its target's own mode.
TEST(SettingsStoreShapes, TheSettingsFolderAndFileAreTheUsersAloneAndALinkedFileKeepsItsMode)
{
    const mode_t umaskBefore = ::umask(022);
    const struct {
        const char *name;
        std::function<void(TempWorkspace &, const QString &file)> place;
        int fileMode;    // of pellox.conf, or of what it links to
        QString modeOf;  // the file whose mode is checked, relative to the home
    } cases[] = {
        {"a first start", [](TempWorkspace &, const QString &) {}, 0600, u"pellox/pellox.conf"_s},
        {"what an older version left",
         [](TempWorkspace &home, const QString &file) {
             home.write(u"pellox/pellox.conf"_s, "[General]\npellox.model=gpt-5\n");
             ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
             ASSERT_EQ(::chmod(QFile::encodeName(home.path(u"pellox"_s)).constData(), 0755), 0);
         },
         0600, u"pellox/pellox.conf"_s},
        {"a link to a dotfiles folder",
         [](TempWorkspace &home, const QString &file) {
             const QString target = home.write(u"dotfiles/pellox.conf"_s, "[General]\npellox.model=gpt-5\n");
             ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
             ASSERT_TRUE(QDir().mkpath(home.path(u"pellox"_s)));
             ASSERT_EQ(::chmod(QFile::encodeName(home.path(u"pellox"_s)).constData(), 0755), 0);
             ASSERT_EQ(::symlink("../dotfiles/pellox.conf", QFile::encodeName(file).constData()), 0);
         },
         0644, u"dotfiles/pellox.conf"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkspace home;
        const ScopedEnv configHome("XDG_CONFIG_HOME", home.root().toUtf8());
        const QString file = SettingsStore::standardFilePath();
        ASSERT_EQ(file, home.path(u"pellox/pellox.conf"_s));
        c.place(home, file);
        Paths::narrowOwnFoldersAtStart();
        SettingsStore store(file);
        store.setString(u"pellox.colorScheme"_s, u"dark"_s);
        ASSERT_EQ(store.saveFailure(), std::nullopt);
        EXPECT_EQ(SettingsStore(file).stringValue(u"pellox.colorScheme"_s), u"dark"_s);
        // The walk below the folders runs on a worker.
        EXPECT_TRUE(pellox::test::eventually([&] { return pellox::test::modeOf(home.path(c.modeOf)) == c.fileMode; }))
            << std::oct << pellox::test::modeOf(home.path(c.modeOf));
        EXPECT_EQ(pellox::test::modeOf(home.path(u"pellox"_s)), 0700);
        EXPECT_EQ(QFileInfo(file).isSymLink(), c.modeOf != u"pellox/pellox.conf"_s);
    }
    ::umask(umaskBefore);
}

// A full disk: the write that did not reach the file says so with the
// system's reason, and goes to the file once there is room, by the next write
// of another key or by a retry.
TEST(SettingsStore, AWriteTheFileDidNotTakeIsReportedAndSurvivesARetry)
{
    const struct {
        const char *name;
        std::function<void(SettingsStore &)> retry;
    } cases[] = {
        {"a retry", [](SettingsStore &store) { store.retryUnsavedWrites(); }},
        {"the next write", [](SettingsStore &store) { store.setBool(u"pellox.showMenuBarIcon"_s, false); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pellox::test::SmallDisk disk(64 * 1024);
        if (disk.unavailable())
            GTEST_SKIP() << *disk.unavailable();
        const QString file = disk.path(u"pellox.conf"_s);
        SettingsStore store(file);
        store.setString(u"pellox.model"_s, u"gpt-5"_s);
        EXPECT_EQ(store.saveFailure(), std::nullopt);
        QSignalSpy failures(&store, &SettingsStore::saveFailureChanged);

        disk.fill();
        store.setString(u"pellox.colorScheme"_s, u"dark"_s);
        ASSERT_TRUE(store.saveFailure()) << "the failed write was silent";
        EXPECT_EQ(*store.saveFailure(), u"Couldn't save the settings: "_s
                                            + QString::fromLocal8Bit(std::strerror(ENOSPC)));
        EXPECT_EQ(store.unsavedKeys(), QStringList{u"pellox.colorScheme"_s});
        EXPECT_EQ(failures.count(), 1);

        disk.free();
        c.retry(store);
        EXPECT_EQ(store.saveFailure(), std::nullopt);
        EXPECT_TRUE(store.unsavedKeys().isEmpty());
        EXPECT_EQ(failures.count(), 2);
        // Another store reads the file afresh.
        QFile conf(file);
        ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
        EXPECT_TRUE(conf.readAll().contains("pellox.colorScheme=dark"));
    }
}

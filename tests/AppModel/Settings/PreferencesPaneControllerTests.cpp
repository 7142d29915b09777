// The Preferences pane over the real settings file and a real global file in a temporary folder.
#include "AppModel/Settings/PreferencesPaneController.h"
#include "AgentCore/PreferenceComposer.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "ModelKit/OpenAIProvider.h"
#include "support/TempWorkspace.h"

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// A missing or unreadable file also comes back as an empty array, so the tests that care whether
// the file is there ask QFileInfo::exists() as well.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString key()
{
    return QString::fromLatin1(PreferencesPaneController::settingsKey);
}

// With these four switches off no guidance line is left, so applying this profile ends in "no
// active preferences". A preference added later that is on by default must be switched off here
// too, or the removal cases stop testing removal.
PreferenceProfile neutral()
{
    PreferenceProfile profile;
    profile.planBeforeBigChanges = false;
    profile.verifyBeforeDone = false;
    profile.askBeforeRisky = false;
    profile.matchProjectStyle = false;
    return profile;
}

// Built with the composer itself, so the tests below check where the block goes and what surrounds
// it, not its wording. The block carries no final line break; the expected texts add one.
QString defaultBlock()
{
    return PreferenceComposer::block(PreferenceComposer::bulletList(PreferenceProfile().guidanceLines()));
}

// No on-device model, whatever the machine has.
PreferencesPaneController::ProviderSource noModel()
{
    // A null provider sends the pane straight to the built-in bullet list, and the status then
    // reads plain "applied" with no suffix.
    return [] { return std::shared_ptr<const ModelProvider>(); };
}

// An on-device model whose requests fail: a loopback port with nobody listening.
PreferencesPaneController::ProviderSource failingModel()
{
    QTcpServer closed;
    if (!closed.listen(QHostAddress::LocalHost))
        return noModel();
    // The port has to be read before close(), because a server that is not listening reports port
    // 0.
    const QUrl host(u"http://127.0.0.1:%1"_s.arg(closed.serverPort()));
    closed.close();
    // Captures the address by value: the pane calls this function after failingModel() has
    // returned and its locals are gone.
    return [host]() -> std::shared_ptr<const ModelProvider> {
        return std::make_shared<OpenAIProvider>(u"sk-test"_s, u"local"_s, Capabilities{}, std::nullopt,
                                                std::nullopt, host);
    };
}

// All tests here share the one file behind SettingsStore::standard(). It is removed on both sides
// of a test, so that no stored profile leaks into the next one.
class PreferencesPane : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(SettingsStore::standard().filePath()); }
    void TearDown() override { QFile::remove(SettingsStore::standard().filePath()); }
};

TEST_F(PreferencesPane, LoadPrefsFromTheStoredDataValue)
{
    // The fields that the second case can really use. Its "chatty" is no known verbosity and its
    // "yes" is a text where a bool belongs, so these two fall back to their defaults alone while
    // the other three keys still count.
    PreferenceProfile partial;
    partial.responseLanguage = PreferenceProfile::ResponseLanguage::french;
    partial.smallCommits = true;
    partial.planBeforeBigChanges = false;
    struct Case {
        const char *name;
        std::function<void(SettingsStore &)> store;
        PreferenceProfile expected;
    };
    const QList<Case> cases = {
        {"nothing stored", [](SettingsStore &) {}, PreferenceProfile()},
        {"some keys, one unusable",
         [](SettingsStore &s) {
             s.setData(key(), R"({"responseLanguage":"french","smallCommits":true,"planBeforeBigChanges":false,)"
                              R"("verbosity":"chatty","thoroughComments":"yes"})");
         },
         partial},
        {"a JSON array", [](SettingsStore &s) { s.setData(key(), "[1,2]"); }, PreferenceProfile()},
        {"not JSON", [](SettingsStore &s) { s.setData(key(), "{oops"); }, PreferenceProfile()},
        {"a text, not a data value",
         [](SettingsStore &s) { s.setString(key(), uR"({"smallCommits":true})"_s); }, PreferenceProfile()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture cleans up between tests, not between cases, so the value of the previous
        // case has to go here.
        QFile::remove(SettingsStore::standard().filePath());
        c.store(SettingsStore::standard());
        const auto before = SettingsStore::standard().dataValue(key());
        // The static reader and a newly built pane must agree on the same stored bytes, since the
        // pane takes its starting profile from them.
        EXPECT_EQ(PreferencesPaneController::loadPrefs(), c.expected);
        test::TempWorkspace data;
        PreferencesPaneController pane(data.path(u"pellox/AGENTS.md"_s), noModel());
        EXPECT_EQ(pane.prefs(), c.expected);
        EXPECT_EQ(SettingsStore::standard().dataValue(key()), before) << "reading writes nothing";
    }
}

TEST_F(PreferencesPane, EveryChangeStoresTheWholeProfileAndEmptiesTheStatus)
{
    test::TempWorkspace data;
    const QString path = data.write(u"pellox/AGENTS.md"_s, "mine\n");
    PreferencesPaneController pane(path, noModel());
    // Applying first gives the status a text, so the empty status after the edit below proves that
    // setPrefs() cleared it.
    QCoro::waitFor(pane.applyPreferences());
    ASSERT_EQ(pane.prefsStatus(), u"applied"_s);
    const QByteArray applied = bytesOf(path);

    PreferenceProfile edited = pane.prefs();
    edited.verbosity = PreferenceProfile::Verbosity::concise;
    edited.defaultLanguage = PreferenceProfile::Language::rust;
    pane.setPrefs(edited);
    EXPECT_EQ(pane.prefsStatus(), u""_s);
    // An edit goes to the settings at once but reaches AGENTS.md at the next applyPreferences(),
    // so the file still holds the block of the old profile.
    EXPECT_EQ(bytesOf(path), applied) << "the global file is not touched";
    const auto stored = SettingsStore::standard().dataValue(key());
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->contains('\n')) << "compact JSON";
    const QJsonObject object = QJsonDocument::fromJson(*stored).object();
    // The whole profile is stored, defaults included: two fields were edited, yet responseLanguage
    // is there as "auto". A new field in the profile changes this count.
    EXPECT_EQ(object.size(), 13);
    EXPECT_EQ(object.value(u"verbosity"_s).toString(), u"concise"_s);
    EXPECT_EQ(object.value(u"defaultLanguage"_s).toString(), u"rust"_s);
    EXPECT_EQ(object.value(u"responseLanguage"_s).toString(), u"auto"_s);
    EXPECT_TRUE(object.value(u"askBeforeRisky"_s).toBool());
    EXPECT_EQ(PreferencesPaneController::loadPrefs(), edited);
}

TEST_F(PreferencesPane, ApplyMergesTheManagedBlockIntoTheGlobalFile)
{
    const QString block = defaultBlock();
    const QString start = PreferenceComposer::startMarker;
    struct Case {
        const char *name;
        std::optional<QByteArray> before; // none: neither file nor folder
        PreferenceProfile profile;
        std::optional<QString> after; // none: the file is gone
        QString status;
    };
    // How the text around the block is tidied: "\n\nMy rules.\n\n\n\nMore.\n\n" loses its blank
    // lines at both ends, the run in the middle shrinks to one blank line, and a single line break
    // ends the file. With nothing active and no block to remove the file is not tidied at all: "
    // Mine.\n\n\n\n" stays byte for byte.
    const QList<Case> cases = {
        {"no folder yet", std::nullopt, PreferenceProfile(), block + u"\n"_s, u"applied"_s},
        {"only the user's text", "\n\nMy rules.\n\n\n\nMore.\n\n", PreferenceProfile(),
         block + u"\n\nMy rules.\n\nMore.\n"_s, u"applied"_s},
        {"an old block is replaced in place",
         (u"Top.\n\n"_s + start + u"\n## My preferences\n\n- old\n"_s + PreferenceComposer::endMarker
          + u"\n\nBottom.\n"_s)
             .toUtf8(),
         PreferenceProfile(), u"Top.\n\n"_s + block + u"\n\nBottom.\n"_s, u"applied"_s},
        {"a stray start marker is no block", (start + u"\nloose\n"_s).toUtf8(), PreferenceProfile(),
         block + u"\n\n"_s + start + u"\nloose\n"_s, u"applied"_s},
        {"nothing active removes the block and keeps the text",
         (u"Top.\n\n"_s + block + u"\n\nBottom.\n"_s).toUtf8(), neutral(), u"Top.\n\nBottom.\n"_s,
         u"no active preferences"_s},
        {"nothing active, the file held only the block", (block + u"\n"_s).toUtf8(), neutral(), std::nullopt,
         u"no active preferences"_s},
        {"nothing active, a file without a block", "  Mine.\n\n\n\n", neutral(), u"  Mine.\n\n\n\n"_s,
         u"no active preferences"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempWorkspace data;
        const QString path = data.path(u"pellox/AGENTS.md"_s);
        if (c.before)
            data.write(u"pellox/AGENTS.md"_s, *c.before);
        PreferencesPaneController pane(path, noModel());
        // Set before the spy and the connection below exist, so that they record nothing but what
        // applyPreferences() emits.
        pane.setPrefs(c.profile);
        QSignalSpy written(&pane, &PreferencesPaneController::globalInstructionsWritten);
        // Samples the flag at each changed signal. Exactly {true, false} means one signal after
        // the work began and one after it ended, with the flag already updated both times.
        QList<bool> generating;
        QObject::connect(&pane, &PreferencesPaneController::changed, &pane,
                         [&] { generating.append(pane.isGenerating()); });
        QCoro::waitFor(pane.applyPreferences());
        EXPECT_EQ(generating, (QList<bool>{true, false}));
        EXPECT_EQ(pane.prefsStatus(), c.status);
        EXPECT_EQ(QFileInfo::exists(path), c.after.has_value());
        if (c.after)
            EXPECT_EQ(QString::fromUtf8(bytesOf(path)), *c.after);
        // Has to be an ASSERT, as first() on an empty spy is not allowed.
        ASSERT_EQ(written.size(), 1);
        // The signal carries the new text of the file, or an empty text when the file was removed.
        // It is also sent when the text stayed the same, as in the last case.
        EXPECT_EQ(written.first().first().toString(), c.after.value_or(QString()));

        // Again: the block is replaced, never doubled.
        QCoro::waitFor(pane.applyPreferences());
        EXPECT_EQ(QFileInfo::exists(path), c.after.has_value());
        if (c.after)
            EXPECT_EQ(QString::fromUtf8(bytesOf(path)), *c.after);
    }
}

TEST_F(PreferencesPane, TheAppliedBodyIsTheCopyTakenAtTheStart)
{
    test::TempWorkspace data;
    const QString path = data.path(u"pellox/AGENTS.md"_s);
    PreferencesPaneController pane(path, failingModel());
    // A QCoro task starts running at the call and returns at its first suspension, so the profile
    // has been copied and the flag raised before the next line.
    QCoro::Task<> apply = pane.applyPreferences();
    ASSERT_TRUE(pane.isGenerating()) << "the model's request is under way";
    pane.setPrefs(neutral()); // edited while it runs
    EXPECT_EQ(pane.prefsStatus(), u""_s);
    QCoro::waitFor(std::move(apply));
    EXPECT_FALSE(pane.isGenerating());
    // Had the running apply read the edited profile, nothing would be active and there would be no
    // file. The default block shows that it worked from its own copy.
    EXPECT_EQ(QString::fromUtf8(bytesOf(path)), defaultBlock() + u"\n"_s);
    EXPECT_EQ(pane.prefsStatus(), u"applied · on-device"_s);
    // The edit itself is not lost: it was stored while the request ran, and finishing the apply
    // does not put the old profile back.
    EXPECT_EQ(PreferencesPaneController::loadPrefs(), neutral());
}

// The suffix tells that a model was available, not that its answer was used. When the request
// fails, the body comes from the built-in list and the status still names the device.
TEST_F(PreferencesPane, AnOnDeviceModelThatFailsStillSaysOnDevice)
{
    test::TempWorkspace data;
    const QString path = data.path(u"pellox/AGENTS.md"_s);
    PreferencesPaneController pane(path, failingModel());
    QCoro::waitFor(pane.applyPreferences());
    EXPECT_EQ(pane.prefsStatus(), u"applied · on-device"_s);
    EXPECT_EQ(QString::fromUtf8(bytesOf(path)), defaultBlock() + u"\n"_s) << "the built-in list";
}

TEST_F(PreferencesPane, FilesThatCannotTakeTheBlockAreLeftAsTheyWere)
{
    struct Case {
        const char *name;
        QString writeAt;
        QByteArray contents;
        QString status;
        // The folder case compares just the start, since the rest of that message is not fixed
        // here. The two expected texts also use different apostrophes, curly in the first and
        // straight in the second, and are compared as they stand.
        bool prefix; // the status starts with `status`
    };
    const QList<Case> cases = {
        // A file stands where the folder should be (permission bits do not bind root).
        {"the folder cannot be made", u"pellox"_s, "not a folder", u"couldn’t save: "_s, true},
        {"the file is not UTF-8", u"pellox/AGENTS.md"_s, "Caf\xe9 notes\n",
         u"couldn't save: the global AGENTS.md is not valid UTF-8 — fix or remove it first"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempWorkspace data;
        data.write(c.writeAt, c.contents);
        PreferencesPaneController pane(data.path(u"pellox/AGENTS.md"_s), noModel());
        QSignalSpy written(&pane, &PreferencesPaneController::globalInstructionsWritten);
        QCoro::waitFor(pane.applyPreferences());
        if (c.prefix)
            EXPECT_TRUE(pane.prefsStatus().startsWith(c.status)) << pane.prefsStatus().toStdString();
        else
            EXPECT_EQ(pane.prefsStatus(), c.status);
        EXPECT_FALSE(pane.isGenerating());
        // Compared as raw bytes: reading the lone 0xE9 as text and writing it back would replace
        // it, and the user's file would be damaged without a word.
        EXPECT_EQ(bytesOf(data.path(c.writeAt)), c.contents);
        EXPECT_EQ(written.size(), 0) << "the editor keeps its text";
    }
}

} // namespace

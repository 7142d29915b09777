// A session's skills: starter-skill updates resolved by using the new text,
// keeping the user's, or merging with a scripted helper model, against real
// files in the per-user skills folder and its seed record; attached skills.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Sidebar/SkillSeedState.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/ProviderError.h"
#include "Secrets/Keychain.h"
#include "support/KeyringLock.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/app/SessionStoreFixture.h"
#include "support/model/FakeProvider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::eventually;
using pellox::test::FakeProvider;
using pellox::test::runTask;
using Reply = FakeProvider::Reply;
using Update = SkillCatalog::SkillUpdate;

namespace {

// The update is looked up under the starter's own name, although both texts carry "name: seeded".
// kBase goes into the seed record and kTheirs into the skill file; the added words in kTheirs are
// what make an update count as modified by the user.
const QString kBase = u"---\nname: seeded\n---\nThe text shipped before.\n"_s;
const QString kTheirs = u"---\nname: seeded\n---\nThe text shipped before, with my own rule.\n"_s;

// The skills folder and the seed record belong to the user rather than to one test, so they are
// emptied both before and after each test. Most tests call offered() to put one update on offer,
// act on it through the session, then compare the note, the skill file and the seed record.
class SkillsTest : public pellox::test::SessionStoreFixture {
protected:
    void SetUp() override
    {
        clearUserSkills();
        session = make(m_folder.root());
        // A refresh may already be running once the session is made. Waiting for it here keeps it
        // from overlapping the files a test is about to write.
        ASSERT_TRUE(eventually([this] { return !session->isRefreshingCatalogs(); }));
    }
    void TearDown() override
    {
        // The session goes first, so that it is no longer there to use the files while they are
        // being deleted.
        session.reset();
        clearUserSkills();
    }
    // The seed record lies beside the skills folder, not inside it, so removing the folder alone
    // would leave old seeds behind for the next test.
    static void clearUserSkills()
    {
        QDir(SkillCatalog::globalSkillsDirectory()).removeRecursively();
        QFile::remove(SkillSeedState::path());
    }

    const SkillCatalog::Starter &starter() const { return SkillCatalog::starterLibrary().first(); }
    QString categoryFolder() const
    {
        return QDir(SkillCatalog::globalSkillsDirectory()).filePath(SkillCatalog::categoryFolder(starter().category));
    }
    QString skillFile() const { return QDir(categoryFolder()).filePath(starter().filename); }
    // A file that cannot be opened reads as an empty string, so a missing skill file shows up as a
    // failed comparison with the expected text.
    static QString read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Creates missing parent folders and replaces earlier contents. A failed ASSERT_TRUE leaves
    // only this helper; the calling test is marked as failed but runs on.
    static void write(const QString &path, const QString &text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    void settle() { ASSERT_TRUE(eventually([this] { return !session->isRefreshingCatalogs(); })); }

    // The first starter seeded with an older text and edited by the user: on offer.
    Update offered()
    {
        // Both the record and the file must be in place before the refresh, which builds the
        // update from three texts: base from the record, theirs from the file and ours from the
        // starter library.
        SkillSeedState::save({{starter().name(), kBase}});
        write(skillFile(), kTheirs);
        session->refreshSkillUpdates();
        settle();
        // Found by name in any letter case.
        const std::optional<Update> update = session->skillUpdate(starter().name().toUpper());
        // ASSERT macros need a function that returns void, so this one expects, then returns an
        // empty update by hand when there is none.
        EXPECT_TRUE(update);
        if (!update)
            return {};
        EXPECT_EQ(update->base, kBase);
        EXPECT_EQ(update->theirs, kTheirs);
        EXPECT_EQ(update->ours, starter().contents);
        EXPECT_TRUE(update->userModified());
        return *update;
    }
    // The category folder becomes a file: no skill file can be written there.
    void blockTheCategoryFolder()
    {
        // This deletes the user's skill file along with the folder, so call it after offered(),
        // and don't expect to read kTheirs back afterwards. Until the plain file is removed,
        // nothing can be created below that path.
        QDir(categoryFolder()).removeRecursively();
        write(categoryFolder(), u"in the way"_s);
    }
    QString note() const { return session->skillMergeNotes().value(starter().name()); }
    QString seed() const { return SkillSeedState::load().value(starter().name()); }

    // Unlike the rejected reply in the merge test, this has front matter, with the starter's real
    // name and category.
    QString mergedText() const
    {
        return u"---\nname: "_s + starter().name() + u"\ncategory: "_s + starter().category
            + u"\n---\nThe new guidance, with my own rule.\n"_s;
    }

    std::unique_ptr<AgentViewModel> session;
};

TEST_F(SkillsTest, TheSeedRecordReadsAsAMapOfTexts)
{
    EXPECT_TRUE(SkillSeedState::load().isEmpty()); // missing
    const QHash<QString, QString> seeds{{u"pdf"_s, u"a"_s}, {u"charts"_s, u"b\nc"_s}};
    SkillSeedState::save(seeds);
    EXPECT_EQ(SkillSeedState::load(), seeds);
    EXPECT_EQ(QFileInfo(SkillSeedState::path()).dir(), QFileInfo(SkillCatalog::globalSkillsDirectory()).dir());
    // In turn: text that is no JSON, an array instead of an object, and an object whose value is a
    // number instead of a text. Each reads as an empty map, just like a missing record.
    for (const QByteArray &broken : {QByteArray("{not json"), QByteArray("[\"a\"]"), QByteArray("{\"a\": 1}")}) {
        SCOPED_TRACE(broken.toStdString());
        QFile file(SkillSeedState::path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(broken);
        // Closing flushes the bytes to disk. Otherwise load() could find an empty file and the
        // check would pass without ever reading the broken text.
        file.close();
        EXPECT_TRUE(SkillSeedState::load().isEmpty());
    }
}

TEST_F(SkillsTest, UseNewAndKeepMine)
{
    // The two choices differ in what the file ends up holding, but both move the seed from kBase
    // to the starter's current text. That is why the offer disappears even when the user's version
    // stays.
    struct Case {
        const char *name;
        std::function<void(AgentViewModel &, const Update &)> act;
        QString file;
        QString note;
    };
    const Case cases[] = {
        {"use new", [](AgentViewModel &m, const Update &u) { m.useNewSkill(u); }, starter().contents,
         u"Updated to the new version ✓"_s},
        {"keep mine", [](AgentViewModel &m, const Update &u) { m.keepMineSkill(u); }, kTheirs,
         u"Kept your version."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the seed back to kBase and the file back to kTheirs, so each case starts from the
        // same offer whatever the one before it left.
        const Update update = offered();
        c.act(*session, update);
        // Checked before settle(), so the note has to be set by the time the action returns,
        // without waiting for the refresh.
        EXPECT_EQ(note(), c.note);
        settle();
        EXPECT_EQ(read(skillFile()), c.file);
        EXPECT_EQ(seed(), starter().contents);
        EXPECT_FALSE(session->skillUpdate(starter().name()));
    }
    // The new text is now one of the session's skills.
    EXPECT_TRUE(std::any_of(session->availableSkills().begin(), session->availableSkills().end(),
                            [this](const SkillDefinition &skill) { return skill.name == starter().name(); }));
}

TEST_F(SkillsTest, UseNewThatCannotBeWrittenSaysSoAndChangesNothing)
{
    const Update update = offered();
    blockTheCategoryFolder();
    session->useNewSkill(update);
    EXPECT_EQ(note(), u"Couldn't save the new version — your version is unchanged."_s);
    // With the seed still at kBase the same update remains on offer, so the user can try again.
    EXPECT_EQ(seed(), kBase);
    EXPECT_EQ(session->skillUpdate(starter().name()), update);
    EXPECT_EQ(read(categoryFolder()), u"in the way"_s);
}

TEST_F(SkillsTest, Merges)
{
    const QString rejected = u"Sorry, I can't merge these."_s;
    struct Case {
        const char *name;
        std::optional<Reply> reply; // none: no helper model
        bool blocked;
        QString note;
        bool merged;
    };
    // The good merge arrives in two pieces, the first 20 characters and then the rest, so it is
    // accepted only if the streamed pieces are joined before they are judged.
    const Case cases[] = {
        {"a good merge", Reply::text({mergedText().left(20), mergedText().mid(20)}), false,
         u"Merged ✓ — review it below."_s, true},
        {"a rejected reply", Reply::text(rejected), false,
         u"Couldn't merge automatically — your version is unchanged. Try again or edit by hand."_s, false},
        {"a failed stream", Reply::failure(ProviderError::http(503, u"busy"_s)), false,
         u"Couldn't merge automatically — your version is unchanged. Try again or edit by hand."_s, false},
        {"no model", std::nullopt, false,
         u"No model available to merge — add an OpenRouter key, or use “Use new”/“Keep mine”."_s, false},
        {"a merge that cannot be saved", Reply::text(mergedText()), true,
         u"Couldn't save the merge — your version is unchanged."_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Update update = offered();
        if (c.blocked)
            blockTheCategoryFolder();
        // Left without a provider when the case has no reply, which is how mergeSkill is told that
        // there is no model.
        ContextCompactor::HelperChoice helper;
        std::shared_ptr<FakeProvider> provider;
        if (c.reply) {
            provider = std::make_shared<FakeProvider>(QList<Reply>{*c.reply});
            helper = {.provider = provider, .model = u"helper-model"_s};
        }
        runTask(session->mergeSkill(update, helper));
        EXPECT_EQ(note(), c.note);
        EXPECT_TRUE(session->mergingSkills().isEmpty());
        if (provider) {
            // Exactly one request for each case with a provider, including the failed stream: a
            // 503 is not retried.
            ASSERT_EQ(provider->requests().size(), 1);
            EXPECT_EQ(provider->requests()[0].model, u"helper-model"_s);
            EXPECT_TRUE(provider->requests()[0].messages[0].content.contains(kTheirs));
        }
        settle();
        if (c.merged) {
            // Trimmed on both sides, so a different number of newlines at the end of the saved
            // file doesn't matter.
            EXPECT_EQ(read(skillFile()).trimmed(), mergedText().trimmed());
            EXPECT_EQ(seed(), starter().contents);
            EXPECT_FALSE(session->skillUpdate(starter().name()));
        } else {
            EXPECT_EQ(seed(), kBase);
            // In the blocked case the user's file was already removed by the set-up, so there is
            // nothing to compare.
            if (!c.blocked)
                EXPECT_EQ(read(skillFile()), kTheirs);
        }
        // The path is a folder in most cases and a plain file in the blocked one. Each call
        // handles one of the two, leaving the path free for the next offered().
        QDir(categoryFolder()).removeRecursively();
        QFile::remove(categoryFolder());
    }
}

TEST_F(SkillsTest, AMergeWithoutAKeyOrOnDeviceModelHasNoModel)
{
    const pellox::test::KeyringLock keyringLock;
    Keychain::remove(keychainAccount(Backend::openRouter));
    session->setBackend(Backend::openRouter);
    const Update update = offered();
    // No helper is passed, so mergeSkill has to look for a model itself and finds none.
    runTask(session->mergeSkill(update));
    EXPECT_EQ(note(), u"No model available to merge — add an OpenRouter key, or use “Use new”/“Keep mine”."_s);
    EXPECT_EQ(read(skillFile()), kTheirs);
    settle();
}

TEST_F(SkillsTest, ASecondMergeWhileOneRunsReturnsAtOnce)
{
    const Update update = offered();
    // The delay keeps the first merge in flight while the second is tried.
    auto slow = std::make_shared<FakeProvider>(
        QList<Reply>{Reply::delayed(std::chrono::milliseconds(300), Reply::text(mergedText()))});
    auto other = std::make_shared<FakeProvider>(QList<Reply>{Reply::text(mergedText())});
    // A QCoro task runs at once up to its first suspension, so the merge is already registered and
    // its note set before anything waits for it. The task is kept so that it can be finished
    // below.
    QCoro::Task<> first = session->mergeSkill(update, ContextCompactor::HelperChoice{slow, u"slow"_s});
    EXPECT_EQ(session->mergingSkills(), QSet<QString>{starter().name()});
    EXPECT_EQ(note(), u"Merging your changes with the update…"_s);

    runTask(session->mergeSkill(update, ContextCompactor::HelperChoice{other, u"other"_s}));
    // The second call ends without asking its model and leaves the first one's note alone.
    EXPECT_TRUE(other->requests().isEmpty());
    EXPECT_EQ(note(), u"Merging your changes with the update…"_s);

    runTask(std::move(first));
    EXPECT_EQ(note(), u"Merged ✓ — review it below."_s);
    EXPECT_EQ(slow->requests().size(), 1);
    settle();
}

TEST_F(SkillsTest, TogglesIgnoreLetterCaseAndSaveTheSession)
{
    session->setSessionSkills({u"pdf"_s});
    // Something was asked, so the session is saved.
    session->transcript()->append(pellox::test::transcriptRow(TranscriptItem::Kind::user, u"hi"_s));
    struct Case {
        QString toggled;
        QStringList after;
    };
    // The cases build on each other, so their order matters: "Charts" is added to pdf, "PDF" then
    // removes pdf, and "charts" removes Charts, leaving nothing. An added skill keeps the letter
    // case it was toggled with.
    const Case cases[] = {
        {u"Charts"_s, {u"pdf"_s, u"Charts"_s}},
        {u"PDF"_s, {u"Charts"_s}},
        {u"charts"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.toggled.toStdString());
        session->toggleSkill(c.toggled);
        EXPECT_EQ(session->sessionSkills(), c.after);
        EXPECT_EQ(session->isSkillAttached(c.toggled.toLower()), c.after.contains(c.toggled, Qt::CaseInsensitive));
        const QStringList expected = c.after;
        // Saving may finish after the toggle returns, so the file is polled. For the last case a
        // saved session with no skills entry counts the same as one with an empty list.
        EXPECT_TRUE(eventually([&] {
            const std::optional<PersistedSession> saved = m_files.load(session->sessionID());
            return saved && saved->skills.value_or(QStringList()) == expected;
        }));
    }
    // The default skills of new sessions are another setting.
    EXPECT_FALSE(SettingsStore::standard().stringListValue(u"pellox.defaultSkills"_s));
}

TEST_F(SkillsTest, TheHelperModel)
{
    // No on-device model: a key gives the back-end's standard-tier model.
    const ContextCompactor::HelperChoice none = AgentViewModel::helperModel(QString(), Backend::openRouter);
    EXPECT_FALSE(none.provider);
    EXPECT_EQ(none.model, QString());
    for (const Backend backend : {Backend::openRouter, Backend::anthropic}) {
        SCOPED_TRACE(toString(backend).toStdString());
        const ContextCompactor::HelperChoice cloud = AgentViewModel::helperModel(u"key"_s, backend);
        ASSERT_TRUE(cloud.provider);
        EXPECT_EQ(cloud.model, ModelCatalog::bestModel(backend, ModelTier::standard, {Modality::text}, true, false, 0, {}));
        // The comparison above would also hold if both sides were empty.
        EXPECT_NE(cloud.model, QString());
    }
    // A ready on-device model wins even with a key.
    pellox::test::TempWorkspace modelFolder;
    modelFolder.write(u"config.json"_s, "{}");
    // Set only after the cloud checks, which need there to be no on-device model. A folder with
    // just a minimal config.json is enough to count as ready.
    const pellox::test::ScopedEnv modelDirectory("PELLOX_MLX_MODEL_DIR", modelFolder.root().toUtf8());
    const ContextCompactor::HelperChoice local = AgentViewModel::helperModel(u"key"_s, Backend::openRouter);
    ASSERT_TRUE(local.provider);
    EXPECT_EQ(local.model, u"local"_s);
}

} // namespace

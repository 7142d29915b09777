// The session view model's state after its start, the settings it reads and
// writes, its observers, keys, the lazy isolation and its folder properties,
// on real settings, keyring, folders and session store.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Session/LiveStatus.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "BrowserKit/BrowserSession.h"
#include "ModelKit/EnvironmentKeys.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/ModelInfo.h"
#include "Secrets/Keychain.h"
#include "SessionStore/AsyncFileStore.h"
#include "support/KeyringLock.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::runTask;
using pellox::test::TempWorkspace;

namespace {

// Keys that clearSettings removes. A test that writes another key has to add it here, or its value
// leaks into later tests.
const char *const kKeys[] = {"pellox.approvalPolicy", "pellox.autoApprove", SessionDefaults::defaultModelKey,
                             SessionDefaults::defaultBackendKey, SessionDefaults::defaultEffortKey,
                             SessionDefaults::defaultSkillsKey};

// Fixture for models over the real settings store. Tests build their models through make() so that
// they can write settings first and decide when a model is destroyed.
class AgentViewModelTest : public ::testing::Test {
protected:
    // Clearing before the test as well as after it keeps a value left by another suite or an
    // aborted run from changing the expected defaults.
    void SetUp() override { clearSettings(); }
    void TearDown() override { clearSettings(); }
    static void clearSettings()
    {
        for (const char *key : kKeys)
            SettingsStore::standard().remove(QString::fromLatin1(key));
    }
    // The home and base arguments go to the constructor unchanged. Models made by one test share
    // the same session store.
    std::unique_ptr<AgentViewModel> make(std::optional<QUrl> home = std::nullopt,
                                         std::optional<QString> base = std::nullopt)
    {
        return std::make_unique<AgentViewModel>(QUrl::fromLocalFile(m_folder.root()), home, base, m_store);
    }
    // Gives nullopt for a key that is not stored, so a test can tell "never written" from "written
    // as empty text".
    static std::optional<QString> stored(const char *key)
    {
        return SettingsStore::standard().stringValue(QString::fromLatin1(key));
    }

    TempWorkspace m_folder;
    TempWorkspace m_sessions;
    // Takes its path from m_sessions, so it has to be declared after that folder.
    std::shared_ptr<AsyncFileStore> m_store =
        std::make_shared<AsyncFileStore>(FileStore(FileStore::Options{m_sessions.root()}));
};

TEST_F(AgentViewModelTest, StartsWithTheDefaultsAndWritesNothing)
{
    const auto model = make();
    EXPECT_EQ(model->sessionTitle(), u"New session"_s);
    EXPECT_EQ(model->approvalPolicy(), ApprovalPolicy::autoApproveAll);
    EXPECT_TRUE(model->reasoningExpanded());
    // Only the greeting.
    ASSERT_EQ(model->transcript()->size(), 1);
    EXPECT_EQ(model->transcript()->at(0).title, u"pellox"_s);
    EXPECT_FALSE(SettingsStore::standard().contains(u"pellox.approvalPolicy"_s));
    // The view model and the session it shows have separate identities, so the two ids must not be
    // used for each other.
    EXPECT_NE(model->id(), model->sessionID());
    EXPECT_EQ(model->model(), SessionDefaults::defaultModel());
    EXPECT_EQ(model->workingDirectory(), QUrl::fromLocalFile(m_folder.root()));
    // The port follows from the session id: computing it again from the same id gives the same
    // number.
    EXPECT_EQ(model->browserCDPPort(), SessionDefaults::browserCDPPort(model->sessionID()));
    EXPECT_TRUE(model->sessionSkills().isEmpty());
    EXPECT_TRUE(AgentViewModel::liveInstances().contains(model.get()));
    // The model list starts with the automatic choice, then the whole catalog.
    ASSERT_EQ(AgentViewModel::models().size(), ModelCatalog::all().size() + 1);
    EXPECT_EQ(AgentViewModel::models().first().id, u"auto"_s);
    EXPECT_EQ(AgentViewModel::autoModel().label, u"Auto · local↔cloud"_s);
    // A token of 32 random bytes, the same on every use.
    const QString token = model->credentialProxyToken();
    // 32 bytes written as two characters each make 64 characters.
    EXPECT_EQ(token.size(), 64);
    EXPECT_EQ(model->credentialProxyToken(), token);
}

TEST_F(AgentViewModelTest, GoneInstancesLeaveTheLiveSet)
{
    // Kept for its address alone: after the inner block it points at a destroyed object and must
    // not be dereferenced.
    AgentViewModel *raw = nullptr;
    {
        const auto model = make();
        raw = model.get();
    }
    EXPECT_FALSE(AgentViewModel::liveInstances().contains(raw));
}

TEST_F(AgentViewModelTest, ApprovalPolicyFromTheSettingsAndTheOlderSwitch)
{
    struct Case {
        const char *name;
        std::optional<QString> policy;
        std::optional<QString> autoApprove; // written as text; "true"/"false" read as Booleans
        ApprovalPolicy expected;
        // What the policy key holds after loading. Loading can write settings, so the cases check
        // the store as well as the returned value.
        std::optional<QString> policyAfter;
        bool autoApproveKept;
    };
    // The older switch is converted when it stands alone and reads as a Boolean: "true" gives all
    // and stores "all", "false" gives reads and stores "reads", and the switch is removed. With a
    // stored policy the switch is ignored and kept. "maybe" is no Boolean, so it is kept and the
    // default applies. An unknown policy such as "never" also gives the default but is not
    // overwritten.
    const Case cases[] = {
        {"nothing stored", {}, {}, ApprovalPolicy::autoApproveAll, {}, false},
        {"stored policy", u"edits"_s, {}, ApprovalPolicy::autoApproveEdits, u"edits"_s, false},
        {"unknown policy", u"never"_s, {}, ApprovalPolicy::autoApproveAll, u"never"_s, false},
        {"policy wins over the switch", u"manual"_s, u"true"_s, ApprovalPolicy::manual, u"manual"_s, true},
        {"switch on", {}, u"true"_s, ApprovalPolicy::autoApproveAll, u"all"_s, false},
        {"switch off", {}, u"false"_s, ApprovalPolicy::autoApproveReads, u"reads"_s, false},
        {"switch not a Boolean", {}, u"maybe"_s, ApprovalPolicy::autoApproveAll, {}, true},
    };
    SettingsStore &settings = SettingsStore::standard();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Needed before each case because the load in the previous one may have stored a policy.
        clearSettings();
        if (c.policy)
            settings.setString(u"pellox.approvalPolicy"_s, *c.policy);
        if (c.autoApprove)
            settings.setString(u"pellox.autoApprove"_s, *c.autoApprove);
        // The load has to come first: the two checks after it look at what it left in the
        // settings.
        EXPECT_EQ(AgentViewModel::loadApprovalPolicy(), c.expected);
        EXPECT_EQ(stored("pellox.approvalPolicy"), c.policyAfter);
        EXPECT_EQ(settings.contains(u"pellox.autoApprove"_s), c.autoApproveKept);
    }
}

TEST_F(AgentViewModelTest, AssigningThePolicyAlwaysStoresIt)
{
    const auto model = make();
    QSignalSpy changed(model.get(), &AgentViewModel::approvalPolicyChanged);
    // The model already starts with this policy while nothing is stored. Assigning the equal value
    // sends no signal but still writes "all", so the default becomes an explicit stored choice.
    model->setApprovalPolicy(ApprovalPolicy::autoApproveAll);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(stored("pellox.approvalPolicy"), u"all"_s);
    model->setApprovalPolicy(ApprovalPolicy::manual);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(stored("pellox.approvalPolicy"), u"manual"_s);
}

TEST_F(AgentViewModelTest, SkillsComeFromTheDefaultSkillsSetting)
{
    // Set before the model is made, which then starts with these skills in the same order.
    SessionDefaults::setDefaultSkills({u"pdf"_s, u"charts"_s});
    EXPECT_EQ(make()->sessionSkills(), (QStringList{u"pdf"_s, u"charts"_s}));
}

TEST_F(AgentViewModelTest, RepositoryAndBaseBranchRules)
{
    const QString cwd = m_folder.root();
    struct Case {
        const char *name;
        std::optional<QUrl> home;
        std::optional<QString> base;
        bool isolated;
        std::optional<QString> baseAfter;
    };
    // Isolation needs a home that differs from the working folder. The dot segments in
    // "/./sub/../" cancel out to the folder itself, so that home counts as equal, although the
    // test never creates "sub". A base branch is kept even without a home, while an empty one
    // becomes nullopt.
    const Case cases[] = {
        {"no home", {}, u"main"_s, false, u"main"_s},
        {"home is the folder", QUrl::fromLocalFile(cwd), {}, false, {}},
        {"home with dot segments", QUrl::fromLocalFile(cwd + u"/./sub/../"_s), {}, false, {}},
        {"another home", QUrl::fromLocalFile(m_sessions.root()), u""_s, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = make(c.home, c.base);
        EXPECT_EQ(model->isIsolated(), c.isolated);
        EXPECT_EQ(model->repoHome().has_value(), c.isolated);
        EXPECT_EQ(model->worktreeBase(), c.baseAfter);
    }
}

TEST_F(AgentViewModelTest, BackEndSwitchKeepsOrResetsTheModel)
{
    // Ids are taken from the catalog, so the test keeps working when the catalog's models change.
    // Both back-ends need at least one cloud model, since first() requires a non-empty list.
    const QString openAIModel = ModelCatalog::cloudModels(Backend::openai).first().id;
    const QString anthropicModel = ModelCatalog::cloudModels(Backend::anthropic).first().id;
    struct Case {
        const char *name;
        QString model;
        QString expected;
    };
    // The switch goes from openai to anthropic. The openai id falls back to "auto" because
    // anthropic does not offer it; the anthropic id, "auto" and "local" survive.
    const Case cases[] = {
        {"model the new back-end lacks", openAIModel, u"auto"_s},
        {"model the new back-end has", anthropicModel, anthropicModel},
        {"automatic", u"auto"_s, u"auto"_s},
        {"on-device", u"local"_s, u"local"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearSettings();
        // Has to precede make(), so that the model starts on openai and the later setBackend is a
        // real change.
        SessionDefaults::setDefaultBackend(Backend::openai);
        const auto model = make();
        model->setModel(c.model);
        // A marker value: the switch must clear it, which the last check of the loop looks for.
        model->setLastAnnouncedModel(u"x"_s);
        model->setBackend(Backend::anthropic);
        EXPECT_EQ(model->model(), c.expected);
        // The stored default follows the model after the switch, including the fallback to "auto".
        EXPECT_EQ(stored(SessionDefaults::defaultModelKey), c.expected);
        EXPECT_EQ(SessionDefaults::defaultBackend(), Backend::anthropic);
        EXPECT_TRUE(model->lastAnnouncedModel().isEmpty());
    }
}

TEST_F(AgentViewModelTest, AnEqualBackEndDoesNothingAndHydratingSilencesTheObservers)
{
    SessionDefaults::setDefaultBackend(Backend::openai);
    const auto model = make();
    model->setLastAnnouncedModel(u"x"_s);
    QSignalSpy changed(model.get(), &AgentViewModel::backendChanged);
    // Setting the current back-end again returns without a signal and without clearing the
    // announced model.
    model->setBackend(Backend::openai);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model->lastAnnouncedModel(), u"x"_s);

    // While this flag is set, the setters still change the model's own values and signal, but
    // leave the stored defaults for new sessions alone.
    model->setIsHydratingModel(true);
    model->setModel(u"some/model"_s);
    model->setBackend(Backend::gemini);
    model->setReasoningEffort(ReasoningEffort::high);
    // The count covers both calls: none for the equal back-end, one for gemini.
    EXPECT_EQ(changed.count(), 1);
    // The default written before the model was made is still there, although the model itself has
    // moved to gemini.
    EXPECT_EQ(SessionDefaults::defaultBackend(), Backend::openai);
    EXPECT_NE(SessionDefaults::defaultModel(), u"some/model"_s);
    EXPECT_EQ(SessionDefaults::defaultEffort(), std::nullopt);
    EXPECT_EQ(model->model(), u"some/model"_s);

    // With the flag off again, clearing the effort is a change from high and is written to the
    // settings.
    model->setIsHydratingModel(false);
    model->setReasoningEffort(std::nullopt);
    // Passes only if the key is stored with empty text. A missing key turns into "x", which
    // differs from the empty text and fails the check.
    EXPECT_FALSE(stored(SessionDefaults::defaultEffortKey).value_or(u"x"_s) != u""_s);
}

TEST_F(AgentViewModelTest, RunningSetsAndClearsItsStartTime)
{
    const auto model = make();
    model->setIsRunning(true);
    const auto started = model->runStartedAt();
    ASSERT_TRUE(started);
    // Lets the clock advance, so a start time wrongly taken again by the next call would differ
    // from the first.
    test::spinFor(std::chrono::milliseconds(5));
    model->setIsRunning(true);
    EXPECT_EQ(model->runStartedAt(), started);
    model->setIsRunning(false);
    EXPECT_FALSE(model->runStartedAt());
}

// Counts as soon as it is called, since a QCoro::Task runs eagerly until its first suspension, and
// this one never suspends. The pointer must stay valid for the call.
QCoro::Task<std::optional<QString>> countCall(int *calls)
{
    ++*calls;
    co_return std::nullopt;
}

TEST_F(AgentViewModelTest, TypingStartsOneIsolation)
{
    const auto model = make();
    int calls = 0;
    // The lambda is no coroutine itself; it passes a pointer to countCall, so no coroutine frame
    // depends on the lambda's captures.
    model->setOnLazyIsolate([&calls] { return countCall(&calls); });
    model->setInput(u"h"_s);
    EXPECT_EQ(calls, 0); // not wanted yet
    model->setWantsLazyIsolation(true);
    model->setInput(QString());
    EXPECT_EQ(calls, 0); // an empty composer is no intent
    // Four assignments, the last one repeating the text, and the explicit intent after them must
    // together start a single isolation.
    for (const QString &text : {u"h"_s, u"he"_s, u"hel"_s, u"hel"_s})
        model->setInput(text);
    model->noteTurnIntent();
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(model->isolationTask());
    // The callback finishes without suspending, so the handle is already finished here. It stays
    // available afterwards and can still be waited for.
    EXPECT_TRUE(model->isolationTask()->isFinished());
    runTask(TaskHandle::wait(model->isolationTask()));
}

TEST_F(AgentViewModelTest, ToggledActivitiesAndStepsAlwaysNotify)
{
    const auto model = make();
    QSignalSpy activities(model.get(), &AgentViewModel::collapsedActivitiesChanged);
    QSignalSpy steps(model.get(), &AgentViewModel::expandedStepsChanged);
    const QUuid id = QUuid::createUuid();
    model->toggleActivity(id);
    EXPECT_TRUE(model->collapsedActivities().contains(id));
    model->toggleActivity(id);
    EXPECT_FALSE(model->collapsedActivities().contains(id));
    model->toggleStep(id);
    EXPECT_TRUE(model->expandedSteps().contains(id));
    // Removing an id notifies just as adding one does: two toggles of the activity give two
    // signals, one toggle of the step gives one.
    EXPECT_EQ(activities.count(), 2);
    EXPECT_EQ(steps.count(), 1);
}

TEST_F(AgentViewModelTest, ApiKeyFromTheKeyringThenTheStartEnvironment)
{
    // The keyring item wins; without one, the variable read at start.
    const pellox::test::KeyringLock keyringLock; // other suites store Gemini's item too
    const QString account = keychainAccount(Backend::gemini);
    // An item left behind by an earlier run would hide the cases without a keyring item.
    Keychain::remove(account);
    EXPECT_EQ(runTask(AgentViewModel::apiKey(Backend::gemini)), QString());
    {
        // The block ends the variable's scope before the key is asked for, so the value found
        // afterwards is the one that takeFromEnvironment kept.
        const test::ScopedEnv variable(envVar(Backend::gemini).toUtf8().constData(), "env-key");
        EnvironmentKeys::takeFromEnvironment();
    }
    EXPECT_EQ(runTask(AgentViewModel::apiKey(Backend::gemini)), u"env-key"_s);
    // The environment key is still held at this point, so getting "ring-key" shows the order of
    // the two sources.
    ASSERT_TRUE(Keychain::set(u"ring-key"_s, account));
    EXPECT_EQ(runTask(AgentViewModel::apiKey(Backend::gemini)), u"ring-key"_s);
    Keychain::remove(account);

    // An item that holds the empty text is still the answer: the variable is
    // not consulted. (Keychain::set removes on empty; another program's item
    // can hold it, so the test writes one as secret-tool would.)
    QProcess tool;
    tool.start(u"secret-tool"_s, {u"store"_s, u"--label=empty key"_s, u"service"_s, QString::fromLatin1(Keychain::service),
                                  u"account"_s, account});
    ASSERT_TRUE(tool.waitForStarted());
    // secret-tool reads the secret from its standard input. Closing the channel without writing
    // anything stores an empty secret and lets the tool finish.
    tool.closeWriteChannel();
    // Bounded at twenty seconds, so a keyring that waits for something cannot hang the suite.
    ASSERT_TRUE(tool.waitForFinished(20'000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    // Confirms that the item reads back as empty before the lookup under test relies on it.
    ASSERT_EQ(Keychain::get(account), QString());
    EXPECT_EQ(runTask(AgentViewModel::apiKey(Backend::gemini)), QString());
    Keychain::remove(account);
    // With the item gone the environment key shows again, which proves that the empty item was
    // what had hidden it.
    EXPECT_EQ(runTask(AgentViewModel::apiKey(Backend::gemini)), u"env-key"_s);
}

TEST_F(AgentViewModelTest, FolderAndPullRequestProperties)
{
    const QUrl repo = QUrl::fromLocalFile(m_sessions.root());
    const auto plain = make();
    // Without a worktree there is no worktree branch, so the session branch falls back to this
    // persisted one.
    plain->setPersistedPRBranch(u"feature"_s);
    EXPECT_FALSE(plain->worktreeBranch());
    EXPECT_EQ(plain->homeDirectory(), plain->workingDirectory());
    EXPECT_EQ(plain->sessionBranch(), u"feature"_s);

    // Both spellings must give the same branch. The name is taken from the last path component,
    // "s-3f9a1c", and a trailing slash must not turn that into an empty one.
    for (const QString &suffix : {u""_s, u"/"_s}) {
        auto isolated = std::make_unique<AgentViewModel>(
            QUrl::fromLocalFile(m_sessions.root() + u"/.pellox/worktrees/s-3f9a1c"_s + suffix), repo,
            u"main"_s, m_store);
        // A different branch on purpose: in an isolated session the worktree's own branch wins
        // over the persisted one.
        isolated->setPersistedPRBranch(u"other"_s);
        EXPECT_TRUE(isolated->isIsolated());
        EXPECT_EQ(isolated->homeDirectory(), repo);
        EXPECT_EQ(isolated->worktreeBranch(), u"pellox/s-3f9a1c"_s);
        EXPECT_EQ(isolated->sessionBranch(), u"pellox/s-3f9a1c"_s);
    }

    struct Case {
        const char *name;
        std::optional<QString> branch, url, status;
        bool seeded;
        std::optional<PRStatus> expected;
    };
    // Seeding needs a branch and a non-empty address. The status is optional: "draft" is not
    // recognised, so the state is seeded without one.
    const Case cases[] = {
        {"open", u"feature"_s, u"https://x/pr/1"_s, u"merged"_s, true, PRStatus::merged},
        {"unknown status", u"feature"_s, u"https://x/pr/1"_s, u"draft"_s, true, std::nullopt},
        {"empty address", u"feature"_s, u""_s, u"open"_s, false, std::nullopt},
        {"no branch", {}, u"https://x/pr/1"_s, u"open"_s, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        plain->setPersistedPRBranch(c.branch);
        plain->setPersistedPROpenURL(c.url);
        plain->setPersistedPRStatus(c.status);
        plain->setBaseBranch(std::nullopt);
        // All cases use the same model, and the third follows two that were seeded. An incomplete
        // set of values must therefore remove the earlier state, not just skip the seeding.
        plain->seedPRStateFromPersisted();
        ASSERT_EQ(plain->prState().has_value(), c.seeded);
        if (c.seeded) {
            EXPECT_EQ(plain->prState()->status, c.expected);
            // The missing base branch appears in the state as empty text.
            EXPECT_EQ(plain->prState()->base, QString());
            EXPECT_EQ(plain->prState()->openPRURL, c.url);
        }
    }
}

} // namespace

namespace {

TEST_F(AgentViewModelTest, TheCommandMenuTheBrowserAndOtherSessionsGoThroughTheViewModel)
{
    const auto model = make();
    QSignalSpy input(model.get(), &AgentViewModel::inputChanged);
    // A command with an argument hint is put into the composer with a trailing space, ready for
    // the argument, and is not sent.
    model->selectCommand(SlashCommand{.name = u"model"_s, .argHint = u"<id>"_s});
    EXPECT_EQ(model->input(), u"/model "_s);
    // Produces "/model " again. The setter sees equal text, so the count stays at one.
    model->autocompleteCommand(SlashCommand{.name = u"model"_s});
    EXPECT_EQ(input.count(), 1); // the same text notifies nobody
    // A command without an argument is sent at once, which empties the composer.
    model->selectCommand(SlashCommand{.name = u"clear"_s});
    EXPECT_EQ(model->input(), QString());
    // Two more signals after the first: the composer takes the command's text and is then emptied.
    EXPECT_EQ(input.count(), 3);

    QSignalSpy browser(model.get(), &AgentViewModel::browserChanged);
    const std::shared_ptr<BrowserSession> headless = model->ensureBrowser(false);
    ASSERT_TRUE(headless);
    EXPECT_EQ(model->browser(), headless);
    EXPECT_EQ(model->browserVisible(), false);
    // Asking again with the same visibility returns the existing session and does not signal.
    EXPECT_EQ(model->ensureBrowser(false), headless);
    EXPECT_EQ(browser.count(), 1);
    // A different visibility replaces the session. The test still holds the headless one, so the
    // new object cannot reuse its address and the inequality below is meaningful.
    const std::shared_ptr<BrowserSession> visible = model->ensureBrowser(true);
    EXPECT_NE(visible, headless);
    EXPECT_EQ(model->browserVisible(), true);
    EXPECT_EQ(browser.count(), 2);

    const auto other = make();
    EXPECT_FALSE(AgentViewModel::anotherSessionIsMidTurn(model.get()));
    other->setIsRunning(true);
    EXPECT_TRUE(AgentViewModel::anotherSessionIsMidTurn(model.get()));
    // The session passed in is left out of the search. For the running one, the idle model is all
    // that remains, so the answer is false.
    EXPECT_FALSE(AgentViewModel::anotherSessionIsMidTurn(other.get()));
}

} // namespace

namespace {

// The glance values read the view model's own state: what the session rows,
// the drawer and the board cards show while a turn streams and after it.
TEST_F(AgentViewModelTest, GlanceValuesFollowTheTurnAndTheTranscript)
{
    const auto model = make();
    EXPECT_EQ(model->liveStatus(), LiveStatus::idle);
    EXPECT_EQ(model->lastActivity(), u"idle"_s);
    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_TRUE(model->isBlank());

    // The transcript already holds the greeting, so the rows are addressed by the indices that
    // append returns, not by counting from zero.
    TranscriptModel &rows = *model->transcript();
    rows.append({.kind = TranscriptItem::Kind::user, .body = u"Plot the sales\nby month"_s});
    const qsizetype activityRow = rows.append(
        {.kind = TranscriptItem::Kind::activity,
         .steps = {{.kind = ActivityStep::Kind::tool, .title = u"run_code"_s, .detail = u"{}"_s}}});
    const qsizetype replyRow = rows.append({.kind = TranscriptItem::Kind::assistant, .body = u"Here it is"_s});
    model->setIsRunning(true);
    // The streaming values are looked up through these two indices, so they have to name the rows
    // just appended.
    model->setActivityIndex(activityRow);
    model->setAssistantIndex(replyRow);
    // The activity comes from the command inside the JSON arguments, and "PyTest" in mixed case
    // shows that letter case does not matter.
    model->setCurrentToolActivity(Activity(u"bash"_s, uR"({"command":"PyTest -q"})"_s));

    EXPECT_EQ(model->liveStatus(), LiveStatus::running);
    EXPECT_EQ(model->activity(), Activity::testing);
    // While the turn runs, the text of the streaming reply takes the place of "idle".
    EXPECT_EQ(model->lastActivity(), u"Here it is"_s);
    ASSERT_TRUE(model->currentActivityItem());
    EXPECT_EQ(model->currentActivityItem()->kind, TranscriptItem::Kind::activity);
    EXPECT_EQ(model->streamingAssistantText(), u"Here it is"_s);
    EXPECT_TRUE(model->isStreamingAssistant());
    EXPECT_TRUE(model->isStreamingAssistantItem(rows.at(replyRow).id));
    EXPECT_FALSE(model->isStreamingAssistantItem(rows.at(activityRow).id));
    // No reasoning row was appended or indexed, so there is no text to show.
    EXPECT_FALSE(model->currentReasoningText());

    // An index that points at a row of another kind gives nothing.
    model->setActivityIndex(replyRow);
    EXPECT_FALSE(model->currentActivityItem());

    // The turn ends in an error: the dot says so, and no row streams any more.
    rows.append({.kind = TranscriptItem::Kind::result, .body = u"Traceback"_s, .isError = true});
    // The test leaves the indices and the tool activity set. Ending the run must be enough to make
    // the streaming check false and the activity idle.
    model->setIsRunning(false);
    EXPECT_EQ(model->liveStatus(), LiveStatus::failed);
    EXPECT_FALSE(model->isStreamingAssistantItem(rows.at(replyRow).id));
    EXPECT_EQ(model->activity(), Activity::idle);

    // Peak tier only rises.
    const QString frontier = [] {
        for (const ModelInfo &info : ModelCatalog::all()) {
            if (info.tier == ModelTier::frontier)
                return info.id;
        }
        return QString();
    }();
    // Without a frontier model the peak checks below would prove nothing, so the test stops here.
    ASSERT_FALSE(frontier.isEmpty());
    model->notePeakTier(frontier);
    // An id the catalog does not know must not lower or clear the tier already noted.
    model->notePeakTier(u"no-such-model"_s);
    EXPECT_EQ(model->peakTierUsed(), ModelTier::frontier);
}

} // namespace

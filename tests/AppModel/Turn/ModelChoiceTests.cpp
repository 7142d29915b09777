// The first stage of a turn on a real session: routing of "auto" and its
// announcement, stickiness, explicit models, board hints, effort, images on
// text-only models, the on-device rows and the cloud provider, with keys in
// the test keyring and the provider pointed at a loopback server.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Turn/TurnModelChoice.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "ModelKit/EnvironmentKeys.h"
#include "ModelKit/MLXModelProvider.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/ModelInfo.h"
#include "Secrets/Keychain.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/KeyringLock.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"
#include "support/app/SessionStoreFixture.h"
#include "support/model/StreamCollect.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::runTask;
using pellox::test::ScopedEnv;
using pellox::test::TempWorkspace;

namespace {

// The settings this suite depends on. They live in a store shared with other tests, so they are
// cleared before and after each test.
const char *const kSettings[] = {SessionDefaults::defaultModelKey, SessionDefaults::defaultBackendKey,
                                 SessionDefaults::defaultEffortKey};

// The tests only hand this string on and compare it; the models that would look at it are never
// asked.
const QString kImage = u"data:image/png;base64,iVBORw0KGgo="_s;

// A model of the back-end's table that cannot see images.
QString textOnlyModel(Backend backend)
{
    // Takes the first match in table order. If every model could see images the result would be
    // empty, so callers that need one have to check for that.
    for (const ModelInfo &model : ModelCatalog::cloudModels(backend)) {
        if (!model.supportsImage())
            return model.id;
    }
    return {};
}

// Runs the model choice of a turn without the turn itself. The session is marked as running
// beforehand, so a test can tell a choice that goes on from one that gives the turn up.
class ModelChoiceTest : public pellox::test::SessionStoreFixture {
protected:
    // Every test here stores and removes OpenRouter's keyring item.
    pellox::test::KeyringLock m_keyringLock;

    void SetUp() override
    {
        // Settings and keyring item are cleared before the session is made, so that nothing left
        // by another test can shape its defaults.
        clearSettings();
        Keychain::remove(keychainAccount(Backend::openRouter));
        // Keys taken from the start environment cannot be unset: this suite needs none for OpenRouter.
        ASSERT_FALSE(EnvironmentKeys::key(Backend::openRouter));
        m_session = make(m_folder.root());
        m_session->setIsRunning(true);
    }
    void TearDown() override
    {
        // The session goes first, while the keys and settings it may still read are in place.
        m_session.reset();
        Keychain::remove(keychainAccount(Backend::openRouter));
        clearSettings();
    }
    static void clearSettings()
    {
        for (const char *key : kSettings)
            SettingsStore::standard().remove(QString::fromLatin1(key));
    }
    static void storeKey() { ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter))); }

    // Runs the choice to its end and returns what the turn would use, or nothing when the turn
    // cannot start. Images add the image modality to the requirement; without them text is enough.
    std::optional<TurnModelChoice> choose(const QString &task, const QString &model, QStringList images = {})
    {
        QSet<Modality> required{Modality::text};
        if (!images.isEmpty())
            required.insert(Modality::image);
        return runTask(m_session->chooseTurnModel(task, model, required, images));
    }
    // Refers to the live list, so a later choice or reset shows through it.
    const QList<TranscriptItem> &rows() const { return m_session->transcript()->items(); }

    // No on-device model anywhere: no override, an empty data folder.
    TempWorkspace m_data;
    // The members are built in this order: the folder exists before the variable names it, and
    // both variables are in place before the session is made and until after it is gone.
    ScopedEnv m_dataHome{"XDG_DATA_HOME", m_data.root().toUtf8()};
    ScopedEnv m_noOverride{"PELLOX_MLX_MODEL_DIR", std::nullopt};
    std::unique_ptr<AgentViewModel> m_session;
};

TEST_F(ModelChoiceTest, AutoRoutesPerTierAndAnnouncesOnce)
{
    storeKey();
    struct Case {
        QString task;
        ModelTier tier;
        ReasoningEffort effort;
        QString model;
    };
    // One task for each of four tiers, from cheapest to dearest. Tier, effort and model are
    // checked together, since the tier found for the task settles the other two.
    const QList<Case> cases{
        {u"hi there"_s, ModelTier::minimal, ReasoningEffort::minimal, u"z-ai/glm-4.7-flash"_s},
        {u"what's the weather like today"_s, ModelTier::standard, ReasoningEffort::medium, u"deepseek/deepseek-v4-flash"_s},
        {u"fix the bug in my parser"_s, ModelTier::advanced, ReasoningEffort::high, u"deepseek/deepseek-v4-pro"_s},
        {u"why does this deadlock"_s, ModelTier::frontier, ReasoningEffort::xhigh, u"z-ai/glm-5.2"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.task.toStdString());
        m_session->transcript()->reset();
        // An empty incumbent makes each case a first choice. Otherwise the model of the case
        // before could be kept or go unannounced.
        m_session->setLastAnnouncedModel(QString());
        const auto choice = choose(c.task, u"auto"_s);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->model, c.model);
        EXPECT_EQ(choice->effortTier, c.tier);
        EXPECT_EQ(m_session->currentEffort(), c.effort);
        EXPECT_EQ(m_session->lastAnnouncedModel(), c.model);
        // The cases climb, so the session's peak is the chosen model's own tier.
        EXPECT_EQ(m_session->peakTierUsed(), ModelCatalog::info(c.model)->tier);
        // The provider is compared by its id; nothing is sent in this test.
        ASSERT_TRUE(choice->provider);
        EXPECT_EQ(choice->provider->id(), ProviderID::openRouter());
        ASSERT_EQ(rows().size(), 1);
        const TranscriptItem &note = rows().first();
        EXPECT_EQ(note.kind, TranscriptItem::Kind::meta);
        EXPECT_EQ(note.title, u"router"_s);
        EXPECT_EQ(note.body, u"→ Using "_s + c.model + u" · "_s + label(c.tier) + u" tier"_s);
        EXPECT_TRUE(note.isCollapsed);
        EXPECT_FALSE(note.isError);

        // The same choice again: no second announcement.
        ASSERT_TRUE(choose(c.task, u"auto"_s));
        // The incumbent now equals the chosen model, and that comparison is what suppresses the
        // row.
        EXPECT_EQ(rows().size(), 1);
        EXPECT_TRUE(m_session->isRunning());
    }

    // A change of back-end forgets the announced model: the next turn announces again.
    m_session->setBackend(Backend::gemini);
    m_session->setBackend(Backend::openRouter);
    // The transcript still holds the announcement of the last case, which chose the same model for
    // the same task. The count of two therefore comes from the forgotten incumbent and not from
    // another choice.
    ASSERT_TRUE(choose(u"why does this deadlock"_s, u"auto"_s));
    EXPECT_EQ(rows().size(), 2);
}

TEST_F(ModelChoiceTest, StickinessKeepsAWarmCapableModel)
{
    storeKey();
    // About 25,000 tokens of conversation: warm enough to stay, and the
    // routing needs at least the standard tier for it.
    const QList<ChatMessage> longHistory{ChatMessage{ChatMessage::Role::user, QString(50000, u'a')},
                                         ChatMessage{ChatMessage::Role::assistant, QString(50000, u'é')}};
    struct Case {
        const char *name;
        QString incumbent;
        QList<ChatMessage> history;
        QString expected; // empty: the incumbent
    };
    // The task "hi there" alone needs the minimal tier, but the long history lifts the need to
    // standard. The frontier model glm-5.2 covers that and stays, while the minimal glm-4.7-flash
    // does not and gives way to the standard model. Without history there is nothing to keep warm,
    // and the cheapest model wins.
    const QList<Case> cases{
        {"warm and capable: stays", u"z-ai/glm-5.2"_s, longHistory, {}},
        {"cold (no history): switches", u"z-ai/glm-5.2"_s, {}, u"z-ai/glm-4.7-flash"_s},
        {"below the required tier: switches", u"z-ai/glm-4.7-flash"_s, longHistory, u"deepseek/deepseek-v4-flash"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_session->transcript()->reset();
        // Two messages of 50,000 characters make 100,000, which is about 25,000 tokens at four
        // characters each.
        m_session->setHistory(c.history);
        // The last announced model is what the routing treats as the incumbent, so setting it
        // stands in for an earlier turn.
        m_session->setLastAnnouncedModel(c.incumbent);
        const auto choice = choose(u"hi there"_s, u"auto"_s);
        ASSERT_TRUE(choice);
        const QString expected = c.expected.isEmpty() ? c.incumbent : c.expected;
        EXPECT_EQ(choice->model, expected);
        EXPECT_EQ(m_session->lastAnnouncedModel(), expected);
        // Staying adds no row; a switch adds one announcement.
        EXPECT_EQ(rows().size(), c.expected.isEmpty() ? 0 : 1);
        // The effort follows the tier the turn needs, not the kept model's.
        const ModelTier needed = c.history.isEmpty() ? ModelTier::minimal : ModelTier::standard;
        EXPECT_EQ(choice->effortTier, needed);
        // In the first case a frontier model is kept, yet the effort is that of the standard tier.
        EXPECT_EQ(m_session->currentEffort(), defaultEffort(needed));
    }
}

TEST_F(ModelChoiceTest, ExplicitModelsAndEffort)
{
    storeKey();
    // Taken from the catalogue, so its tier and default effort follow the table instead of being
    // written down here.
    const ModelInfo listed = ModelCatalog::cloudModels(Backend::openRouter).last();
    struct Case {
        QString model;
        std::optional<ReasoningEffort> setting;
        ModelTier tier;
        ReasoningEffort effort;
    };
    // A listed model brings its own tier. An unlisted one counts as standard, with medium effort
    // unless the setting says otherwise.
    const QList<Case> cases{
        {listed.id, std::nullopt, listed.tier, defaultEffort(listed.tier)},
        {u"someone/unlisted-model"_s, std::nullopt, ModelTier::standard, ReasoningEffort::medium},
        {u"someone/unlisted-model"_s, ReasoningEffort::low, ModelTier::standard, ReasoningEffort::low},
        // "Local" is not the on-device model: only the exact id is.
        {u"Local"_s, std::nullopt, ModelTier::standard, ReasoningEffort::medium},
    };
    // A recognisable value that no case would produce, so the check after the loop can see whether
    // it was touched.
    m_session->setLastAnnouncedModel(u"earlier/model"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model.toStdString());
        // Set in each case, also to none, or the low effort of the third case would carry over
        // into the fourth.
        m_session->setReasoningEffort(c.setting);
        // Routing would put this task in the advanced tier. The standard tier expected for
        // unlisted models shows that the wording plays no part once a model is named.
        const auto choice = choose(u"fix the bug in my parser"_s, c.model);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->model, c.model);
        EXPECT_EQ(choice->effortTier, c.tier);
        EXPECT_EQ(m_session->currentEffort(), c.effort);
        ASSERT_TRUE(choice->provider);
        EXPECT_EQ(choice->provider->id(), ProviderID::openRouter());
    }
    // An explicit model neither announces nor touches the routing's incumbent.
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(m_session->lastAnnouncedModel(), u"earlier/model"_s);

    // A set effort wins over the routed tier too.
    m_session->setReasoningEffort(ReasoningEffort::max);
    const auto routed = choose(u"hi there"_s, u"auto"_s);
    ASSERT_TRUE(routed);
    // The setting changes the effort only: the tier still reads minimal while the effort becomes
    // max.
    EXPECT_EQ(routed->effortTier, ModelTier::minimal);
    EXPECT_EQ(m_session->currentEffort(), ReasoningEffort::max);
}

TEST_F(ModelChoiceTest, BoardHintsAndReviewsRaiseTheTier)
{
    storeKey();
    struct Case {
        const char *name;
        QString task;
        std::optional<QString> routingHint;
        // Two levels of "none": the outer one leaves the hook unset, the inner one sets a hook
        // that answers without a tier.
        std::optional<std::optional<ModelTier>> delegatedTier; // none: no closure
        std::optional<ModelTier> peak;
        ModelTier expected;
    };
    // An empty pair of braces in the fourth place means no hook, while the spelled-out empty
    // optional means a hook that gives none. The task "analyze my spending" is advanced by itself,
    // so a basic result can only come from the hint; "hi there" is minimal, so a frontier result
    // must have been raised.
    const QList<Case> cases{
        {"classified alone", u"analyze my spending"_s, {}, {}, {}, ModelTier::advanced},
        {"a basic hint caps the classifier", u"analyze my spending"_s, u"card: budget"_s, ModelTier::basic, {},
         ModelTier::basic},
        {"a frontier hint always raises", u"hi there"_s, u"card: greet"_s, ModelTier::frontier, {},
         ModelTier::frontier},
        {"a hint that gives none", u"analyze my spending"_s, u"card: budget"_s, std::optional<ModelTier>(), {},
         ModelTier::advanced},
        {"no routing hint: the tier hook is not asked", u"analyze my spending"_s, {}, ModelTier::basic, {},
         ModelTier::advanced},
        {"the routing hint's words count", u"hi there"_s, u"mind the deadlock"_s, {}, {}, ModelTier::frontier},
        {"a review is held to the peak", u"critique my essay"_s, {}, {}, ModelTier::advanced, ModelTier::advanced},
        {"without review wording the peak is ignored", u"hi there"_s, {}, {}, ModelTier::advanced,
         ModelTier::minimal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Counts the calls of the tier hook, because the tier alone would not show whether the
        // hook was asked and ignored or not asked at all.
        int asked = 0;
        // The text is copied into the callback, which therefore does not depend on the case it
        // came from.
        m_session->setRoutingHint(c.routingHint ? TextCallback([hint = *c.routingHint] { return hint; })
                                                : TextCallback());
        m_session->setDelegatedComplexityTier(c.delegatedTier ? TierCallback([&asked, tier = *c.delegatedTier] {
            ++asked;
            return tier;
        })
                                                              : TierCallback());
        // Set in each case, also to none: the choices before have moved the session's peak, and a
        // leftover peak would raise the review case for the wrong reason.
        m_session->setPeakTierUsed(c.peak);
        // With the previous model still as incumbent, a case choosing the same one would announce
        // nothing, and the row checked below would be missing.
        m_session->setLastAnnouncedModel(QString());
        m_session->transcript()->reset();
        const auto choice = choose(c.task, u"auto"_s);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->effortTier, c.expected);
        ASSERT_EQ(rows().size(), 1);
        EXPECT_TRUE(rows().first().body.endsWith(u" · "_s + label(c.expected) + u" tier"_s)) << rows().first().body.toStdString();
        // Both hooks must be set for one call; a tier hook without a routing hint is not called.
        EXPECT_EQ(asked, c.routingHint && c.delegatedTier ? 1 : 0);
    }
}

TEST_F(ModelChoiceTest, OnDeviceModelThatCannotStart)
{
    TempWorkspace empty;
    struct Case {
        const char *name;
        QString model;
        std::optional<QString> modelFolder;
        QString row;
    };
    // Two different refusals: no folder is known at all, or a folder is named but holds no usable
    // model.
    const QString notFound = u"on-device model not found — set PELLOX_MLX_MODEL_DIR."_s;
    const QString notReady = u"on-device model isn't ready — download it in Settings → Models (Ctrl+,)."_s;
    const QList<Case> cases{
        {"nothing saved", u"local"_s, {}, notFound},
        {"an mlx id, nothing saved", u"mlx-community/other-model"_s, {}, notFound},
        {"a folder without the model", u"local"_s, empty.root(), notReady},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An optional holds the override, so that it is set only for the cases with a folder and
        // ends with each pass. The others run with the variable unset by the fixture.
        std::optional<ScopedEnv> folder;
        if (c.modelFolder)
            folder.emplace("PELLOX_MLX_MODEL_DIR", c.modelFolder->toUtf8());
        m_session->transcript()->reset();
        // The refusal of the case before has cleared the flag, so it has to be set again for the
        // check below to mean anything.
        m_session->setIsRunning(true);
        // Made anew in each pass, so that its count starts at zero.
        QSignalSpy lastTurn(m_session.get(), &AgentViewModel::lastTurnChanged);
        EXPECT_FALSE(choose(u"hi there"_s, c.model));
        ASSERT_EQ(rows().size(), 1);
        const TranscriptItem &row = rows().first();
        EXPECT_EQ(row.kind, TranscriptItem::Kind::system);
        EXPECT_EQ(row.title, u"error"_s);
        EXPECT_EQ(row.body, c.row);
        EXPECT_TRUE(row.isError);
        EXPECT_FALSE(row.isCollapsed);
        // The composer is free again, with no retry bar and nothing else touched.
        EXPECT_FALSE(m_session->isRunning());
        EXPECT_FALSE(m_session->lastTurnErrored());
        EXPECT_FALSE(m_session->lastTurn());
        EXPECT_EQ(lastTurn.count(), 0);
        EXPECT_TRUE(m_session->history().isEmpty());
        // All cases share one session, so this also shows that no earlier refusal left a peak
        // behind.
        EXPECT_FALSE(m_session->peakTierUsed());
    }

    // No key and no on-device model: routing falls to the on-device entry,
    // announces it, then cannot start.
    m_session->transcript()->reset();
    m_session->setIsRunning(true);
    // The fixture has removed the key and this test stores none, which leaves the on-device entry
    // as the only one to route to.
    EXPECT_FALSE(choose(u"hi there"_s, u"auto"_s));
    // The order matters: the announcement comes from the routing and the error from the later
    // attempt to start the model.
    ASSERT_EQ(rows().size(), 2);
    EXPECT_EQ(rows().at(0).body, u"→ Using local · minimal tier"_s);
    EXPECT_EQ(rows().at(1).body, notFound);
    EXPECT_FALSE(m_session->isRunning());
}

TEST_F(ModelChoiceTest, OnDeviceModelThatIsReady)
{
    // A folder with the model's configuration is enough: nothing loads before the first request.
    TempWorkspace folder;
    // An empty JSON object will do, since only the presence of the configuration counts at this
    // point.
    QFile config(QDir(folder.root()).filePath(u"config.json"_s));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("{}");
    config.close();
    const ScopedEnv override("PELLOX_MLX_MODEL_DIR", folder.root().toUtf8());
    const auto choice = choose(u"hi there"_s, u"local"_s);
    ASSERT_TRUE(choice);
    // The cast tells the on-device provider from a cloud one and opens up its folder and token
    // limit.
    const auto onDevice = std::dynamic_pointer_cast<const MLXModelProvider>(choice->provider);
    ASSERT_TRUE(onDevice);
    EXPECT_EQ(onDevice->maxTokens(), 1024);
    // Compared in cleaned form, so that redundant separators or dots in the temporary path make no
    // difference.
    EXPECT_EQ(onDevice->directory(), QDir::cleanPath(folder.root()));
    // A model named by the user is not announced, and that holds for the on-device one too.
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(m_session->isRunning());
}

TEST_F(ModelChoiceTest, ImagesOnATextOnlyModel)
{
    const QString textOnly = textOnlyModel(Backend::openRouter);
    // An empty id would make the cases below test nothing, so the table has to offer a text-only
    // model.
    ASSERT_FALSE(textOnly.isEmpty());
    // The leading blank line sets the hint apart from a text in front of it. The number 2 is the
    // count of images passed in the loop below.
    const QString hint = u"\n\n[2 image attachment(s) are available to the analyze_image tool. You cannot view them "
                         u"directly — call analyze_image (omit `path`) with specific questions to examine them.]"_s;
    struct Case {
        const char *name;
        bool key;
        QString model;
        QStringList keptImages;
        std::optional<QString> hint;
        QList<TranscriptItem> rows; // kind, title, body, isError and isCollapsed are compared
    };
    // Builds an expected row with just the fields that are compared. Notes are collapsed and
    // errors are left open, hence the one flag for both.
    const auto row = [](TranscriptItem::Kind kind, QString body, bool error) {
        TranscriptItem item;
        item.kind = kind;
        item.title = u"router"_s;
        item.body = std::move(body);
        item.isError = error;
        item.isCollapsed = !error;
        return item;
    };
    // A text-only model loses the images either way. With a key it gets the hint in their place
    // and a quiet note; without one it gets no hint, and the user sees an error row. A model that
    // sees keeps both images, with neither hint nor row.
    const QList<Case> cases{
        {"text-only with a key: the eyes tool looks", true, textOnly, {}, hint,
         {row(TranscriptItem::Kind::meta,
              u"🖼 image attached → "_s + textOnly + u" stays; analyze_image (eyes: "_s
                  + ModelCatalog::defaultVisionModel(Backend::openRouter) + u") can examine it"_s,
              false)}},
        {"text-only without a key: nobody looks", false, textOnly, {}, {},
         {row(TranscriptItem::Kind::system,
              u"Image attached, but "_s + textOnly
                  + u" is text-only and there's no cloud key for the analyze_image eyes tool — the image won't be "
                    u"seen."_s,
              true)}},
        {"a model that sees", true, ModelCatalog::defaultVisionModel(Backend::openRouter), {kImage, kImage}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The item is removed in each case and stored again only where needed, because the key of
        // the first case would otherwise still be there in the second.
        Keychain::remove(keychainAccount(Backend::openRouter));
        if (c.key)
            storeKey();
        m_session->transcript()->reset();
        const auto choice = choose(u"what is in these pictures"_s, c.model, {kImage, kImage});
        // Holds without a key as well: images nobody can look at cost the turn its pictures, not
        // its start.
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->model, c.model);
        EXPECT_EQ(choice->images, c.keptImages);
        EXPECT_EQ(choice->imageHint, c.hint);
        // An ASSERT, because the loop below indexes both lists by the length of the expected one.
        ASSERT_EQ(rows().size(), c.rows.size());
        for (qsizetype i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(rows().at(i).kind, c.rows.at(i).kind);
            EXPECT_EQ(rows().at(i).title, c.rows.at(i).title);
            EXPECT_EQ(rows().at(i).body, c.rows.at(i).body);
            EXPECT_EQ(rows().at(i).isError, c.rows.at(i).isError);
            EXPECT_EQ(rows().at(i).isCollapsed, c.rows.at(i).isCollapsed);
        }
    }

    // The on-device model without a key: the image row, then the model's own.
    Keychain::remove(keychainAccount(Backend::openRouter));
    m_session->transcript()->reset();
    // Nothing is returned because of the missing on-device model; the lost image alone would not
    // have stopped the turn.
    EXPECT_FALSE(choose(u"what is in this picture"_s, u"local"_s, {kImage}));
    ASSERT_EQ(rows().size(), 2);
    EXPECT_TRUE(rows().at(0).isError);
    EXPECT_TRUE(rows().at(0).body.startsWith(u"Image attached, but local is text-only"_s));
    EXPECT_EQ(rows().at(1).title, u"error"_s);
}

TEST_F(ModelChoiceTest, AnotherSessionLoadedMeanwhileGetsNothing)
{
    storeKey();
    // The choice waits for the key off the GUI thread; the view model takes
    // up another session before it answers.
    auto choosing = m_session->chooseTurnModel(u"hi there"_s, u"auto"_s, {Modality::text}, {});
    // Changes the id between the call and its answer. A choice that did not compare ids after its
    // wait would write its results into the session now loaded.
    m_session->setSessionID(QUuid::createUuid());
    // The task is moved into runTask, which drives the rest of the choice, so it must not be used
    // here again.
    EXPECT_FALSE(runTask(std::move(choosing)));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(m_session->lastAnnouncedModel().isEmpty());
    EXPECT_FALSE(m_session->currentEffort());
    // Unlike a model that cannot start, a choice that has been overtaken leaves the running flag
    // alone, since the flag now belongs to the other session.
    EXPECT_TRUE(m_session->isRunning());
}

TEST_F(ModelChoiceTest, CloudProviderGoesThroughTheSessionEnvironment)
{
    // No key is not this stage's concern: the provider is built with the empty
    // key, and the service's refusal reaches the turn as the agent's error.
    test::LoopbackHttpServer server;
    // The replies are handed out in the order they are queued: the refusal meets the request
    // without a key, the stream the one with it.
    server.enqueue(test::ScriptedResponse::json(401, R"({"error":{"message":"No auth credentials found"}})"));
    server.enqueue(test::ScriptedResponse::eventStream(
        "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"ok\"}}]}\n\ndata: [DONE]\n\n", 16));
    // Must be in place before a model is chosen, because the choice builds the provider from it.
    m_session->setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});

    // Sends one small request through the chosen provider and reads its stream to the end,
    // collecting text and error.
    const auto send = [](const TurnModelChoice &choice) {
        ModelRequest request;
        request.model = choice.model;
        request.messages = {ChatMessage{ChatMessage::Role::user, u"hi"_s}};
        return test::collectStream(choice.provider->stream(request));
    };
    // Naming a cloud model keeps the choice on OpenRouter without a key, where "auto" would fall
    // to the on-device entry.
    const QString model = textOnlyModel(Backend::openRouter);
    const auto keyless = choose(u"hi there"_s, model);
    ASSERT_TRUE(keyless);
    // The refusal comes out of the provider's stream and not out of the choice, so the transcript
    // has no row at this point.
    EXPECT_TRUE(send(*keyless).error);
    EXPECT_TRUE(rows().isEmpty());

    storeKey();
    // A second choice is needed: the first provider was built with the empty key and is not used
    // again.
    const auto keyed = choose(u"hi there"_s, model);
    ASSERT_TRUE(keyed);
    const test::StreamOutcome reply = send(*keyed);
    EXPECT_FALSE(reply.error);
    EXPECT_EQ(reply.text, u"ok"_s);

    ASSERT_EQ(server.requests().size(), 2);
    // With an empty key the header is the bare scheme and perhaps the blank after it, so the value
    // is trimmed before the comparison.
    EXPECT_EQ(server.requests().at(0).headers.value("authorization").trimmed(), "Bearer");
    EXPECT_EQ(server.requests().at(1).headers.value("authorization"), "Bearer or-key");
    const QJsonObject body = QJsonDocument::fromJson(server.requests().at(1).body).object();
    EXPECT_EQ(body.value(u"model"_s).toString(), model);
}

} // namespace

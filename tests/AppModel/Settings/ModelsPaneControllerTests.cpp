// The Models pane: the default back-end, model and effort, and the keys in
// the real keyring of the test environment.
#include "AppModel/Settings/ModelsPaneController.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "Secrets/Keychain.h"
#include "support/Deadlines.h"
#include "support/app/WithoutSecretService.h"
#include "support/KeyringLock.h"
#include "support/ScopedEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::ScopedEnv;

namespace {

class ModelsPane : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(SettingsStore::standard().filePath()); }
    void TearDown() override { QFile::remove(SettingsStore::standard().filePath()); }

    static std::optional<QString> stored(const char *key)
    {
        return SettingsStore::standard().stringValue(QString::fromLatin1(key));
    }
};

TEST_F(ModelsPane, InitialDefaultsFromSettingsAndEnvironment)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> backendEnv, modelEnv, effortEnv;
        std::optional<QString> storedBackend;
        Backend backend;
        QString model;
        std::optional<ReasoningEffort> effort;
    };
    const QList<Case> cases = {
        {"nothing", {}, {}, {}, {}, Backend::openRouter, u"deepseek/deepseek-v4-flash"_s, std::nullopt},
        {"environment", "gemini", "gemini-3.1-pro", "high", {}, Backend::gemini, u"gemini-3.1-pro"_s,
         ReasoningEffort::high},
        {"stored back-end wins", "gemini", {}, "auto", u"anthropic"_s, Backend::anthropic,
         u"deepseek/deepseek-v4-flash"_s, std::nullopt},
        {"empty stored back-end counts as absent", "openai", {}, {}, u""_s, Backend::openai,
         u"deepseek/deepseek-v4-flash"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(SettingsStore::standard().filePath());
        const ScopedEnv backend = c.backendEnv ? ScopedEnv(SessionDefaults::defaultBackendEnv, *c.backendEnv)
                                               : ScopedEnv(SessionDefaults::defaultBackendEnv, std::nullopt);
        const ScopedEnv model = c.modelEnv ? ScopedEnv(SessionDefaults::defaultModelEnv, *c.modelEnv)
                                           : ScopedEnv(SessionDefaults::defaultModelEnv, std::nullopt);
        const ScopedEnv effort = c.effortEnv ? ScopedEnv(SessionDefaults::defaultEffortEnv, *c.effortEnv)
                                             : ScopedEnv(SessionDefaults::defaultEffortEnv, std::nullopt);
        if (c.storedBackend)
            SettingsStore::standard().setString(u"pellox.defaultBackend"_s, *c.storedBackend);
        const ModelsPaneController pane;
        EXPECT_EQ(pane.defaultBackend(), c.backend);
        EXPECT_EQ(pane.defaultModel(), c.model);
        EXPECT_EQ(pane.defaultEffort(), c.effort);
    }
}

TEST_F(ModelsPane, SetDefaultBackendKeepsOrResetsTheModel)
{
    struct Case {
        Backend from;
        QString model;
        Backend to;
        QString kept; // the model afterwards
        bool modelWritten;
    };
    const QList<Case> cases = {
        {Backend::openRouter, u"auto"_s, Backend::openai, u"auto"_s, false},
        {Backend::openRouter, u"local"_s, Backend::anthropic, u"local"_s, false},
        {Backend::openRouter, u"deepseek/deepseek-v4-flash"_s, Backend::openai, u"auto"_s, true},
        {Backend::openRouter, u"deepseek/deepseek-v4-flash"_s, Backend::gateway, u"deepseek/deepseek-v4-flash"_s,
         false},
        {Backend::openai, u"gpt-5.4"_s, Backend::openai, u"gpt-5.4"_s, false},
        // Reselecting the selected row still repairs a model its list lacks.
        {Backend::openai, u"claude-opus-4-8"_s, Backend::openai, u"auto"_s, true},
        {Backend::gemini, u"no-such-model"_s, Backend::gemini, u"auto"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((toString(c.to) + u" with "_s + c.model).toStdString());
        QFile::remove(SettingsStore::standard().filePath());
        SessionDefaults::setDefaultBackend(c.from);
        SettingsStore::standard().setString(u"pellox.model"_s, c.model);
        SettingsStore::standard().remove(u"pellox.defaultBackend"_s);
        SettingsStore::standard().remove(u"pellox.model"_s);
        const ScopedEnv backendEnv(SessionDefaults::defaultBackendEnv, toString(c.from).toUtf8());
        const ScopedEnv modelEnv(SessionDefaults::defaultModelEnv, c.model.toUtf8());
        ModelsPaneController pane;
        ASSERT_EQ(pane.defaultModel(), c.model);
        pane.setDefaultBackend(c.to);
        EXPECT_EQ(pane.defaultBackend(), c.to);
        EXPECT_EQ(stored(SessionDefaults::defaultBackendKey), toString(c.to));
        EXPECT_EQ(pane.defaultModel(), c.kept);
        EXPECT_EQ(stored(SessionDefaults::defaultModelKey), c.modelWritten ? std::optional(c.kept) : std::nullopt);
        // The picker lists auto, the back-end's cloud models, then local.
        const auto options = pane.modelOptions();
        EXPECT_EQ(options.first().id, u"auto"_s);
        EXPECT_EQ(options.first().label, u"Auto · local↔cloud"_s);
        EXPECT_EQ(options.last().id, u"local"_s);
    }
}

TEST_F(ModelsPane, EffortAndModelPickersStoreTheirValues)
{
    const ScopedEnv effortEnv(SessionDefaults::defaultEffortEnv, "high");
    ModelsPaneController pane;
    const auto efforts = ModelsPaneController::effortOptions();
    ASSERT_EQ(efforts.size(), 7);
    EXPECT_EQ(efforts[0].label, u"Auto · by task difficulty"_s);
    EXPECT_EQ(efforts[5].label, u"Extra high"_s);
    EXPECT_EQ(efforts[5].id, u"xhigh"_s);

    pane.setDefaultEffort(std::nullopt);
    EXPECT_EQ(stored(SessionDefaults::defaultEffortKey), u""_s);
    EXPECT_EQ(SessionDefaults::defaultEffort(), std::nullopt) << "the environment no longer applies";
    pane.setDefaultEffort(ReasoningEffort::xhigh);
    EXPECT_EQ(stored(SessionDefaults::defaultEffortKey), u"xhigh"_s);
    pane.setDefaultModel(u"z-ai/glm-5.2"_s);
    EXPECT_EQ(stored(SessionDefaults::defaultModelKey), u"z-ai/glm-5.2"_s);
    EXPECT_FALSE(stored(SessionDefaults::defaultBackendKey)) << "the back-end is untouched";
}

// The keyring item as secret-tool, an outside reader, sees it.
std::optional<QString> lookUp(const QString &account)
{
    QProcess tool;
    tool.start(u"secret-tool"_s, {u"lookup"_s, u"service"_s, QString::fromLatin1(Keychain::service), u"account"_s,
                                  account});
    if (!tool.waitForFinished(15000) || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

void waitForStatus(const ModelsPaneController &pane, Backend backend, const QString &status)
{
    ASSERT_TRUE(test::eventually([&] { return pane.keyStatus(backend) == status; }, std::chrono::seconds(15)))
        << "status: " << pane.keyStatus(backend).toStdString();
}

TEST_F(ModelsPane, SaveClearAndLoadThroughTheKeyring)
{
    const test::KeyringLock lock;
    for (Backend backend : ModelsPaneController::keyBackends())
        Keychain::remove(keychainAccount(backend));
    ASSERT_TRUE(Keychain::set(u"sk-ant-stored"_s, u"anthropic_api_key"_s));
    const ScopedEnv inEnvironment("OPENAI_API_KEY", "sk-from-the-environment");

    ModelsPaneController pane;
    pane.loadKeys();
    ASSERT_TRUE(test::eventually([&] { return pane.keysArrived(); }, std::chrono::seconds(15)));
    EXPECT_EQ(pane.keyText(Backend::anthropic), u"sk-ant-stored"_s);
    EXPECT_EQ(pane.keyText(Backend::openai), u""_s) << "the environment is not consulted";

    // Blanks are part of the key.
    pane.setKeyText(Backend::openai, u"  sk-openai \n"_s);
    pane.save(Backend::openai);
    waitForStatus(pane, Backend::openai, u"saved to keyring"_s);
    EXPECT_EQ(lookUp(u"openai_api_key"_s), u"  sk-openai \n"_s);
    EXPECT_EQ(pane.keyStatus(Backend::anthropic), u""_s) << "other sections untouched";
    EXPECT_EQ(pane.keyText(Backend::anthropic), u"sk-ant-stored"_s);
    EXPECT_FALSE(SettingsStore::standard().contains(u"pellox.defaultBackend"_s));

    // An empty Save removes the item; Clear empties the field too.
    pane.setKeyText(Backend::openai, u""_s);
    pane.save(Backend::openai);
    waitForStatus(pane, Backend::openai, u"cleared"_s);
    EXPECT_FALSE(lookUp(u"openai_api_key"_s));
    pane.clear(Backend::anthropic);
    EXPECT_EQ(pane.keyText(Backend::anthropic), u""_s);
    waitForStatus(pane, Backend::anthropic, u"cleared"_s);
    EXPECT_FALSE(Keychain::get(u"anthropic_api_key"_s));
    pane.clear(Backend::gemini); // nothing stored: still "cleared"
    waitForStatus(pane, Backend::gemini, u"cleared"_s);

    // A second load in the same window reads nothing again.
    ASSERT_TRUE(Keychain::set(u"sk-or-later"_s, u"openrouter_api_key"_s));
    pane.loadKeys();
    ASSERT_TRUE(test::poolWorkDelivered());
    EXPECT_EQ(pane.keyText(Backend::openRouter), u""_s);
    Keychain::remove(u"openrouter_api_key"_s);

    // Nothing of a key reaches the settings file.
    QFile file(SettingsStore::standard().filePath());
    if (file.open(QIODevice::ReadOnly))
        EXPECT_FALSE(file.readAll().contains("sk-"));
}

// Runs only inside the child that the next test starts on a bus without a
// Secret Service.
TEST_F(ModelsPane, RefusedKeyInChild)
{
    if (!test::runningWithoutSecretService())
        GTEST_SKIP() << "run by KeyringRefusalIsShownAsNotSaved";
    ModelsPaneController pane;
    pane.setKeyText(Backend::gemini, u"AIza-refused"_s);
    pane.save(Backend::gemini);
    waitForStatus(pane, Backend::gemini, u"not saved — the keyring refused the key"_s);
    EXPECT_EQ(ModelsPaneController::keyStatusRole(pane.keyStatus(Backend::gemini)), ColorRole::orange);
    EXPECT_EQ(pane.keyText(Backend::gemini), u"AIza-refused"_s) << "the key stays for another Save";
}

TEST_F(ModelsPane, KeyringRefusalIsShownAsNotSaved)
{
    if (test::runningWithoutSecretService())
        GTEST_SKIP();
    EXPECT_EQ(test::runWithoutSecretService(u"ModelsPane.RefusedKeyInChild"_s), std::optional<int>(0));
}

TEST(ModelsPaneTexts, KeySections)
{
    QStringList titles;
    for (Backend backend : ModelsPaneController::keyBackends())
        titles.append(ModelsPaneController::keySectionTitle(backend));
    EXPECT_EQ(titles, (QStringList{u"OpenRouter · paste a key manually"_s, u"OpenAI"_s, u"Anthropic"_s, u"Gemini"_s,
                                   u"Vercel AI Gateway"_s}));
    EXPECT_TRUE(ModelsPaneController::keyCaption(Backend::openai)
                    .startsWith(u"Stored in your keyring — never written to disk or the repo. Get a key at "_s));
    EXPECT_EQ(ModelsPaneController::keyStatusRole(u"saved to keyring"_s), ColorRole::green);
    EXPECT_EQ(ModelsPaneController::keyStatusRole(u"cleared"_s), ColorRole::green);
}

} // namespace

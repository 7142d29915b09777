// The session settings read from the settings file, the environment and the
// built-in defaults, and written back to the file.
#include "AppModel/Workspace/SessionDefaults.h"

#include "AppModel/Workspace/SettingsStore.h"
#include "ModelKit/ModelCatalog.h"
#include "support/Printers.h"
#include "support/ScopedEnv.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>
#include <list>
#include <variant>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::ScopedEnv;
namespace SD = pellox::SessionDefaults;

namespace {

// The keys that clear() removes around each test and before each table row. A key that a test
// writes but that is not listed here would keep its value for the tests that follow.
const char *const kKeys[] = {
    SD::homeKey, SD::defaultModelKey, SD::defaultBackendKey, SD::defaultEffortKey, SD::defaultSkillsKey,
    SD::showBrowserKey, SD::alwaysWorktreesKey, SD::desktopControlKey, SD::boardNotificationsKey,
    SD::showMenuBarIconKey, SD::colorSchemeKey, SD::purgeAgeDaysKey, SD::backendBaseURLKey,
};
// The variables that each table row unsets before it sets its own. A variable that a reading
// consults has to be listed, or a value from the developer's shell could decide the result.
const char *const kEnvironment[] = {SD::defaultModelEnv, SD::defaultBackendEnv, SD::defaultEffortEnv,
                                    SD::backendBaseURLEnv};

using Stored = std::variant<bool, qint64, QString, QStringList>;

// Picks the typed setter by the type the variant holds, so a row can also put a value of the wrong
// type under a key, such as a number where a Boolean belongs. The last branch needs no check,
// since QStringList is the one type left.
void store(const char *key, const Stored &value)
{
    SettingsStore &settings = SettingsStore::standard();
    const QString name = QString::fromLatin1(key);
    if (const auto *b = std::get_if<bool>(&value))
        settings.setBool(name, *b);
    else if (const auto *i = std::get_if<qint64>(&value))
        settings.setInt(name, *i);
    else if (const auto *s = std::get_if<QString>(&value))
        settings.setString(name, *s);
    else
        settings.setStringList(name, std::get<QStringList>(value));
}

QString text(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// Each member's reading as text, so that one table holds them all.
const std::function<QString()> home = [] { return SD::home().toString(); };
const std::function<QString()> model = [] { return SD::defaultModel(); };
const std::function<QString()> backend = [] { return toString(SD::defaultBackend()); };
// An effort that is not set has no text of its own, so it is shown as "automatic", which the table
// can compare like a level's name.
const std::function<QString()> effort = [] {
    const auto chosen = SD::defaultEffort();
    return chosen ? toString(*chosen) : u"automatic"_s;
};
// The brackets make an empty list visible as "[]", and the bar keeps the order checkable: tests
// and review read as "[tests|review]".
const std::function<QString()> skills = [] { return u'[' + SD::defaultSkills().join(u'|') + u']'; };
const std::function<QString()> showBrowser = [] { return text(SD::showBrowser()); };
const std::function<QString()> alwaysWorktrees = [] { return text(SD::alwaysWorktrees()); };
const std::function<QString()> desktopControl = [] { return text(SD::desktopControlEnabled()); };
const std::function<QString()> boardNotifications = [] { return text(SD::boardNotificationsEnabled()); };
const std::function<QString()> menuBarIcon = [] { return text(SD::showMenuBarIcon()); };
const std::function<QString()> colorScheme = [] { return toString(SD::colorSchemePreference()); };
const std::function<QString()> purgeAge = [] { return QString::number(SD::purgeAgeDays()); };
const std::function<QString()> baseURL = [] { return SD::backendBaseURL(); };

// One row of the table: what is put in the store and the environment, the reading to call once
// both are in place, and the text it must give. The reading is a function and not a value because
// it must run after that setup.
struct Case {
    const char *name;
    QList<std::pair<const char *, Stored>> stored;
    QList<std::pair<const char *, QByteArray>> environment; // every other variable is unset
    std::function<QString()> read;
    QString expected;
};

// The tests share the one standard store of the process, so its keys are cleared before each test
// and again after it, whether or not the test passed.
class SessionDefaultsTest : public ::testing::Test {
protected:
    // The test main gives the process a settings folder of its own.
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        // The key is removed and not set to an empty text, because the two differ: an absent model
        // gives the catalog's default, a stored "" stays "".
        for (const char *key : kKeys)
            SettingsStore::standard().remove(QString::fromLatin1(key));
    }
};

} // namespace

TEST_F(SessionDefaultsTest, TheApplicationsStoreIsPelloxConfInTheUsersConfigFolder)
{
    // The expected path is built from XDG_CONFIG_HOME itself, so the test needs that variable to
    // be set.
    EXPECT_EQ(SettingsStore::standard().filePath(), qEnvironmentVariable("XDG_CONFIG_HOME") + u"/pellox/pellox.conf"_s);
}

// The order is not the same for every setting. For the model, backend and effort a stored value
// comes before the environment, while for the account service a variable that is not empty wins
// over the store.
TEST_F(SessionDefaultsTest, EachMemberReadsTheStoreThenTheEnvironmentThenItsDefault)
{
    const QString userHome = QUrl::fromLocalFile(QDir::homePath()).toString();
    // Taken from the catalog and not spelled out, so a new default model there needs no change
    // here.
    const QString catalogDefault = ModelCatalog::defaultCloud.toString();
    const QString builtInURL = QString::fromLatin1(SD::defaultBackendBaseURL);
    // Empty and wrong values differ by setting. A stored "" is kept as the model, means automatic
    // for the effort, and counts as not stored for the backend. An unknown backend gives
    // openrouter even when the environment names another. A switch holding a text or a number
    // reads as its own default, so "no" under board notifications still reads true. A purge age
    // must be above zero: 0 and -5 both give 90.
    const QList<Case> cases = {
        // Nothing stored, no environment.
        {"home default", {}, {}, home, userHome},
        {"model default", {}, {}, model, catalogDefault},
        {"backend default", {}, {}, backend, u"openrouter"_s},
        {"effort default", {}, {}, effort, u"automatic"_s},
        {"skills default", {}, {}, skills, u"[]"_s},
        {"browser default", {}, {}, showBrowser, u"false"_s},
        {"worktrees default", {}, {}, alwaysWorktrees, u"false"_s},
        {"desktop control default", {}, {}, desktopControl, u"false"_s},
        {"board notifications default", {}, {}, boardNotifications, u"true"_s},
        {"menu-bar icon default", {}, {}, menuBarIcon, u"true"_s},
        {"colour scheme default", {}, {}, colorScheme, u"system"_s},
        {"purge age default", {}, {}, purgeAge, u"90"_s},
        {"account service default", {}, {}, baseURL, builtInURL},

        {"home stored", {{SD::homeKey, u"/srv/my projects"_s}}, {}, home, u"file:///srv/my projects"_s},
        {"home stored empty", {{SD::homeKey, u""_s}}, {}, home, userHome},

        {"model stored", {{SD::defaultModelKey, u"openai/gpt-x"_s}}, {{SD::defaultModelEnv, "env/model"}}, model, u"openai/gpt-x"_s},
        {"model stored empty beats the environment", {{SD::defaultModelKey, u""_s}}, {{SD::defaultModelEnv, "env/model"}}, model, u""_s},
        {"model from the environment", {}, {{SD::defaultModelEnv, "env/model"}}, model, u"env/model"_s},
        {"model from an empty environment variable", {}, {{SD::defaultModelEnv, ""}}, model, u""_s},

        {"backend stored", {{SD::defaultBackendKey, u"gemini"_s}}, {{SD::defaultBackendEnv, "anthropic"}}, backend, u"gemini"_s},
        {"backend stored empty leaves it to the environment", {{SD::defaultBackendKey, u""_s}}, {{SD::defaultBackendEnv, "anthropic"}}, backend, u"anthropic"_s},
        {"backend environment alias", {}, {{SD::defaultBackendEnv, "claude"}}, backend, u"anthropic"_s},
        {"backend stored unknown", {{SD::defaultBackendKey, u"bogus"_s}}, {{SD::defaultBackendEnv, "anthropic"}}, backend, u"openrouter"_s},
        {"backend stored in capitals", {{SD::defaultBackendKey, u"OpenAI"_s}}, {}, backend, u"openai"_s},

        {"effort from the environment", {}, {{SD::defaultEffortEnv, "high"}}, effort, u"high"_s},
        {"effort stored automatic ignores the environment", {{SD::defaultEffortKey, u""_s}}, {{SD::defaultEffortEnv, "high"}}, effort, u"automatic"_s},
        {"effort stored", {{SD::defaultEffortKey, u"low"_s}}, {{SD::defaultEffortEnv, "high"}}, effort, u"low"_s},
        {"effort stored alias", {{SD::defaultEffortKey, u"MAXIMUM"_s}}, {}, effort, u"max"_s},
        {"effort stored auto", {{SD::defaultEffortKey, u"auto"_s}}, {{SD::defaultEffortEnv, "high"}}, effort, u"automatic"_s},
        {"effort environment unknown", {}, {{SD::defaultEffortEnv, "lots"}}, effort, u"automatic"_s},

        {"skills stored", {{SD::defaultSkillsKey, QStringList{u"tests"_s, u"review"_s}}}, {}, skills, u"[tests|review]"_s},
        {"one skill stored", {{SD::defaultSkillsKey, QStringList{u"review"_s}}}, {}, skills, u"[review]"_s},
        {"no skills stored", {{SD::defaultSkillsKey, QStringList{}}}, {}, skills, u"[]"_s},

        {"browser stored on", {{SD::showBrowserKey, true}}, {}, showBrowser, u"true"_s},
        {"browser holding a text", {{SD::showBrowserKey, u"yes"_s}}, {}, showBrowser, u"false"_s},
        {"worktrees stored on", {{SD::alwaysWorktreesKey, true}}, {}, alwaysWorktrees, u"true"_s},
        {"desktop control stored on", {{SD::desktopControlKey, true}}, {}, desktopControl, u"true"_s},
        {"desktop control holding a number", {{SD::desktopControlKey, qint64(1)}}, {}, desktopControl, u"false"_s},

        {"board notifications stored off", {{SD::boardNotificationsKey, false}}, {}, boardNotifications, u"false"_s},
        {"board notifications holding a text", {{SD::boardNotificationsKey, u"no"_s}}, {}, boardNotifications, u"true"_s},
        {"board notifications holding a number", {{SD::boardNotificationsKey, qint64(0)}}, {}, boardNotifications, u"true"_s},
        {"menu-bar icon stored off", {{SD::showMenuBarIconKey, false}}, {}, menuBarIcon, u"false"_s},
        {"menu-bar icon holding a text", {{SD::showMenuBarIconKey, u"off"_s}}, {}, menuBarIcon, u"true"_s},

        {"colour scheme dark", {{SD::colorSchemeKey, u"dark"_s}}, {}, colorScheme, u"dark"_s},
        {"colour scheme light", {{SD::colorSchemeKey, u"light"_s}}, {}, colorScheme, u"light"_s},
        {"colour scheme in capitals", {{SD::colorSchemeKey, u"Dark"_s}}, {}, colorScheme, u"system"_s},
        {"colour scheme empty", {{SD::colorSchemeKey, u""_s}}, {}, colorScheme, u"system"_s},

        {"purge age 0", {{SD::purgeAgeDaysKey, qint64(0)}}, {}, purgeAge, u"90"_s},
        {"purge age 30", {{SD::purgeAgeDaysKey, qint64(30)}}, {}, purgeAge, u"30"_s},
        {"purge age negative", {{SD::purgeAgeDaysKey, qint64(-5)}}, {}, purgeAge, u"90"_s},
        {"purge age holding a text", {{SD::purgeAgeDaysKey, u"thirty"_s}}, {}, purgeAge, u"90"_s},

        {"account service stored", {{SD::backendBaseURLKey, u"https://stored.example"_s}}, {}, baseURL, u"https://stored.example"_s},
        {"account service empty environment ignored", {{SD::backendBaseURLKey, u"https://stored.example"_s}}, {{SD::backendBaseURLEnv, ""}}, baseURL, u"https://stored.example"_s},
        {"account service environment wins", {{SD::backendBaseURLKey, u"https://stored.example"_s}}, {{SD::backendBaseURLEnv, "http://127.0.0.1:9999"}}, baseURL, u"http://127.0.0.1:9999"_s},
        {"account service stored empty", {{SD::backendBaseURLKey, u""_s}}, {{SD::backendBaseURLEnv, ""}}, baseURL, builtInURL},
    };
    for (const Case &c : cases) {
        clear();
        // The guards live until the end of the iteration, so the variables still hold when the
        // reading runs. A list builds each guard in place and does not move it as more are added.
        std::list<ScopedEnv> environment;
        // All the variables are unset first and the row's own set afterwards; the other way round
        // would wipe out the row's values.
        for (const char *name : kEnvironment)
            environment.emplace_back(name, std::nullopt);
        for (const auto &[name, value] : c.environment)
            environment.emplace_back(name, value);
        for (const auto &[key, value] : c.stored)
            store(key, value);
        // The reading is called only here, once the store and the environment are ready. The row's
        // name is printed on failure, as all rows share this line.
        EXPECT_EQ(c.read(), c.expected) << c.name;
    }
}

// Each setter writes the key's stored form; read back it gives what was set.
TEST_F(SessionDefaultsTest, SettersStoreTheRawForms)
{
    SettingsStore &settings = SettingsStore::standard();
    // Shows what the file holds for a key, whatever its type: a single value reads as a list of
    // one, so false gives "false". Only a missing key gives "(absent)", which keeps it apart from
    // a stored empty text.
    const auto stored = [&settings](const char *key) {
        const auto list = settings.stringListValue(QString::fromLatin1(key));
        return list ? list->join(u'|') : u"(absent)"_s;
    };
    // Set for the whole test so that the check of the automatic effort below means something: if
    // the setter removed the key, the reading would fall back to "high".
    const ScopedEnv effortFromEnvironment(SD::defaultEffortEnv, "high");

    SD::setHome(QUrl::fromLocalFile(u"/srv/my projects"_s));
    // The store holds the plain local path, without the file scheme and with the space as it is;
    // the reading turns it back into a URL.
    EXPECT_EQ(stored(SD::homeKey), u"/srv/my projects"_s);
    EXPECT_EQ(SD::home(), QUrl::fromLocalFile(u"/srv/my projects"_s));

    SD::setDefaultModel(u""_s);
    // An empty model is written as an empty text and does not remove the key.
    EXPECT_EQ(stored(SD::defaultModelKey), u""_s);
    SD::setDefaultBackend(Backend::anthropic);
    EXPECT_EQ(stored(SD::defaultBackendKey), u"anthropic"_s);

    SD::setDefaultEffort(ReasoningEffort::xhigh);
    EXPECT_EQ(stored(SD::defaultEffortKey), u"xhigh"_s);
    SD::setDefaultEffort(std::nullopt); // automatic: kept as "", so the environment no longer counts
    EXPECT_TRUE(settings.contains(QString::fromLatin1(SD::defaultEffortKey)));
    EXPECT_EQ(SD::defaultEffort(), std::nullopt);

    // Given out of alphabetical order, so that a setter or reading that sorted the names would
    // fail.
    SD::setDefaultSkills({u"b"_s, u"a"_s});
    EXPECT_EQ(SD::defaultSkills(), QStringList({u"b"_s, u"a"_s}));
    SD::setDefaultSkills({});
    EXPECT_EQ(SD::defaultSkills(), QStringList());

    SD::setColorSchemePreference(ColorSchemePreference::system);
    // Choosing the default scheme still writes its name; the key is not removed.
    EXPECT_EQ(stored(SD::colorSchemeKey), u"system"_s);
    SD::setColorSchemePreference(ColorSchemePreference::dark);
    EXPECT_EQ(SD::colorSchemePreference(), ColorSchemePreference::dark);

    SD::setPurgeAgeDays(30);
    // Read as an integer, which a value stored as a list or as other text would not give.
    EXPECT_EQ(settings.intValue(QString::fromLatin1(SD::purgeAgeDaysKey)), 30);

    // Each setter is paired with its own getter, so a pair that used two different keys would fail
    // in the loop below.
    const QList<std::pair<std::function<void(bool)>, std::function<bool()>>> switches = {
        {SD::setShowBrowser, SD::showBrowser},
        {SD::setAlwaysWorktrees, SD::alwaysWorktrees},
        {SD::setDesktopControlEnabled, SD::desktopControlEnabled},
        {SD::setBoardNotificationsEnabled, SD::boardNotificationsEnabled},
        {SD::setShowMenuBarIcon, SD::showMenuBarIcon},
    };
    // Both values are tried because the defaults differ: board notifications and the menu-bar icon
    // start as true, the others as false. One value alone could pass for some switches without
    // anything being stored.
    for (const auto &[set, get] : switches) {
        set(true);
        EXPECT_TRUE(get());
        set(false);
        EXPECT_FALSE(get());
    }
    // The loop leaves this switch off. Off has to be written as "false", since an absent key would
    // read as true.
    EXPECT_EQ(stored(SD::showMenuBarIconKey), u"false"_s);
}

// The byte is the last pair of digits in the UUID's first group. For 1b4e28ba it is ba, or 186, so
// the port is 9222 + 186 = 9408. The values 00 and ff give the two ends, 9222 and 9477.
TEST(SessionDefaults, TheBrowserPortIsTheBasePlusTheUuidsFourthByte)
{
    EXPECT_EQ(SD::browserCDPPort(QUuid(u"{1b4e2800-2fa1-11d2-883f-0016d3cca427}"_s)), 9222);
    EXPECT_EQ(SD::browserCDPPort(QUuid(u"{1b4e28ff-2fa1-11d2-883f-0016d3cca427}"_s)), 9477);
    EXPECT_EQ(SD::browserCDPPort(QUuid(u"{1b4e28ba-2fa1-11d2-883f-0016d3cca427}"_s)), 9222 + 0xba);
    // The range counts ports, so the last one is the base plus the range less one: 256 ports from
    // 9222 end at 9477. More sessions than that must share some ports.
    EXPECT_EQ(SD::browserCDPBasePort + SD::browserCDPPortRange - 1, 9477);
}

TEST(SessionDefaults, TheBrowserProfileFolderIsPerSessionUnderTheUserDataFolder)
{
    if (qEnvironmentVariableIsEmpty("PELLOX_TEST_ENV"))
        GTEST_SKIP() << "run inside scripts/test-env.sh for a private home folder";
    const QUuid session(u"{1b4e28ba-2fa1-11d2-883f-0016d3cca427}"_s);
    const QString folder = SD::browserProfileDir(session);
    // The folder's name is the UUID in capitals and without braces, though QUuid's own text is in
    // lower case with braces. A change of form would lead existing sessions to a different folder.
    EXPECT_TRUE(folder.endsWith(u"/pellox/browser-profile/1B4E28BA-2FA1-11D2-883F-0016D3CCA427"_s)) << folder.toStdString();
    // A random second session must get another folder, so that the two do not share a browser
    // profile.
    EXPECT_NE(folder, SD::browserProfileDir(QUuid::createUuid()));
}

// The router's browser sign-in through the real loopback listener: a scripted
// xdg-open on PATH plays the browser, a loopback server plays the router.
#include "AppModel/Settings/LoopbackCapture.h"
#include "AppModel/Settings/ModelsPaneController.h"
#include "AppModel/Settings/OpenRouterConnectCoordinator.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "Secrets/Keychain.h"
#include "support/Deadlines.h"
#include "support/app/WithoutSecretService.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::ScopedEnv;
using pellox::test::LoopbackHttpServer;
using pellox::test::RecordedRequest;
using pellox::test::ScriptedResponse;

namespace {

// Sends raw bytes to the listener and returns the whole answer once it closes.
QByteArray exchangeRaw(quint16 port, const QByteArray &request, bool closeWrite = false)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Connected or refused: the state says which.
    (void)test::eventually(
        [&] {
            return socket.state() == QAbstractSocket::ConnectedState ||
                   socket.state() == QAbstractSocket::UnconnectedState;
        },
        std::chrono::seconds(5));
    // A marker of its own, so that a test can tell a refused connection from a listener that
    // accepted and sent nothing.
    if (socket.state() != QAbstractSocket::ConnectedState)
        return "(no connection)";
    socket.write(request);
    if (closeWrite)
        socket.flush();
    QByteArray answer;
    // Until the server hangs up, or the time runs out with what came so far.
    (void)test::eventually(
        [&] {
            // readAll() empties the socket's buffer, so the pieces are collected on each poll. The
            // last read after the loop picks up what came in after the final poll.
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        std::chrono::seconds(10));
    return answer + socket.readAll();
}

// The body starts after the first blank line; the 4 skips its two CR LF pairs.
QByteArray bodyOf(const QByteArray &response)
{
    return response.mid(response.indexOf("\r\n\r\n") + 4);
}

TEST(LoopbackCapture, CallbackRequestsAsOneTable)
{
    struct Case {
        const char *name;
        QByteArray request;
        QByteArray status;
        std::optional<QString> code;  // the capture finished with this code
        std::optional<QString> error; // or with this callback error's text
    };
    const QString failed = u"OpenRouter authorization failed: "_s;
    // The rules behind the rows: a non-empty code wins over an error, in whichever order they
    // come; just the first code parameter is looked at, so "code=&code=second" has none; names are
    // case-sensitive; values are percent-decoded, "abc%20d" giving "abc d". A request with neither
    // code nor error gets 404, a malformed one 400, and neither ends the wait.
    const QList<Case> cases = {
        {"page icon", "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "404 Not Found", {}, {}},
        {"empty code with an error", "GET /callback?code=&error=access_denied HTTP/1.1\r\n\r\n", "200 OK", {},
         failed + u"access_denied"_s},
        {"code and error", "GET /callback?error=x&code=abc%20d HTTP/1.1\r\n\r\n", "200 OK", u"abc d"_s, {}},
        {"first code empty", "GET /callback?code=&code=second HTTP/1.1\r\n\r\n", "404 Not Found", {}, {}},
        {"one-word request line", "GET\r\n\r\n", "400 Bad Request", {}, {}},
        {"not UTF-8", "GET /callback?code=\xff\xfe HTTP/1.1\r\n\r\n", "400 Bad Request", {}, {}},
        {"blank lines first", "\r\n\r\nGET /callback?code=k1 HTTP/1.1\r\n", "200 OK", u"k1"_s, {}},
        {"case matters", "GET /callback?CODE=abc HTTP/1.1\r\n\r\n", "404 Not Found", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A capture finishes once and then stops listening, so each case needs a new one.
        LoopbackCapture capture;
        const quint16 port = capture.start();
        const QByteArray answer = exchangeRaw(port, c.request);
        ASSERT_TRUE(answer.startsWith("HTTP/1.1 " + c.status + "\r\n")) << answer.toStdString();
        const QByteArray body = bodyOf(answer);
        EXPECT_TRUE(answer.contains("Content-Length: " + QByteArray::number(body.size()) + "\r\n"));
        EXPECT_TRUE(answer.contains("Connection: close\r\n"));
        // The browser sees the same page whether the sign-in worked or was denied; the error goes
        // to the result and not to the page.
        if (c.status == "200 OK")
            EXPECT_EQ(body, LoopbackCapture::signInPage());
        if (c.code) {
            ASSERT_TRUE(capture.isFinished());
            // The result is an optional holding either the code or an OAuthError. std::get throws
            // on the wrong alternative, so this line also checks which of the two it is.
            EXPECT_EQ(std::get<QString>(*capture.result()), *c.code);
        } else if (c.error) {
            ASSERT_TRUE(capture.isFinished());
            EXPECT_EQ(std::get<OpenRouterOAuth::OAuthError>(*capture.result()).description(), *c.error);
        } else {
            EXPECT_FALSE(capture.isFinished()) << "the listener keeps waiting";
            EXPECT_TRUE(capture.isListening());
        }
    }
    // Pins the exact length of the page in bytes, so any edit to its text must be matched here.
    EXPECT_EQ(LoopbackCapture::signInPage().size(), 223);
}

TEST(LoopbackCapture, OnlyTheFirstCodeCountsAndTheListenerClosesAfterIt)
{
    LoopbackCapture capture;
    const quint16 port = capture.start();
    EXPECT_TRUE(exchangeRaw(port, "GET /callback?code=first HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 OK"));
    EXPECT_EQ(std::get<QString>(*capture.result()), u"first"_s);
    // Not an HTTP refusal: the port is closed once the first code is in, so the second connection
    // fails outright.
    EXPECT_EQ(exchangeRaw(port, "GET /callback?code=second HTTP/1.1\r\n\r\n"), QByteArray("(no connection)"));
    // finish() on a finished capture changes nothing, so a late caller cannot replace the code
    // already taken.
    capture.finish(u"third"_s);
    EXPECT_EQ(std::get<QString>(*capture.result()), u"first"_s);
}

// The listener's own time limit has to stay below the 10 seconds that exchangeRaw() waits, or the
// answer comes too late for this test.
TEST(LoopbackCapture, ARequestWithoutALineBreakIsAnsweredAfterItsTimeLimit)
{
    LoopbackCapture capture;
    const quint16 port = capture.start();
    // No line break: the request is taken as it stands once its time is up.
    EXPECT_TRUE(exchangeRaw(port, "GET /callback?code=slow HTTP/1.1").startsWith("HTTP/1.1 200 OK"));
    EXPECT_EQ(std::get<QString>(*capture.result()), u"slow"_s);
}

// The browser: records the page it was asked to open, then requests the
// callback with a code (or the error given).
class ScriptedBrowser {
public:
    explicit ScriptedBrowser(const QByteArray &query = "code=the-code")
    {
        m_log = m_folder.path(u"opened.txt"_s);
        // The script first logs the page address, one per line, then takes the decoded
        // callback_url out of it and calls that with the given query. The log must come first,
        // because FakeRouter reads the challenge from it when the code is exchanged. curl runs in
        // the background, so xdg-open returns at once, as a real one would.
        m_folder.write(u"bin/xdg-open"_s,
                       "#!/bin/sh\n"
                       "printf '%s\\n' \"$1\" >> '" + m_log.toUtf8() + "'\n"
                       "cb=$(python3 -c 'import sys,urllib.parse as u; "
                       "print(u.parse_qs(u.urlparse(sys.argv[1]).query)[\"callback_url\"][0])' \"$1\")\n"
                       "curl -s -o /dev/null \"$cb?" + query + "\" &\n");
        // Without the execute bit the search along PATH would pass over this script and could
        // start the real browser.
        QFile::setPermissions(m_folder.path(u"bin/xdg-open"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                    QFileDevice::ExeOwner);
        // The folder goes in front, so this xdg-open is found first, while the rest of PATH stays
        // for python3 and curl.
        m_path.emplace("PATH", (m_folder.path(u"bin"_s) + u':' + qEnvironmentVariable("PATH")).toUtf8());
    }
    // An empty list means that no browser was started, as the script creates the log on its first
    // run.
    QStringList opened() const
    {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    test::TempWorkspace m_folder;
    QString m_log;
    // Optional because it can be set only once the script is in place. As the last member it is
    // destroyed first, so PATH stops naming the folder before the folder goes.
    std::optional<ScopedEnv> m_path;
};

// The router: accepts the exchange only for the verifier whose S256
// challenge the authorisation page carried.
class FakeRouter {
public:
    explicit FakeRouter(const ScriptedBrowser &browser, int status = 200, QByteArray reply = {})
    {
        // The endpoints are shared by the whole process, so a FakeRouter must exist before
        // connectOpenRouter() is called. Otherwise the sign-in would go to the real service.
        OpenRouterConnectCoordinator::endpoints() = {m_server.url(u"/auth"_s), m_server.url(u"/api/v1/auth/keys"_s)};
        // Holds the browser by reference, so the browser has to outlive the router. The tests
        // declare it first for that reason.
        m_server.setHandler([&browser, status, reply](const RecordedRequest &request) {
            // A status or reply given by the test is sent as it is, without checking the request.
            // The defaults, 200 and no reply, choose the real check below.
            if (status != 200 || !reply.isEmpty())
                return ScriptedResponse::json(status, reply);
            const QStringList opened = browser.opened();
            // The latest page counts, since a pane may sign in more than once. If none was opened,
            // value(-1) gives an empty text, no challenge is found and the answer is 403.
            const QUrlQuery page(QUrl(opened.value(opened.size() - 1)).query());
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            // The S256 rule of PKCE: SHA-256 of the verifier, in URL-safe base64 without padding,
            // so 32 bytes become 43 characters. Ordinary base64 with its "+", "/" and "=" would
            // not match the challenge in the page address.
            const QByteArray challenge =
                QCryptographicHash::hash(body.value(u"code_verifier"_s).toString().toUtf8(),
                                         QCryptographicHash::Sha256)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            if (request.path != "/api/v1/auth/keys" || body.value(u"code"_s).toString() != u"the-code"_s ||
                challenge != page.queryItemValue(u"code_challenge"_s).toUtf8())
                return ScriptedResponse::json(403, R"({"error":"bad verifier"})");
            return ScriptedResponse::json(200, R"({"key":"sk-or-v1-from-the-router"})");
        });
    }
    // Puts the public addresses back, as the shared endpoints would otherwise keep pointing at a
    // port that closes with this object.
    ~FakeRouter()
    {
        OpenRouterConnectCoordinator::endpoints() = {QUrl(u"https://openrouter.ai/auth"_s),
                                                     QUrl(u"https://openrouter.ai/api/v1/auth/keys"_s)};
    }
    LoopbackHttpServer &server() { return m_server; }

private:
    LoopbackHttpServer m_server;
};

// Clears the settings file and the router's key around each test, since both outlive a single
// pane. The lock is a member, so it is held from before SetUp until after TearDown and covers the
// keyring changes made in both.
class RouterSignIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(SettingsStore::standard().filePath());
        Keychain::remove(QString::fromLatin1(Keychain::openRouterAccount));
    }
    void TearDown() override
    {
        Keychain::remove(QString::fromLatin1(Keychain::openRouterAccount));
        QFile::remove(SettingsStore::standard().filePath());
        // The limit is shared by all panes and the time-out case shortens it. Resetting it here
        // also covers a test that stops early on a failed ASSERT.
        ModelsPaneController::connectTimeout() = std::chrono::seconds(300);
    }
    // A failed ASSERT leaves this helper but not the test that called it, so after a time-out the
    // checks that follow still run and report their own failures.
    static void waitForEnd(const ModelsPaneController &pane)
    {
        ASSERT_TRUE(test::eventually([&] { return !pane.isConnectingOpenRouter(); }, std::chrono::seconds(30)));
    }
    test::KeyringLock m_lock;
};

TEST_F(RouterSignIn, TheKeyLandsInTheKeyringWithTheRouterAndTheDefaultModelUntouched)
{
    ScriptedBrowser browser;
    FakeRouter router(browser);
    // Both settings start with values that differ from what the sign-in could write, so the switch
    // of the backend and the untouched model can each be seen.
    SettingsStore::standard().setString(u"pellox.defaultBackend"_s, u"anthropic"_s);
    SettingsStore::standard().setString(u"pellox.model"_s, u"claude-opus-4-8"_s);
    ModelsPaneController pane;
    pane.connectOpenRouter();
    // The flag and the first status are set inside the call itself, before any event is handled.
    // That is what lets the second press be ignored.
    EXPECT_TRUE(pane.isConnectingOpenRouter());
    EXPECT_EQ(pane.openRouterConnectStatus(), u"Opening browser…"_s);
    pane.connectOpenRouter(); // a second press while one runs does nothing
    waitForEnd(pane);
    EXPECT_EQ(pane.openRouterConnectStatus(), u"Connected — key saved to keyring"_s);
    // The colour is worked out from the status text alone: a connected text gives green, the
    // failure texts in the next test give secondary. Rewording a status can therefore change its
    // colour.
    EXPECT_EQ(ModelsPaneController::connectStatusRole(pane.openRouterConnectStatus()), ColorRole::green);
    EXPECT_EQ(Keychain::get(QString::fromLatin1(Keychain::openRouterAccount)), u"sk-or-v1-from-the-router"_s);
    // The open pane shows the new key without reading the keyring again or being rebuilt.
    EXPECT_EQ(pane.keyText(Backend::openRouter), u"sk-or-v1-from-the-router"_s);
    EXPECT_EQ(pane.keyStatus(Backend::openRouter), u"saved to keyring"_s);
    EXPECT_EQ(SettingsStore::standard().stringValue(u"pellox.defaultBackend"_s), u"openrouter"_s);
    // The router does not list this model; connecting leaves it all the same.
    EXPECT_EQ(SettingsStore::standard().stringValue(u"pellox.model"_s), u"claude-opus-4-8"_s);
    EXPECT_EQ(pane.defaultModel(), u"claude-opus-4-8"_s);
    EXPECT_EQ(pane.defaultBackend(), Backend::openRouter);

    const QStringList opened = browser.opened();
    ASSERT_EQ(opened.size(), 1) << "one browser for two presses";
    const QUrl page(opened.first());
    EXPECT_EQ(page.path(), u"/auth"_s);
    // The callback is a whole address packed into a query value, so it must be fully decoded
    // before its host, path and port can be read.
    const QUrl callback(QUrlQuery(page.query()).queryItemValue(u"callback_url"_s, QUrl::FullyDecoded));
    EXPECT_EQ(callback.host(), u"127.0.0.1"_s);
    EXPECT_EQ(callback.path(), u"/callback"_s);
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(callback.port()));
    EXPECT_FALSE(late.waitForConnected(3000)) << "the listener is gone";
    // Nothing of the key reaches the settings file.
    QFile file(SettingsStore::standard().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Searches the raw file rather than one setting, so the key would be noticed under any name.
    EXPECT_FALSE(file.readAll().contains("sk-or"));
}

TEST_F(RouterSignIn, FailuresLeaveKeyAndBackendAlone)
{
    struct Case {
        const char *name;
        QByteArray browserQuery;
        int status;
        QByteArray reply;
        bool browserAnswers;
        QString line;
    };
    // Each row stops the sign-in at a different step: the callback brings an error, the exchange
    // is refused, the exchange succeeds without a key, or no callback ever comes. In the first row
    // the router is never asked, so its status and reply play no part.
    const QList<Case> cases = {
        {"error from the browser", "error=access_denied", 200, {}, true,
         u"Connect failed: OpenRouter authorization failed: access_denied"_s},
        {"exchange answers 500", "code=the-code", 500, R"({"error":"boom"})", true,
         u"Connect failed: OpenRouter returned HTTP 500"_s},
        {"200 without a key", "code=the-code", 200, R"({"data":{}})", true,
         u"Connect failed: OpenRouter's response did not contain an API key."_s},
        {"time-out", "code=the-code", 200, {}, false,
         u"Connect failed: Timed out waiting for OpenRouter authorization."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(SettingsStore::standard().filePath());
        ScriptedBrowser browser(c.browserAnswers ? c.browserQuery : QByteArray("code=x&ignored"));
        // Declared after the browser, so it is undone first and the browser's own change to PATH
        // is undone last.
        std::optional<ScopedEnv> noBrowser;
        if (!c.browserAnswers) {
            // With no xdg-open to be found nobody calls the listener, and the wait ends by its
            // limit. 300 milliseconds in place of 300 seconds keep the case short.
            noBrowser.emplace("PATH", "/nonexistent");
            ModelsPaneController::connectTimeout() = std::chrono::milliseconds(300);
        }
        FakeRouter router(browser, c.status, c.reply);
        ModelsPaneController pane;
        pane.connectOpenRouter();
        waitForEnd(pane);
        // Compares the start only, so that a line may go on with details after the part given
        // here.
        EXPECT_TRUE(pane.openRouterConnectStatus().startsWith(c.line)) << pane.openRouterConnectStatus().toStdString();
        EXPECT_EQ(ModelsPaneController::connectStatusRole(pane.openRouterConnectStatus()), ColorRole::secondary);
        EXPECT_FALSE(Keychain::get(QString::fromLatin1(Keychain::openRouterAccount)));
        // The settings file was removed at the top of the round, so the setting must be absent
        // altogether and not merely hold another value.
        EXPECT_FALSE(SettingsStore::standard().contains(u"pellox.defaultBackend"_s));
        // The next round must not inherit the short limit; TearDown would reset it too late for
        // that.
        ModelsPaneController::connectTimeout() = std::chrono::seconds(300);
    }
}

TEST_F(RouterSignIn, TwoAttemptsUseTwoListenersAndAKeyArrivingAfterCloseIsStored)
{
    ScriptedBrowser browser;
    FakeRouter router(browser);
    {
        ModelsPaneController first;
        // One pane signs in twice here. The second attempt starts after the first has ended, as a
        // press during a running one would be ignored.
        first.connectOpenRouter();
        waitForEnd(first);
        first.connectOpenRouter();
        waitForEnd(first);
    }
    const QStringList opened = browser.opened();
    ASSERT_EQ(opened.size(), 2);
    const auto portOf = [](const QString &page) {
        return QUrl(QUrlQuery(QUrl(page).query()).queryItemValue(u"callback_url"_s, QUrl::FullyDecoded)).port();
    };
    EXPECT_NE(portOf(opened[0]), portOf(opened[1]));
    EXPECT_NE(QUrlQuery(QUrl(opened[0]).query()).queryItemValue(u"code_challenge"_s),
              QUrlQuery(QUrl(opened[1]).query()).queryItemValue(u"code_challenge"_s))
        << "a fresh verifier each time";

    // The window goes away while the browser is still on its way.
    Keychain::remove(QString::fromLatin1(Keychain::openRouterAccount));
    // The two sign-ins above have already stored a key and switched the backend. Key, backend and
    // model are reset so that the waits below cannot be met by old values.
    SettingsStore::standard().setString(u"pellox.defaultBackend"_s, u"gemini"_s);
    SettingsStore::standard().setString(u"pellox.model"_s, u"gemini-3.1-pro"_s);
    // Made with new so that it can be deleted at a chosen moment, in the middle of the sign-in.
    // The rest of the work must not depend on the pane being alive.
    auto *pane = new ModelsPaneController;
    pane->connectOpenRouter();
    delete pane;
    ASSERT_TRUE(test::eventually(
        [] { return Keychain::get(QString::fromLatin1(Keychain::openRouterAccount)).has_value(); },
        std::chrono::seconds(30)));
    // Waited for on its own, because the key may be in the keyring a moment before the backend is
    // switched.
    ASSERT_TRUE(test::eventually(
        [] {
            return SettingsStore::standard().stringValue(u"pellox.defaultBackend"_s) == u"openrouter"_s;
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(SettingsStore::standard().stringValue(u"pellox.model"_s), u"gemini-3.1-pro"_s);
}

// Runs only inside the child that the next test starts on a bus without a
// Secret Service: the router's key cannot be stored.
TEST(RouterSignInRefused, InChild)
{
    // In an ordinary run a Secret Service may be present and would take the key, so this test is
    // skipped unless the parent test started it.
    if (!test::runningWithoutSecretService())
        GTEST_SKIP() << "run by RouterSignInRefused.TheKeyStaysInItsFieldAndTheBackendIsUntouched";
    QFile::remove(SettingsStore::standard().filePath());
    SettingsStore::standard().setString(u"pellox.defaultBackend"_s, u"gemini"_s);
    ScriptedBrowser browser;
    FakeRouter router(browser);
    ModelsPaneController pane;
    pane.connectOpenRouter();
    ASSERT_TRUE(test::eventually([&] { return !pane.isConnectingOpenRouter(); }, std::chrono::seconds(30)));
    EXPECT_EQ(pane.openRouterConnectStatus(), u"Connect failed: the keyring refused the key."_s);
    // A refused key has no other home: the router hands it out once per sign-in, so the pane keeps
    // it in its field for another try.
    EXPECT_EQ(pane.keyText(Backend::openRouter), u"sk-or-v1-from-the-router"_s) << "kept for Save";
    EXPECT_EQ(pane.keyStatus(Backend::openRouter), u""_s);
    // The backend moves to the router only after the key is stored. Otherwise the default would
    // point at a service with no saved key.
    EXPECT_EQ(pane.defaultBackend(), Backend::gemini);
    EXPECT_EQ(SettingsStore::standard().stringValue(u"pellox.defaultBackend"_s), u"gemini"_s);
}

TEST(RouterSignInRefused, TheKeyStaysInItsFieldAndTheBackendIsUntouched)
{
    // The child runs the same test program, so this keeps it from starting a child of its own.
    if (test::runningWithoutSecretService())
        GTEST_SKIP();
    // Only an exit code of 0 passes; an empty optional is not equal to 0 and fails as well.
    EXPECT_EQ(test::runWithoutSecretService(u"RouterSignInRefused.InChild"_s), std::optional<int>(0));
}

} // namespace

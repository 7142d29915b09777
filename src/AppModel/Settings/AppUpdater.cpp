/*
 * Asks the build's update feed whether a newer version exists and reports the answer by signal. A
 * check from the menu or at launch goes to check, which blocks further checks, fetches the
 * document and hands its bytes to judge off the GUI thread. Network failures and verdicts alike
 * end in finish, which stores the result, allows checks again and emits it. Without an accepted
 * feed address no network manager is created and checks do nothing.
 */
#include "AppModel/Settings/AppUpdater.h"

#include "AppModel/Settings/OffThread.h"
#include "AppModel/Workspace/SettingsStore.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVersionNumber>

#ifndef PELLOX_UPDATE_FEED_URL
// An empty address is no https address, so a build that defines none gets an inactive updater.
#define PELLOX_UPDATE_FEED_URL ""
#endif
#ifndef PELLOX_BUILD_NUMBER
#define PELLOX_BUILD_NUMBER ""
#endif

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// A feed or page document is a few hundred bytes; anything far larger is not one.
constexpr qint64 largestFeed = 64 * 1024;
// Qt aborts the transfer when no bytes arrive for this long, so it limits silence, not the total
// time.
constexpr int feedTimeoutMs = 30'000;

bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme() == "https"_L1 && !url.host().isEmpty();
}

bool isLoopbackHttp(const QUrl &url)
{
    if (!url.isValid() || url.scheme() != "http"_L1)
        return false;
    const QString host = url.host();
    return host == "localhost"_L1 || QHostAddress(host).isLoopback();
}

UpdateCheckResult failure(QString reason)
{
    UpdateCheckResult result;
    result.outcome = UpdateCheckResult::Outcome::failed;
    result.reason = std::move(reason);
    return result;
}

} // namespace

AppUpdater &AppUpdater::shared()
{
    // Never released: menus and the settings window may read it until the
    // process ends.
    static AppUpdater *const instance = [] {
        // Lets the result travel through queued connections.
        qRegisterMetaType<UpdateCheckResult>();
        QString version = QCoreApplication::applicationVersion();
        if (version.isEmpty())
            version = projectVersion();
        return new AppUpdater(buildFeed(), version, SettingsStore::standard());
    }();
    return *instance;
}

// Any feed other than https or loopback http leaves the object inactive: m_network stays null and
// the saved switch is not read. check relies on isActive() to avoid that null pointer.
AppUpdater::AppUpdater(std::optional<QUrl> feed, QString runningVersion, SettingsStore &store, QObject *parent)
    : QObject(parent), m_runningVersion(std::move(runningVersion)), m_store(store)
{
    if (feed && (isHttps(*feed) || isLoopbackHttp(*feed)))
        m_feed = feed;
    if (!m_feed)
        return;
    m_network = new QNetworkAccessManager(this);
    // Automatic checks are on until the user has stored a choice.
    m_automaticallyChecksForUpdates = m_store.boolValue(QString::fromLatin1(automaticChecksKey)).value_or(true);
    m_canCheckForUpdates = true;
}

AppUpdater::~AppUpdater() = default;

std::optional<QUrl> AppUpdater::buildFeed()
{
    const QUrl url(QStringLiteral(PELLOX_UPDATE_FEED_URL), QUrl::StrictMode);
    if (!isHttps(url))
        return std::nullopt;
    return url;
}

QString AppUpdater::projectVersion()
{
#ifdef PELLOX_VERSION
    return QStringLiteral(PELLOX_VERSION);
#else
    return {};
#endif
}

QString AppUpdater::buildNumber()
{
    return QStringLiteral(PELLOX_BUILD_NUMBER);
}

void AppUpdater::setAutomaticallyChecksForUpdates(bool enabled)
{
    if (m_automaticallyChecksForUpdates == enabled)
        return;
    m_automaticallyChecksForUpdates = enabled;
    if (isActive())
        m_store.setBool(QString::fromLatin1(automaticChecksKey), enabled);
    Q_EMIT automaticallyChecksForUpdatesChanged(enabled);
}

void AppUpdater::checkForUpdates()
{
    check(true);
}

void AppUpdater::checkAtLaunch()
{
    if (m_automaticallyChecksForUpdates)
        check(false);
}

// Only one check runs at a time. The flag drops before the request starts, and each way out of the
// handlers calls finish, which raises it again.
void AppUpdater::check(bool userInitiated)
{
    if (!isActive() || !m_canCheckForUpdates)
        return;
    setCanCheck(false);
    QNetworkRequest request(*m_feed);
    request.setRawHeader("Accept", "application/json");
    // A redirect may not leave https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(feedTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    // Stops an oversized download while it is arriving; abort makes the reply emit finished with
    // an error, so the handler below still runs.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > largestFeed)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] {
        reply->deleteLater();
        // Without an HTTP answer the attribute is empty and gives 0, which selects the "could not
        // be reached" text; a 404 gives the text with the status.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            UpdateCheckResult result = failure(
                status > 0 ? u"The update feed answered with status %1."_s.arg(status)
                           : u"The update feed could not be reached: %1"_s.arg(reply->errorString()));
            result.userInitiated = userInitiated;
            finish(std::move(result));
            return;
        }
        // One byte beyond the limit is enough for judge to see an excess: 65,537 is more than
        // 65,536.
        const QByteArray body = reply->read(largestFeed + 1);
        // judge is static and works on copies, so the worker thread touches no member.
        Settings::runOffThread(
            this, [body, version = m_runningVersion] { return judge(body, version); },
            [this, userInitiated](UpdateCheckResult result) {
                result.userInitiated = userInitiated;
                finish(std::move(result));
            });
    });
}

// The result is stored and checks are allowed before the signal, so a slot can read lastResult()
// or start another check.
void AppUpdater::finish(UpdateCheckResult result)
{
    m_lastResult = result;
    setCanCheck(true);
    Q_EMIT checkFinished(result);
}

void AppUpdater::setCanCheck(bool canCheck)
{
    if (m_canCheckForUpdates == canCheck)
        return;
    m_canCheckForUpdates = canCheck;
    Q_EMIT canCheckForUpdatesChanged(canCheck);
}

// Checks size, JSON form and version in turn, and the first failure decides. userInitiated is left
// false for the caller to set.
UpdateCheckResult AppUpdater::judge(const QByteArray &document, const QString &runningVersion)
{
    if (document.size() > largestFeed)
        return failure(u"The update feed is not an update document."_s);
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return failure(u"The update feed is not an update document."_s);
    const QJsonObject object = json.object();
    const QString version = object.value("version"_L1).toString().trimmed();
    qsizetype suffix = 0;
    // Only the leading numbers are compared: "1.5.0-beta" counts as 1.5.0, while the result keeps
    // the full text.
    const QVersionNumber offered = QVersionNumber::fromString(version, &suffix);
    if (version.isEmpty() || offered.isNull())
        return failure(u"The update feed names no version."_s);
    const QVersionNumber running = QVersionNumber::fromString(runningVersion);
    UpdateCheckResult result;
    result.version = version;
    // Normalizing drops trailing zeros, so an offered 1.4.0 equals a running 1.4. Segments compare
    // as numbers, so 1.10 is newer than 1.9.
    if (QVersionNumber::compare(offered.normalized(), running.normalized()) <= 0) {
        result.outcome = UpdateCheckResult::Outcome::upToDate;
        return result;
    }
    // The page matters only for a newer version; an up-to-date answer may come without one.
    const QUrl page(object.value("url"_L1).toString(), QUrl::StrictMode);
    if (!isHttps(page))
        return failure(u"pellox %1 is out, but the update feed gives no https page for it."_s.arg(version));
    result.outcome = UpdateCheckResult::Outcome::updateAvailable;
    result.page = page;
    return result;
}

QString AppUpdater::versionString() const
{
    return versionString(QCoreApplication::applicationVersion(), buildNumber());
}

// "1.4" with build "212" gives "1.4 (212)", with build "1.4" just "1.4"; an empty version with
// "212" gives "— (212)".
QString AppUpdater::versionString(const QString &shortVersion, const QString &build)
{
    const QString version = shortVersion.isEmpty() ? u"—"_s : shortVersion;
    if (build.isEmpty() || build == version)
        return version;
    return version + u" ("_s + build + u')';
}

} // namespace pellox

/*
 * Fetches usage figures with coroutines and announces state changes through one signal. refresh
 * raises the fetching flag, which bars a second fetch, and starts fetchTrayUsage. That awaits the
 * key, then the figures, and hands over to fetchSucceeded, fetchFailed or fetchEnded, which each
 * lower the flag and have the key's presence looked up again.
 */
#include "AppModel/Sidebar/TrayUsageModel.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Sidebar/CreditMonitor.h"
#include "ModelKit/EnvironmentKeys.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/OpenRouterProvider.h"
#include "Secrets/Keychain.h"
#include "Support/Error.h"

#include <QCoroFuture>
#include <QFuture>
#include <QtConcurrent>

namespace pellox {

// The model may be destroyed while either await is suspended, so self is tested after each one
// before it is used.
QCoro::Task<> fetchTrayUsage(QPointer<TrayUsageModel> self, QUrl host)
{
    const QString key = co_await AgentViewModel::apiKey(Backend::openRouter);
    if (!self)
        co_return;
    if (key.isEmpty()) {
        self->fetchEnded();
        co_return;
    }
    const RouterUsage usage = co_await fetchRouterUsage(key, host);
    if (!self)
        co_return;
    if (usage.stats)
        self->fetchSucceeded(*usage.stats);
    else
        self->fetchFailed(usage.failure);
}

TrayUsageModel &TrayUsageModel::shared()
{
    // Lives for the whole process.
    static auto *model = new TrayUsageModel();
    return *model;
}

TrayUsageModel::TrayUsageModel(QObject *parent) : TrayUsageModel(Options{}, parent) {}

TrayUsageModel::TrayUsageModel(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    if (m_options.routerHost.isEmpty())
        m_options.routerHost = QUrl(QString::fromLatin1(OpenRouterProvider::defaultHost));
}

QDateTime TrayUsageModel::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

QCoro::Task<> TrayUsageModel::updateHasKey()
{
    QPointer<TrayUsageModel> self(this);
    const QFuture<bool> lookup =
        QtConcurrent::run([] { return Keychain::exists(QString::fromLatin1(Keychain::openRouterAccount)); });
    const bool stored = co_await lookup;
    if (!self)
        co_return;
    const bool hasKey = stored || !EnvironmentKeys::key(Backend::openRouter).value_or(QString()).isEmpty();
    // Signals only when the answer differs, so repeated lookups stay silent.
    if (hasKey != self->m_hasKey) {
        self->m_hasKey = hasKey;
        Q_EMIT self->changed();
    }
}

void TrayUsageModel::panelAppeared()
{
    // The lookup may finish later, so refreshIfStale can still see the m_hasKey of an earlier one.
    updateHasKey();
    refreshIfStale();
}

void TrayUsageModel::refreshIfStale()
{
    // Without a success nothing is stale; after one, 299 seconds do nothing and 300 call refresh.
    if (m_fetchedAt && m_fetchedAt->secsTo(now()) >= staleAfterSeconds)
        refresh();
}

void TrayUsageModel::refresh()
{
    if (m_isFetching)
        return;
    // m_hasKey starts false, so a refresh before a lookup has found a key fetches nothing: it
    // clears old figures and looks again.
    if (!m_hasKey) {
        if (m_stats || m_lastError) {
            m_stats.reset();
            m_lastError.reset();
            Q_EMIT changed();
        }
        updateHasKey();
        return;
    }
    setFetching(true);
    fetchTrayUsage(QPointer<TrayUsageModel>(this), m_options.routerHost);
}

void TrayUsageModel::setFetching(bool fetching)
{
    if (m_isFetching == fetching)
        return;
    m_isFetching = fetching;
    Q_EMIT changed();
}

void TrayUsageModel::fetchFailed(const QString &error)
{
    // The figures of the last success stay on screen.
    m_lastError = error;
    // Set directly, not through setFetching, so that listeners get one signal with the error and
    // the flag both in place.
    m_isFetching = false;
    Q_EMIT changed();
    updateHasKey();
}

void TrayUsageModel::fetchSucceeded(const UsageStats &stats)
{
    m_stats = stats;
    (m_options.monitor ? *m_options.monitor : CreditMonitor::shared()).check(stats);
    m_fetchedAt = now();
    m_lastError.reset();
    m_isFetching = false;
    Q_EMIT changed();
    updateHasKey();
}

void TrayUsageModel::fetchEnded()
{
    setFetching(false);
    updateHasKey();
}

} // namespace pellox

/*
 * Keeps, for each model, the order in which upstream providers are preferred. Baked-in orders are
 * the base, and a ranking from the disk cache or a fresh fetch is laid over them. refreshIfStale
 * only stages a new ranking; currentOrders keeps returning the old one until promotePending is
 * called, so orders do not change in between. The mutex guards the current and pending orders, the
 * source text and the refreshing flag, and it is never held across a co_await.
 */
#include "ModelKit/ProviderOrderBook.h"

#include "ModelKit/HttpExchange.h"
#include "ModelKit/ProviderEndpoint.h"
#include "ModelKit/ProviderError.h"
#include "Support/Dates.h"
#include "Support/Error.h"
#include "Support/FieldDocument.h"
#include "Support/JsonFile.h"
#include "Support/Paths.h"
#include "Support/RecordFields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QTimeZone>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

Q_LOGGING_CATEGORY(lcProviderOrder, "pellox.provider-order")

// Times beyond this many seconds from 2001 are no ranking's time (and would
// overflow a date).
constexpr double kLatestSeconds = 1e11;

const QDateTime &referenceDate()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference;
}

double secondsNow()
{
    return ProviderOrderBook::CacheFile::secondsSinceReference(QDateTime::currentDateTimeUtc());
}

// One model's ranking, or none when its fetch, decoding or ranking fails.
QCoro::Task<std::optional<QStringList>> rankModel(ProviderOrderBook::Fetch fetch, QString model,
                                                  ProviderScorer::Policy policy, CancelToken cancel)
{
    // A failure is logged and becomes an empty result, so one model's trouble does not cost the
    // others their rankings.
    try {
        const QByteArray listing = co_await fetch(model, cancel);
        const QStringList slugs = ProviderScorer::rank(EndpointsResponse::fromJson(listing).data.endpoints, policy);
        // An empty ranking counts as none; otherwise it would replace the model's baked order with
        // an empty list.
        if (slugs.isEmpty())
            co_return std::nullopt;
        co_return slugs;
    } catch (const std::exception &error) {
        qCInfo(lcProviderOrder).noquote() << "no ranking for" << model << "-" << QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

} // namespace

double ProviderOrderBook::CacheFile::secondsSinceReference(const QDateTime &when)
{
    return double(referenceDate().msecsTo(when)) / 1000.0;
}

// Rounds down to whole milliseconds, so 1.2345 seconds becomes 1234 ms. The value must be finite
// and within the limit that `decode` checks, or the conversion to an integer could overflow.
QDateTime ProviderOrderBook::CacheFile::fetchedDate() const
{
    return referenceDate().addMSecs(qint64(std::floor(fetchedAt * 1000.0)));
}

// The form that `decode` reads back, for example {"fetchedAt":1.5,"orders":{"m":["a","b"]}}.
QByteArray ProviderOrderBook::CacheFile::encode() const
{
    QJsonObject orderObject;
    for (auto it = orders.cbegin(); it != orders.cend(); ++it)
        orderObject.insert(it.key(), QJsonArray::fromStringList(it.value()));
    const QJsonObject object{{u"fetchedAt"_s, fetchedAt}, {u"orders"_s, orderObject}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

ProviderOrderBook::CacheFile ProviderOrderBook::CacheFile::decode(const QByteArray &bytes)
{
    constexpr auto record = "ProviderOrderBook.CacheFile";
    const FieldDocument document = FieldDocument::parse(bytes);
    const FieldValue object = RecordFields::object(document.root(), record);
    CacheFile file;
    file.fetchedAt = RecordFields::requiredDouble(object, "fetchedAt", record);
    if (!std::isfinite(file.fetchedAt) || std::abs(file.fetchedAt) > kLatestSeconds)
        RecordFields::invalid(record, "fetchedAt", u"a time in seconds since 2001"_s);
    const FieldValue orders = RecordFields::requiredObject(object, "orders", record);
    // One malformed list makes the whole file fail; no partial set of orders is returned.
    for (const auto &[model, slugs] : orders.members()) {
        // Held in a variable so that the bytes behind constData() live through the call.
        const auto key = model.toUtf8();
        file.orders.insert(model, RecordFields::requiredStringList(orders, key.constData(), record));
    }
    return file;
}

// The book is built on the first call, which C++ makes thread-safe. Building it reads no file; the
// cache is first opened by currentOrders or a refresh.
ProviderOrderBook &ProviderOrderBook::shared()
{
    static ProviderOrderBook book(defaultCacheURL(), OpenRouterProvider::allowedProviders(),
                                  ProviderScorer::Policy::standard(),
                                  [](QString model, CancelToken cancel) { return liveFetch(model, cancel); });
    return book;
}

// The keys of `baked` also decide which models a refresh asks about; a model missing there is
// never fetched.
ProviderOrderBook::ProviderOrderBook(QString cacheURL, Orders baked, ProviderScorer::Policy policy, Fetch fetch)
    : m_cacheURL(std::move(cacheURL)), m_baked(std::move(baked)), m_policy(std::move(policy)), m_fetch(std::move(fetch))
{
}

QString ProviderOrderBook::defaultCacheURL()
{
    return QDir(Paths::userDataDir()).filePath(u"provider-order.json"_s);
}

QCoro::Task<QByteArray> ProviderOrderBook::liveFetch(QString model, CancelToken cancel, QUrl host)
{
    // The id names a path below "models/": no segment of it may climb out or
    // be empty, and no character of it may start a query or fragment.
    const QStringList segments = model.split(u'/');
    // `split` keeps empty parts, so an empty id, a leading or trailing slash and "a//b" all throw
    // here.
    for (const QString &segment : segments) {
        if (segment.isEmpty() || segment == u"."_s || segment == u".."_s)
            throw Error(u"no listing address for the model id \"%1\""_s.arg(model));
    }
    // Keeps a path prefix of the host without doubling the slash: "/proxy/" and the model "a/b"
    // give "/proxy/api/v1/models/a/b/endpoints".
    QString path = host.path();
    if (path.endsWith(u'/'))
        path.chop(1);
    path += u"/api/v1/models/"_s + model + u"/endpoints"_s;
    QUrl url = host;
    // DecodedMode takes the text literally: a "?" in the id stays part of the path, and a "%" is
    // not read as the start of an escape.
    url.setPath(path, QUrl::DecodedMode);
    if (!url.isValid() || url.isRelative())
        throw Error(u"no listing address for the model id \"%1\""_s.arg(model));

    // Built in a statement of its own: g++ 12 destroyed a temporary request
    // inside the co_await expression twice.
    HttpRequest request{.method = "GET", .url = url, .headers = {}, .body = {}, .timeout = std::chrono::seconds(10)};
    const HttpReply reply = co_await HttpExchange::send(std::move(request), cancel);
    if (reply.status != 200)
        throw ProviderError::badResponse();
    co_return reply.body;
}

// Replaces whole lists and never mixes two: {m: [a, b], n: [c]} with {m: [b]} laid over it gives
// {m: [b], n: [c]}.
ProviderOrderBook::Orders ProviderOrderBook::merged(const Orders &base, const Orders &over)
{
    Orders result = base;
    for (auto it = over.cbegin(); it != over.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

// The first call reads the cache file, under the lock, and keeps the result. Later calls return
// that copy, so a file written afterwards takes effect only through a promotion.
ProviderOrderBook::Orders ProviderOrderBook::currentOrders()
{
    const QMutexLocker lock(&m_mutex);
    if (m_current)
        return *m_current;
    Orders orders = m_baked;
    if (const std::optional<CacheFile> cached = readCache()) {
        orders = merged(m_baked, cached->orders);
        m_source = u"disk cache (fetched %1)"_s.arg(Dates::toIso8601(cached->fetchedDate()));
    }
    m_current = orders;
    return orders;
}

QString ProviderOrderBook::sourceDescription()
{
    const QMutexLocker lock(&m_mutex);
    return m_source;
}

void ProviderOrderBook::promotePending()
{
    const QMutexLocker lock(&m_mutex);
    if (!m_pending)
        return;
    // Laid over the baked orders, not the current ones: a model missing from the new ranking falls
    // back to its baked order, even if an earlier ranking had covered it.
    m_current = merged(m_baked, *m_pending);
    m_pending.reset();
    m_source = u"live ranking (promoted %1)"_s.arg(Dates::toIso8601(QDateTime::currentDateTimeUtc()));
}

// The caller must hold the mutex; it is not recursive, so locking it again here would deadlock.
void ProviderOrderBook::stagePendingIfChanged(const Orders &orders)
{
    // Before the first currentOrders call nothing needs staging, as that call reads the cache file
    // itself. A ranking that is already pending is left in place.
    if (!m_current || m_pending)
        return;
    // Compares the merged result, so a file that would change nothing does not cause a promotion.
    if (merged(m_baked, orders) == *m_current)
        return;
    m_pending = orders;
}

QCoro::Task<> ProviderOrderBook::refreshIfStale(double maxAge, std::optional<double> timeout)
{
    {
        const QMutexLocker lock(&m_mutex);
        // A second caller returns at once, without waiting for the running refresh. This happens
        // before `finish` exists, so it cannot clear the other caller's flag.
        if (m_refreshing)
            co_return;
        m_refreshing = true;
    }
    // Cleared however the refresh ends, also when its task is dropped.
    struct Finish {
        // A bare pointer, so the book must outlive the refresh task.
        ProviderOrderBook *book;
        ~Finish()
        {
            const QMutexLocker lock(&book->m_mutex);
            book->m_refreshing = false;
        }
    } finish{this};

    bool cacheUnreadable = false;
    // With a `maxAge` of 3600, a file fetched 3000 seconds ago is only staged, and nothing goes
    // over the network.
    if (const std::optional<CacheFile> cached = readCache(&cacheUnreadable);
        cached && secondsNow() - cached->fetchedAt < maxAge) {
        // Released at the end of this block, before `finish` locks the same mutex in its
        // destructor.
        const QMutexLocker lock(&m_mutex);
        stagePendingIfChanged(cached->orders);
        co_return;
    }

    CancelToken cancel;
    QTimer timer;
    if (timeout) {
        // A timeout of 2.5 gives 2500 ms, a negative one 0, and a huge one is capped at the
        // largest int. NaN passes through clamp unchanged, so it is caught before the conversion
        // to an integer.
        const double ms = std::clamp(*timeout * 1000.0, 0.0, double(std::numeric_limits<int>::max()));
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [cancel] { cancel.cancel(); });
        timer.start(std::chrono::milliseconds(qint64(std::isnan(ms) ? 0 : ms)));
    }
    co_await performRefresh(cancel, cacheUnreadable);
}

QCoro::Task<> ProviderOrderBook::performRefresh(CancelToken cancel, bool cacheUnreadable)
{
    // Every model's fetch starts at once (tasks run until their first wait);
    // the results are gathered afterwards.
    const QStringList models = m_baked.keys();
    // Entry i belongs to models.at(i), which is how the results find their model again below.
    std::vector<QCoro::Task<std::optional<QStringList>>> running;
    running.reserve(models.size());
    for (const QString &model : models)
        running.push_back(rankModel(m_fetch, model, m_policy, cancel));
    Orders ranked;
    for (std::size_t i = 0; i < running.size(); ++i) {
        const std::optional<QStringList> slugs = co_await std::move(running[i]);
        if (slugs)
            ranked.insert(models.at(qsizetype(i)), *slugs);
    }
    // When no model could be ranked, the cache file and any pending ranking stay as they were.
    if (ranked.isEmpty())
        co_return;

    // The file is written before the lock is taken, so readers do not wait for the disk. Only
    // models ranked this time are stored; the rest get their baked orders when the file is merged.
    writeCache(CacheFile{.fetchedAt = secondsNow(), .orders = ranked}, cacheUnreadable);
    const QMutexLocker lock(&m_mutex);
    m_pending = ranked;
}

// A missing file is a normal case and leaves `unreadable` untouched. The flag is only ever set to
// true, so the caller must initialize it.
std::optional<ProviderOrderBook::CacheFile> ProviderOrderBook::readCache(bool *unreadable) const
{
    QFile file(m_cacheURL);
    if (!file.exists())
        return std::nullopt;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw IoError(u"cannot read: "_s + file.errorString());
        return CacheFile::decode(file.readAll());
    } catch (const Error &error) {
        qCWarning(lcProviderOrder).noquote() << "ignoring the provider order cache" << m_cacheURL << "-"
                                             << error.description();
        if (unreadable)
            *unreadable = true;
    }
    return std::nullopt;
}

void ProviderOrderBook::writeCache(const CacheFile &file, bool setAsideFirst) const
{
    if (setAsideFirst && QFileInfo(m_cacheURL).isFile()) {
        const QString aside =
            m_cacheURL + u".corrupt-"_s + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmsszzz'Z'"_s);
        // If the move fails, the unreadable file is kept and the new ranking is not written over
        // it.
        if (!QFile::rename(m_cacheURL, aside)) {
            qCWarning(lcProviderOrder).noquote() << "cannot move the unreadable provider order cache" << m_cacheURL
                                                 << "aside; the new ranking is not saved";
            return;
        }
        qCWarning(lcProviderOrder).noquote() << "moved the unreadable provider order cache to" << aside;
    }
    try {
        // A failed save is only logged; performRefresh still stages the ranking in memory.
        JsonFile::writeBytes(m_cacheURL, file.encode());
    } catch (const Error &error) {
        qCWarning(lcProviderOrder).noquote() << "cannot save the provider ranking:" << error.description();
    }
}

} // namespace pellox

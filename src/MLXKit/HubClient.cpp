/*
 * Mirrors one revision of a hub repository into a local folder, using coroutines. snapshot() gets
 * names, sizes and hashes from listFiles(), filters them by glob and awaits download() for one
 * file after another, turning the byte counts into a progress fraction. download() fills an
 * .incomplete file beside the destination, resumes it with a range request and renames it only
 * when its size and, if listed, its SHA-256 agree. Network, listing and disk failures are thrown
 * as HubError and cancellation as CancelledError. A stalled or dropped transfer leaves its partial
 * file for the next call to continue.
 */
#include "MLXKit/HubClient.h"

#include "Support/NetworkManager.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QtConcurrent>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// A reply that sends nothing for this long is given up (the partial file stays
// for the next attempt).
constexpr std::chrono::milliseconds kStallTime{60000};

// Only a full lowercase hash counts. A branch such as "main" or a shortened hash does not, and
// listFiles() then skips its comparison of commits.
bool isCommit(const QString &revision)
{
    static const QRegularExpression hex(u"^[0-9a-f]{40}$"_s);
    return hex.match(revision).hasMatch();
}

// A listed path that stays inside the snapshot folder.
bool isSafeRelativePath(const QString &path)
{
    // "weights/a.json" passes, while "a//b" fails on its empty part and "../a" on its parent step.
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(QChar(0)))
        return false;
    const QStringList parts = path.split(u'/');
    return std::none_of(parts.begin(), parts.end(),
                        [](const QString &part) { return part.isEmpty() || part == u"." || part == u".."; });
}

// Encodes part by part so that the slashes stay separators: "a b/c#d" becomes "a%20b/c%23d".
QByteArray encodedPath(const QString &path)
{
    QByteArray out;
    const QStringList parts = path.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i)
            out += '/';
        out += QUrl::toPercentEncoding(parts.at(i));
    }
    return out;
}

// The status reads as 0 when no answer came. That case, and a connection lost after a good status,
// count as network errors.
HubError httpError(QNetworkReply *reply, const QUrl &url)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        return HubError(HubError::Kind::http, u"the hub answered %1 for %2"_s.arg(status).arg(url.toString()));
    return HubError(HubError::Kind::network, u"cannot reach %1: %2"_s.arg(url.toString(), reply->errorString()));
}

// Returns lowercase hex, the form listFiles() gives the listed hashes. A file that cannot be
// opened yields an empty result, which the callers compare like any other digest.
QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// Hashing a large file takes long, so it runs on a thread pool while the caller's event loop goes
// on. The path is passed by value because the coroutine may outlive the caller's string.
QCoro::Task<QByteArray> sha256Of(QString path)
{
    co_return co_await QtConcurrent::run(fileSha256, path);
}

// Reads a whole small reply (the listing).
QCoro::Task<QByteArray> fetch(QNetworkRequest request, CancelToken cancel)
{
    QNetworkReply *reply = threadNetworkManager().get(request);
    // deleteLater() rather than delete, because the coroutine can resume from within one of the
    // reply's own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });
    // Declared after `owner`, so it is destroyed before the reply is given up.
    const CancelRegistration onCancel(cancel, [reply] { reply->abort(); });
    co_await qCoro(reply).waitForFinished(kStallTime);
    // Comes before the error check: abort() also ends the reply with an error, and a cancelled
    // request would be reported as a network failure.
    if (cancel.isCancelled())
        throw CancelledError();
    // Still unfinished here means that the wait ran out of time.
    if (!reply->isFinished()) {
        reply->abort();
        throw HubError(HubError::Kind::network, u"the hub did not answer %1 in time"_s.arg(request.url().toString()));
    }
    if (reply->error() != QNetworkReply::NoError)
        throw httpError(reply, request.url());
    co_return reply->readAll();
}

} // namespace

// The endpoint is read from m_options because the parameter has been moved from. That needs
// m_options to be declared before m_endpoint, as members are initialised in declaration order.
HubClient::HubClient(Options options)
    : m_options(std::move(options))
    , m_endpoint(m_options.endpoint.isEmpty() ? defaultEndpoint() : m_options.endpoint)
{
}

QUrl HubClient::defaultEndpoint()
{
    // A variable that is set but empty counts as unset.
    const QString endpoint = qEnvironmentVariable("HF_ENDPOINT");
    return QUrl(endpoint.isEmpty() ? u"https://huggingface.co"_s : endpoint);
}

QString HubClient::repoDirectory(const QString &repo) const
{
    // The revision is not part of the path, so all revisions of a repository share one folder.
    // download() replaces files whose size or hash differs.
    return QDir(m_options.downloadBase).filePath(u"models/"_s + repo);
}

QCoro::Task<QList<HubFile>> HubClient::listFiles(QString repo, QString revision, CancelToken cancel) const
{
    QUrl url = m_endpoint;
    url.setPath(url.path() + u"/api/models/"_s + repo + u"/revision/"_s + QString::fromUtf8(QUrl::toPercentEncoding(revision)));
    url.setQuery(u"blobs=true"_s);
    QNetworkRequest request(url);
    if (m_options.token)
        request.setRawHeader("Authorization", "Bearer " + m_options.token->toUtf8());
    const QByteArray body = co_await fetch(request, cancel);

    QJsonParseError parseError;
    const QJsonObject listing = QJsonDocument::fromJson(body, &parseError).object();
    // Also catches valid JSON that is not an object: object() is then empty and has no "siblings".
    if (parseError.error != QJsonParseError::NoError || !listing.value(u"siblings"_s).isArray())
        throw HubError(HubError::Kind::badListing, u"the hub's file list for %1 is not readable"_s.arg(repo));
    const QString sha = listing.value(u"sha"_s).toString();
    // Only a full commit hash can be compared; for a branch the hub answers with whatever commit
    // it points to.
    if (isCommit(revision) && !sha.isEmpty() && sha != revision)
        throw HubError(HubError::Kind::badListing, u"the hub listed commit %1 when %2 was asked for"_s.arg(sha, revision));
    QList<HubFile> files;
    for (const QJsonValue &value : listing.value(u"siblings"_s).toArray()) {
        const QJsonObject sibling = value.toObject();
        HubFile file{.path = sibling.value(u"rfilename"_s).toString()};
        if (!isSafeRelativePath(file.path))
            throw HubError(HubError::Kind::badListing, u"the hub listed the unsafe path \"%1\""_s.arg(file.path));
        const QJsonObject lfs = sibling.value(u"lfs"_s).toObject();
        // The size given under "lfs" wins over the sibling's own. Without an "lfs" entry the
        // object is empty and the second is used.
        const QJsonValue size = lfs.contains(u"size"_s) ? lfs.value(u"size"_s) : sibling.value(u"size"_s);
        // A missing size is refused and not taken as zero, since download() relies on it to resume
        // and to tell when a file is complete.
        if (!size.isDouble() || size.toDouble() < 0)
            throw HubError(HubError::Kind::badListing, u"the hub gave no size for \"%1\""_s.arg(file.path));
        file.size = qint64(size.toDouble());
        if (lfs.value(u"sha256"_s).isString())
            file.sha256 = lfs.value(u"sha256"_s).toString().toLower().toLatin1();
        files.append(file);
    }
    co_return files;
}

QCoro::Task<QString> HubClient::snapshot(QString repo, QString revision, QStringList globs, Progress progress,
                                         CancelToken cancel) const
{
    QList<HubFile> files = co_await listFiles(repo, revision, cancel);
    if (!globs.isEmpty()) {
        QList<QRegularExpression> patterns;
        for (const QString &glob : std::as_const(globs))
            patterns.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                glob, QRegularExpression::UnanchoredWildcardConversion)));
        // Patterns are unanchored, so a match must also span the entire path: "*.json" captures 11
        // of the 15 characters of "config.json.bak", which is dropped. One matching pattern is
        // enough, and an empty list of globs keeps every file.
        files.removeIf([&](const HubFile &file) {
            return std::none_of(patterns.begin(), patterns.end(), [&](const QRegularExpression &p) {
                return p.match(file.path).hasMatch() && p.match(file.path).capturedLength() == file.path.size();
            });
        });
    }
    // The root config.json comes last: readiness checks look for it, so a
    // folder that holds it holds the whole snapshot, and an interrupted
    // download never passes for a model.
    std::stable_partition(files.begin(), files.end(),
                          [](const HubFile &file) { return file.path != QStringLiteral("config.json"); });
    qint64 total = 0;
    for (const HubFile &file : std::as_const(files))
        total += file.size;
    // Shared with the per-file callbacks, which outlive no await of this frame.
    auto done = std::make_shared<qint64>(0);
    const auto report = [progress, total, done] {
        // With no bytes to fetch the fraction is 1, which avoids dividing zero by zero.
        if (progress)
            progress(total > 0 ? double(*done) / double(total) : 1.0);
    };
    report();
    const QString folder = repoDirectory(repo);
    // One at a time and in list order, on which the late arrival of config.json depends. If one
    // file throws, those before it stay in place and the next run counts them as done.
    for (const HubFile &file : std::as_const(files)) {
        // `bytes` can be negative when a download starts over, so the reported fraction may go
        // down.
        const auto onBytes = [done, report](qint64 bytes) {
            *done += bytes;
            report();
        };
        co_await download(repo, revision, file, QDir(folder).filePath(file.path), onBytes, cancel);
    }
    *done = total;
    // The count was set to the total just before, so the last report is exactly 1.
    report();
    co_return folder;
}

QCoro::Task<> HubClient::download(QString repo, QString revision, HubFile file, QString destination,
                                  std::function<void(qint64)> received, CancelToken cancel) const
{
    // Negative when bytes counted before are thrown away.
    const auto tell = [&](qint64 bytes) {
        if (received && bytes != 0)
            received(bytes);
    };
    // Complete from an earlier run: counted, not fetched again.
    const QFileInfo existing(destination);
    // The size is compared first because it costs nothing, and the file is hashed only if that
    // agrees. Without a listed hash, equal size is enough. A mismatch falls through to a new
    // download.
    if (existing.isFile() && existing.size() == file.size) {
        bool complete = true;
        if (file.sha256) {
            const QByteArray sha = co_await sha256Of(destination);
            complete = sha == *file.sha256;
        }
        if (complete) {
            tell(file.size);
            co_return;
        }
    }
    if (!QDir().mkpath(QFileInfo(destination).absolutePath()))
        throw HubError(HubError::Kind::io, u"cannot create the folder of %1"_s.arg(destination));

    const QString partialPath = destination + u".incomplete"_s;
    QFile partial(partialPath);
    // ReadWrite creates a missing file but keeps the contents of an existing one, where WriteOnly
    // alone would truncate what is to be resumed.
    if (!partial.open(QIODevice::ReadWrite))
        throw HubError(HubError::Kind::io, u"cannot write %1: %2"_s.arg(partialPath, partial.errorString()));
    qint64 offset = partial.size();
    // More than the file should hold: what is there is of another version.
    if (offset > file.size) {
        partial.resize(0);
        offset = 0;
    }
    // Bytes from an earlier run count as progress at once; they are taken back below if the server
    // sends everything again.
    tell(offset);

    // A partial file that is already full skips the request and goes straight to the checks. The
    // second condition sends one for an empty file, whose offset of 0 equals its size.
    if (offset < file.size || file.size == 0) {
        QUrl url = m_endpoint;
        url.setPath(url.path() + u'/' + repo + u"/resolve/"_s + QString::fromUtf8(QUrl::toPercentEncoding(revision))
                    + u'/' + QString::fromUtf8(encodedPath(file.path)));
        QNetworkRequest request(url);
        if (m_options.token)
            request.setRawHeader("Authorization", "Bearer " + m_options.token->toUtf8());
        // With 1000 bytes on disk this asks for "bytes=1000-", and a server that honours it
        // answers 206 with the rest.
        if (offset > 0)
            request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
        QNetworkReply *reply = threadNetworkManager().get(request);
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });
        // Caps what Qt holds in memory at 1 MB; the reply reads on from the socket only as
        // takeBytes() empties the buffer.
        reply->setReadBufferSize(1 << 20);
        const CancelRegistration onCancel(cancel, [reply] { reply->abort(); });

        bool started = false;
        qint64 arrived = 0;
        // Moves whatever has arrived into the partial file. The first call that sees a status also
        // settles where writing starts.
        const auto takeBytes = [&] {
            if (!started) {
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // No headers yet, so it is still unknown whether the range was honoured; a later
                // call decides.
                if (status == 0)
                    return;
                started = true;
                // A server that ignores the range sends the whole file again.
                if (status == 200 && offset > 0) {
                    tell(-offset);
                    partial.resize(0);
                    offset = 0;
                }
                // A file opened for reading and writing starts at position 0, so without this the
                // rest would overwrite the beginning.
                partial.seek(offset);
            }
            // An error page's body is not the file; but bytes that arrived
            // before a dropped connection are, and are kept for the resume.
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 300)
                return;
            const QByteArray bytes = reply->readAll();
            if (bytes.isEmpty())
                return;
            if (partial.write(bytes) != bytes.size())
                throw HubError(HubError::Kind::io, u"cannot write %1: %2"_s.arg(partialPath, partial.errorString()));
            arrived += bytes.size();
            tell(bytes.size());
        };
        while (!reply->isFinished()) {
            // The time limit starts anew with each wait, so it bounds the silence between bytes
            // and not the whole download.
            const bool ready = co_await qCoro(reply).waitForReadyRead(kStallTime);
            // The wait also ends without data when the reply finishes, which is no stall and is
            // judged after the loop.
            if (!ready && !reply->isFinished()) {
                reply->abort();
                throw HubError(HubError::Kind::network, u"the download of %1 stalled"_s.arg(file.path));
            }
            takeBytes();
        }
        // The reply can finish with bytes still buffered, which the loop no longer fetches. It
        // also runs before the checks below, so that a cancelled or failed transfer keeps them.
        takeBytes();
        if (cancel.isCancelled())
            throw CancelledError();
        if (reply->error() != QNetworkReply::NoError) {
            // The hub's file is shorter than what we hold of it: start afresh next time.
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 416) {
                partial.close();
                QFile::remove(partialPath);
                throw HubError(HubError::Kind::sizeMismatch,
                               u"the hub's %1 is shorter than the %2 bytes already fetched"_s.arg(file.path, QString::number(offset)));
            }
            throw httpError(reply, url);
        }
        partial.flush();
        // A connection that closes early can still end the reply without an
        // error: short of the length it announced, it is a dropped download
        // (kept for the resume), not a file of another size.
        bool announced = false;
        // For a resumed download this is the length of the rest, so it is compared with `arrived`
        // and not with the file's size: 1000 bytes resumed at 400 announce 600.
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
        if (announced && arrived < length)
            throw HubError(HubError::Kind::network, u"the connection dropped during %1 after %2 of %3 bytes"_s
                                                        .arg(file.path, QString::number(arrived), QString::number(length)));
    }

    const qint64 got = partial.size();
    // Closing writes out what is still buffered, which has to happen before fileSha256() opens the
    // file by its path.
    partial.close();
    if (got != file.size) {
        // The transfer ended normally with the wrong size, so there is nothing worth resuming and
        // the next call starts from zero.
        QFile::remove(partialPath);
        throw HubError(HubError::Kind::sizeMismatch,
                       u"%1 arrived with %2 bytes where the hub listed %3"_s.arg(file.path, QString::number(got), QString::number(file.size)));
    }
    QByteArray sha;
    // Hashes the whole partial file, including bytes from earlier runs, so a resume that joined
    // two versions of a file shows up here.
    if (file.sha256)
        sha = co_await sha256Of(partialPath);
    if (file.sha256 && sha != *file.sha256) {
        // If it stayed, the next call would find it full, skip the request and fail on the same
        // bytes again.
        QFile::remove(partialPath);
        throw HubError(HubError::Kind::checksumMismatch, u"%1 does not match the hub's SHA-256"_s.arg(file.path));
    }
    // rename(2) replaces an older file at the destination in one step.
    if (std::rename(QFile::encodeName(partialPath).constData(), QFile::encodeName(destination).constData()) != 0)
        throw HubError(HubError::Kind::io, u"cannot move %1 into place: %2"_s.arg(destination, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace pellox

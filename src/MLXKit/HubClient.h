#pragma once

#include "Support/CancelToken.h"
#include "Support/Error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>

namespace pellox {

// A model hub request that failed: the hub's answer, the network, or a file
// that did not arrive as listed.
class HubError : public Error {
public:
    enum class Kind {
        http,
        network,
        badListing,
        sizeMismatch,
        checksumMismatch,
        io,
    };

    HubError(Kind kind, QString description) : Error(std::move(description)), m_kind(kind) {}

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// One file of a repository as the hub lists it.
struct HubFile {
    // Relative to the repository's root, with "/" between folders.
    QString path;
    qint64 size = 0;
    // Lower-case hex; the hub gives it for large (LFS) files only.
    std::optional<QByteArray> sha256{};
};

// A client of the Hugging Face model hub: lists a repository's files at a
// revision and downloads them into `<downloadBase>/models/<repo>`. Each file
// goes first to "<name>.incomplete" beside its destination (so the final
// rename stays on one file system), is resumed with a Range request when an
// earlier attempt left part of it, and is checked against the listed size
// and, where given, SHA-256 before it takes its name.
class HubClient {
public:
    struct Options {
        QString downloadBase;
        // Empty: `HF_ENDPOINT` when set, else https://huggingface.co.
        QUrl endpoint{};
        // Sent as a bearer token when set.
        std::optional<QString> token{};
    };
    // The completed fraction of a download, 0 to 1.
    using Progress = std::function<void(double)>;

    explicit HubClient(Options options);

    static QUrl defaultEndpoint();
    const QUrl &endpoint() const { return m_endpoint; }
    // Where a repository's snapshot is kept.
    QString repoDirectory(const QString &repo) const;

    // The repository's files at `revision` (a branch, tag or commit); a listing
    // for another commit than a commit asked for is refused.
    QCoro::Task<QList<HubFile>> listFiles(QString repo, QString revision, CancelToken cancel = {}) const;

    // Downloads the files matching `globs` (all when empty), the root
    // config.json last, and returns the snapshot's folder. Files already
    // complete are kept; progress is reported by bytes over all files, on the
    // calling thread.
    QCoro::Task<QString> snapshot(QString repo, QString revision, QStringList globs, Progress progress,
                                  CancelToken cancel = {}) const;

    // One file into `destination`; `received` is told of every run of bytes
    // that reaches the file.
    QCoro::Task<> download(QString repo, QString revision, HubFile file, QString destination,
                           std::function<void(qint64)> received, CancelToken cancel = {}) const;

private:
    Options m_options;
    QUrl m_endpoint;
};

} // namespace pellox

#pragma once

#include "MCPKit/BundleManifest.h"
#include "Support/Error.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

// Installs an MCP server bundle (a zip archive with a "manifest.json") into a
// folder of its own under the extensions folder. Registers nothing: the caller
// stores the server row that points at the installed folder.
namespace pellox::MCPBundleInstaller {

struct Installed {
    QString id{};          // MCPSlug::make of the manifest's name; the folder's name
    QString installDir{};  // extensionsRoot/id
    BundleManifest manifest{};
};

class BundleError : public Error {
public:
    enum class Case { unzipFailed, invalidManifest, manifestMissing };

    static BundleError unzipFailed(const QString &detail);
    static BundleError invalidManifest(const QString &detail);
    static BundleError manifestMissing();

    Case which() const noexcept { return m_case; }

private:
    BundleError(Case which, const QString &description) : Error(description), m_case(which) {}
    Case m_case;
};

// What one archive may unpack to. A bundle is a server with its dependencies;
// anything far beyond these is a mistake or an attack on the disk.
struct UnpackLimits {
    qint64 maxTotalBytes = qint64(2) << 30;  // 2 GiB, counted as written
    qint64 maxEntries = 200'000;
};

// Unpacks the archive at the first path into the (existing, empty) folder at
// the second. Fails with a BundleError.
using Unpacker = std::function<QCoro::Task<>(QString archive, QString destination)>;

// The standard unpacker: unpackZip with the default limits, off the calling
// thread.
QCoro::Task<> defaultDitto(QString archive, QString destination);

// Unpacks a zip archive. Refuses, before anything leaves the destination, an
// archive with an absolute entry, an entry that climbs with "..", an entry
// that is neither file, folder nor symbolic link, a link whose target lies
// outside the destination, or more entries or bytes than `limits` allow.
// Returns the failure's detail, none on success. Runs on any thread.
std::optional<QString> unpackZip(const QString &archive, const QString &destination, const UnpackLimits &limits);

// The first symbolic link under `root` (by its path relative to root) that
// resolves, through any links it passes, to a place outside `root`.
std::optional<QString> findEscapingLink(const QString &root);

// Unpacks into a fresh "pellox-mcpb-<UUID>" folder of the temporary folder
// (always removed afterwards), reads and validates the manifest, and moves the
// bundle to extensionsRoot/<id>. An earlier install with that id is replaced
// only once the new one is complete there; if the replacement fails, the
// earlier one stays. File-system failures are IoError.
QCoro::Task<Installed> install(QString bundlePath, QString extensionsRoot, Unpacker runDitto = defaultDitto);

// "manifest.json" in `folder` or in one of its entries (in listing order),
// else none.
std::optional<QString> locateManifest(const QString &folder);

} // namespace pellox::MCPBundleInstaller

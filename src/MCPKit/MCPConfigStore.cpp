#include "MCPKit/MCPConfigStore.h"

#include "MCPKit/MCPPaths.h"
#include "Support/Error.h"
#include "Support/JsonFile.h"
#include "Support/UnreadableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// The file's rows as stored: each either decoded or kept as it was read.
struct StoredRow {
    QJsonValue json{};
    std::optional<MCPServerConfig> server{};
    // Changed here: written from `server`. Every other row is written back
    // as it was read, so that an edit of one row changes no other.
    bool edited = false;

    // The id a row claims, decoded or not, so that a change to that id also
    // replaces or removes a row this version could not read.
    QString claimedId() const
    {
        return server ? server->id : json.toObject().value(u"id"_s).toString();
    }
};

struct StoredFile {
    QList<StoredRow> rows{};
    // Why the file, which exists, is no JSON array of rows: rewriting it
    // would lose what it holds.
    std::optional<QString> unreadable{};
};

// A list of server rows; past this a file is unreadable rather than a way to
// exhaust memory.
constexpr qint64 kServersFileCap = 4 * 1024 * 1024;

StoredFile readFile(const QString &path)
{
    StoredFile file;
    if (!QFile::exists(path))
        return file;
    QJsonDocument document;
    try {
        document = JsonFile::read(path, kServersFileCap);
    } catch (const Error &error) {
        file.unreadable = error.description();
        return file;
    }
    if (!document.isArray()) {
        file.unreadable = u"%1 does not hold a list of servers"_s.arg(path);
        return file;
    }
    for (const QJsonValue &json : document.array()) {
        StoredRow row{.json = json};
        try {
            row.server = MCPServerConfig::fromJson(json);
        } catch (const DecodeError &) {
        }
        file.rows.append(row);
    }
    return file;
}

void writeFile(const QString &path, const StoredFile &file)
{
    if (file.unreadable)
        throw IoError(UnreadableFile::refusedSave(path, *file.unreadable));
    QJsonArray array;
    for (const StoredRow &row : file.rows)
        array.append(row.edited ? QJsonValue(row.server->toJson()) : row.json);
    JsonFile::write(path, array);
}

} // namespace

MCPConfigStore::MCPConfigStore(QString path) : m_path(std::move(path)) {}

QString MCPConfigStore::defaultPath()
{
    return MCPPaths::root() + u"/servers.json"_s;
}

QList<MCPServerConfig> MCPConfigStore::load() const
{
    return list().servers;
}

MCPConfigStore::Listing MCPConfigStore::list() const
{
    const StoredFile file = readFile(m_path);
    Listing listing{.servers = {}, .unreadable = file.unreadable};
    for (const StoredRow &row : file.rows) {
        if (row.server)
            listing.servers.append(*row.server);
    }
    return listing;
}

std::optional<MCPServerConfig> MCPConfigStore::get(const QString &id) const
{
    for (const MCPServerConfig &server : load()) {
        if (server.id == id)
            return server;
    }
    return std::nullopt;
}

void MCPConfigStore::upsert(const MCPServerConfig &server)
{
    StoredFile file = readFile(m_path);
    bool replaced = false;
    for (qsizetype i = 0; i < file.rows.size();) {
        if (file.rows[i].claimedId() != server.id) {
            ++i;
        } else if (!replaced) {
            // An edit made from an older reading of the row keeps what a
            // newer version wrote in it.
            MCPServerConfig edited = server;
            if (edited.unknownMembers.isEmpty() && file.rows[i].server)
                edited.unknownMembers = file.rows[i].server->unknownMembers;
            file.rows[i] = StoredRow{.json = {}, .server = edited, .edited = true};
            replaced = true;
            ++i;
        } else {
            file.rows.removeAt(i);  // one row per id
        }
    }
    if (!replaced)
        file.rows.append(StoredRow{.json = {}, .server = server, .edited = true});
    writeFile(m_path, file);
}

void MCPConfigStore::remove(const QString &id)
{
    StoredFile file = readFile(m_path);
    const qsizetype removed =
        file.rows.removeIf([&](const StoredRow &row) { return row.claimedId() == id; });
    if (removed > 0)
        writeFile(m_path, file);
}

void MCPConfigStore::setEnabled(const QString &id, bool enabled)
{
    if (auto server = get(id); server && server->enabled != enabled) {
        server->enabled = enabled;
        upsert(*server);
    }
}

void MCPConfigStore::setTrusted(const QString &id, bool trusted)
{
    if (auto server = get(id); server && server->trusted != trusted) {
        server->trusted = trusted;
        upsert(*server);
    }
}

} // namespace pellox

/*
 * Keeps each saved login as a JSON object with its name, save time and driver state, in a file
 * called after the name. save, load and remove turn a name into a path through fileFor, which
 * refuses a bad name before the disk is touched. save and list describe a login through the same
 * summary function, so both report it alike.
 */
#include "BrowserKit/BrowserStateStore.h"

#include "Support/Dates.h"
#include "Support/JsonFile.h"
#include "Support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

constexpr auto kFileSuffix = ".json";

QStringList sorted(const QSet<QString> &set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

// Reads leniently: a missing or mistyped field counts as empty, so an odd file still gets an
// entry.
SavedBrowserSession summary(const QString &name, const QJsonObject &file)
{
    SavedBrowserSession saved;
    saved.name = name;
    // A missing or unreadable time becomes an invalid QDateTime instead of dropping the login.
    saved.savedAt = Dates::fromIso8601(file.value(u"savedAt"_s).toString()).value_or(QDateTime());
    const QJsonObject state = file.value(u"state"_s).toObject();
    const QJsonArray cookies = state.value(u"cookies"_s).toArray();
    saved.cookieCount = int(cookies.size());
    QSet<QString> domains;
    for (const QJsonValue &cookie : cookies) {
        QString domain = cookie.toObject().value(u"domain"_s).toString();
        // Cookies for ".example.com" and "example.com" then give one domain, though cookieCount
        // still counts 2.
        while (domain.startsWith(u'.'))
            domain.remove(0, 1);
        if (!domain.isEmpty())
            domains.insert(domain);
    }
    saved.domains = sorted(domains);
    QSet<QString> origins;
    for (const QJsonValue &origin : state.value(u"origins"_s).toArray()) {
        const QString text = origin.toObject().value(u"origin"_s).toString();
        if (!text.isEmpty())
            origins.insert(text);
    }
    saved.origins = sorted(origins);
    return saved;
}

} // namespace

BrowserStateStore::BrowserStateStore(std::optional<QString> folder)
    : m_folder(folder.value_or(defaultFolder()))
{
}

QString BrowserStateStore::defaultFolder()
{
    const QString overridden = qEnvironmentVariable("PELLOX_BROWSER_SESSIONS_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return Paths::userDataDir() + u"/browser/sessions"_s;
}

std::optional<QString> BrowserStateStore::nameProblem(const QString &name)
{
    // One leading character plus up to 63 more makes the limit of 64. \z is used because $ would
    // also accept a name ending in a newline. ".." fails on its first character, and a slash is
    // never matched.
    static const QRegularExpression valid(u"\\A[A-Za-z0-9][A-Za-z0-9._-]{0,63}\\z"_s);
    if (valid.match(name).hasMatch())
        return std::nullopt;
    return u"invalid session name '%1': use up to 64 letters, digits, '.', '_' or '-', starting with a letter or digit"_s
        .arg(name);
}

QString BrowserStateStore::fileFor(const QString &name) const
{
    if (const auto problem = nameProblem(name))
        throw BrowserStateError(*problem);
    return QDir(m_folder).filePath(name + QLatin1String(kFileSuffix));
}

SavedBrowserSession BrowserStateStore::save(const QString &name, const QJsonObject &state) const
{
    const QString file = fileFor(name);
    // The folder has to exist before the write, as on the very first save.
    Paths::makePrivateFolder(m_folder);
    const QJsonObject stored{
        {u"name"_s, name},
        {u"savedAt"_s, Dates::toIso8601(QDateTime::currentDateTimeUtc())},
        {u"state"_s, state},
    };
    JsonFile::writePrivate(file, stored);
    return summary(name, stored);
}

std::optional<QJsonObject> BrowserStateStore::load(const QString &name) const
{
    const QString file = fileFor(name);
    // Tells "nothing saved" (none) apart from a file that exists but cannot be read, which throws
    // below.
    if (!QFileInfo(file).isFile())
        return std::nullopt;
    const QJsonObject stored = JsonFile::readObject(file);
    const QJsonValue state = stored.value(u"state"_s);
    if (!state.isObject())
        throw DecodeError(u"%1: field 'state' is missing or not an object"_s.arg(file));
    return state.toObject();
}

bool BrowserStateStore::remove(const QString &name) const
{
    const QString file = fileFor(name);
    if (!QFileInfo(file).isFile())
        return false;
    if (!QFile::remove(file))
        throw IoError(u"cannot delete %1"_s.arg(file));
    return true;
}

QList<SavedBrowserSession> BrowserStateStore::list() const
{
    QList<SavedBrowserSession> sessions;
    // A folder that does not exist yet yields no entries, so the list is simply empty.
    const QStringList files = QDir(m_folder).entryList({u"*"_s + QLatin1String(kFileSuffix)}, QDir::Files, QDir::Name);
    for (const QString &fileName : files) {
        // Cuts the five characters of the suffix: "work.json" becomes "work".
        const QString name = fileName.chopped(qsizetype(strlen(kFileSuffix)));
        // A file such as "my login.json" is passed over, since load and remove would refuse its
        // name as well.
        if (nameProblem(name))
            continue;
        try {
            sessions.append(summary(name, JsonFile::readObject(QDir(m_folder).filePath(fileName))));
        } catch (const Error &) {
            // A damaged file is skipped here; loading it by name reports why.
        }
    }
    return sessions;
}

} // namespace pellox

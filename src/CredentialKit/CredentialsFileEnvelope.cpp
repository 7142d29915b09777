/*
 * Converts the credentials file to an envelope of rows and back, and serializes edits to it.
 * Reading goes from JSON through fromJson to one row per list element, where an element that fails
 * to decode stays as a row without a value. Plain reads take no lock; update holds a mutex and a
 * lock file across its read, the caller's change and the write. Readers may treat a broken file as
 * empty, but update must not, since it writes the result back.
 */
#include "CredentialKit/CredentialsFileEnvelope.h"

#include "Support/Paths.h"
#include "Support/JsonFile.h"
#include "Support/RecordFields.h"
#include "Support/UnreadableFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <mutex>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

constexpr const char *envelopeRecord = "credentials file";

// Another process holding the lock longer than this has most likely hung.
constexpr int lockWaitMs = 10'000;

// An absent member gives an empty list. Each element becomes a row whether or not it decodes, so
// row positions match the array and the entry numbers shown to the user stay right.
template<typename Row>
QList<Row> rowsOf(const QJsonObject &object, const char *key)
{
    QList<Row> rows;
    if (const auto array = RecordFields::optionalArray(object, key, envelopeRecord)) {
        for (const QJsonValue &element : *array)
            rows.append(Row::fromJson(element));
    }
    return rows;
}

template<typename Row>
auto valuesOf(const QList<Row> &rows)
{
    // Row::value is an optional of the record, so its value_type names the record itself and one
    // template serves both lists.
    QList<typename decltype(Row::value)::value_type> values;
    for (const Row &row : rows) {
        if (row.value)
            values.append(*row.value);
    }
    return values;
}

template<typename Row>
QJsonArray arrayOf(const QList<Row> &rows)
{
    // toJson prefers the stored element over the value, so changing the value of a row that was
    // read has no effect on the file. An edit has to put a row built with Row::of in its place.
    QJsonArray array;
    for (const Row &row : rows) {
        // A row that holds nothing (only built in code, never read) is left out.
        if (const QJsonValue json = row.toJson(); !json.isUndefined())
            array.append(json);
    }
    return array;
}

} // namespace

QString CredentialsFileUnreadableEntry::title() const
{
    return name.isEmpty() ? u"Entry %1"_s.arg(number) : name;
}

QString CredentialsFileUnreadableEntry::describedIn(const QString &path) const
{
    return u"Entry %1 of %2 cannot be read (%3). It is kept in the file as it is"_s.arg(QString::number(number), path,
                                                                                        reason);
}

QString CredentialsFileUnreadableEntry::nameOf(const std::optional<QJsonValue> &stored)
{
    // An element that is not an object, such as the number 7, converts to an empty object, so its
    // name is undefined and the result is the empty string.
    const QJsonValue name = stored ? stored->toObject().value(u"name"_s) : QJsonValue();
    return name.isString() ? name.toString() : QString();
}

QList<Credential> CredentialsFileEnvelope::credentialValues() const
{
    return valuesOf(credentials);
}

QList<IntegrationInstance> CredentialsFileEnvelope::integrationValues() const
{
    return valuesOf(integrations);
}

QJsonObject CredentialsFileEnvelope::toJson() const
{
    // Starting from the unknown members and inserting the known ones afterwards means that the
    // envelope's own fields win if a name occurs in both.
    QJsonObject json = unknownMembers;
    json.insert(u"version"_s, version);
    json.insert(u"credentials"_s, arrayOf(credentials));
    json.insert(u"integrations"_s, arrayOf(integrations));
    return json;
}

CredentialsFileEnvelope CredentialsFileEnvelope::fromJson(const QJsonValue &json)
{
    const QJsonObject object = RecordFields::object(json, envelopeRecord);
    // What remains after removing the three decoded names is carried through to the next write. A
    // member decoded here in future belongs in this list too, or its old value would also travel
    // along as unknown.
    QJsonObject unknown = object;
    for (const QString &known : {u"version"_s, u"credentials"_s, u"integrations"_s})
        unknown.remove(known);
    return {
        .version = RecordFields::optionalInteger(object, "version", envelopeRecord).value_or(1),
        .credentials = rowsOf<CredentialRow>(object, "credentials"),
        .integrations = rowsOf<IntegrationRow>(object, "integrations"),
        .unknownMembers = unknown,
    };
}

namespace CredentialsFileIO {

// Takes no lock and replaces whatever is there, so an edit based on earlier contents belongs in
// update.
void write(const CredentialsFileEnvelope &envelope, const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!Paths::makeFolders(folder))
        throw IoError(u"cannot create the folder %1"_s.arg(folder));
    JsonFile::write(path, envelope.toJson());
}

std::optional<CredentialsFileEnvelope> read(const QString &path)
{
    // Keeps a missing file (no envelope) apart from one that exists but fails, which throws.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return CredentialsFileEnvelope::fromJson(JsonFile::readObject(path));
}

CredentialsFileEnvelope readOrEmpty(const QString &path)
{
    return readShowingWhy(path).envelope;
}

Reading readShowingWhy(const QString &path)
{
    try {
        // A missing file gives an empty envelope and no reason, so the reason alone tells a broken
        // file from a new one.
        return {.envelope = read(path).value_or(CredentialsFileEnvelope{}), .unreadable = std::nullopt};
    } catch (const Error &error) {
        return {.envelope = {}, .unreadable = error.description()};
    }
}

void update(const QString &path, const std::function<void(CredentialsFileEnvelope &)> &change)
{
    // Threads of this process queue on the mutex; other processes (a second
    // instance, a command-line tool) on the lock file beside the file.
    static std::mutex writers;
    // Held until the function ends, including while change runs. The mutex is not recursive and is
    // shared by all paths, so change must not call update.
    const std::lock_guard inProcess(writers);

    const QString folder = QFileInfo(path).absolutePath();
    // The lock file lives in this folder, so on a first save the folder has to exist before the
    // lock can be taken.
    if (!Paths::makeFolders(folder))
        throw IoError(u"cannot create the folder %1"_s.arg(folder));
    QLockFile lock(path + u".lock"_s);
    if (!lock.tryLock(lockWaitMs))
        throw CredentialsFileError(
            u"The credentials file %1 is being changed by another program; nothing was saved."_s.arg(path));

    CredentialsFileEnvelope envelope;
    // Only the read is wrapped. Using readOrEmpty here would turn a broken file into an empty
    // envelope and then write that over it.
    try {
        envelope = read(path).value_or(CredentialsFileEnvelope{});
    } catch (const Error &error) {
        throw CredentialsFileError(UnreadableFile::leftAsItIs(path, error.description()));
    }
    // Works on the envelope in memory, so an exception from change skips the write, and both locks
    // are released on the way out.
    change(envelope);
    write(envelope, path);
}

} // namespace CredentialsFileIO

} // namespace pellox

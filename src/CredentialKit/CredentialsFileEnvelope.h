#pragma once

#include "CredentialKit/Credential.h"
#include "CredentialKit/IntegrationInstance.h"
#include "Support/Error.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The credentials file: the user's credentials and integrations, never a
// secret. Two stores share it, each rewriting only its own list.
namespace pellox {

// One element of a list of the file. An element that does not decode holds no
// value, only why, and is skipped by readers; a row read from the file keeps
// the element exactly as stored, so a save carries it over unchanged.
template<typename Record>
struct CredentialsFileRow {
    std::optional<Record> value{};
    // The element as read; none for a row built from a value.
    std::optional<QJsonValue> stored{};
    // Why the element read holds no value.
    std::optional<QString> problem{};

    static CredentialsFileRow of(Record record)
    {
        return {.value = std::move(record), .stored = std::nullopt, .problem = std::nullopt};
    }

    static CredentialsFileRow fromJson(const QJsonValue &json)
    {
        CredentialsFileRow row{.value = std::nullopt, .stored = json, .problem = std::nullopt};
        try {
            row.value = Record::fromJson(json);
        } catch (const DecodeError &error) {
            // Skipped by readers; one bad entry never costs the others.
            row.problem = error.description();
        }
        return row;
    }

    QJsonValue toJson() const
    {
        if (stored)
            return *stored;
        return value ? QJsonValue(value->toJson()) : QJsonValue(QJsonValue::Undefined);
    }
};

using CredentialRow = CredentialsFileRow<Credential>;
using IntegrationRow = CredentialsFileRow<IntegrationInstance>;

// An element of one of the file's lists that does not decode, for a pane to
// show: its place in the list (from 1), the name it gives (its "name" member
// when that is a text; empty otherwise) and why it does not decode.
struct CredentialsFileUnreadableEntry {
    qsizetype number = 0;
    QString name{};
    QString reason{};
    friend bool operator==(const CredentialsFileUnreadableEntry &, const CredentialsFileUnreadableEntry &) = default;

    // Its row's title: the name it gives, else "Entry <n>".
    QString title() const;
    // Its row's reason: "Entry <n> of <file> cannot be read (<why>). It is
    // kept in the file as it is".
    QString describedIn(const QString &path) const;

    // The rows read that do not decode, in list order.
    template<typename Record>
    static QList<CredentialsFileUnreadableEntry> of(const QList<CredentialsFileRow<Record>> &rows)
    {
        QList<CredentialsFileUnreadableEntry> entries;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const CredentialsFileRow<Record> &row = rows.at(i);
            if (!row.value && row.problem)
                entries.append({.number = i + 1, .name = nameOf(row.stored), .reason = *row.problem});
        }
        return entries;
    }

private:
    static QString nameOf(const std::optional<QJsonValue> &stored);
};

// `rows` in order, with each row of `stored` that did not decode kept as
// stored where it stood among the decoded ones: no save drops what this
// version cannot read.
template<typename Record>
QList<CredentialsFileRow<Record>> keepingUndecodedRows(const QList<CredentialsFileRow<Record>> &rows,
                                                       const QList<CredentialsFileRow<Record>> &stored)
{
    QList<CredentialsFileRow<Record>> merged;
    qsizetype next = 0;
    for (const CredentialsFileRow<Record> &row : stored) {
        if (!row.value)
            merged.append(row);
        else if (next < rows.size())
            merged.append(rows.at(next++));
    }
    for (; next < rows.size(); ++next)
        merged.append(rows.at(next));
    return merged;
}

struct CredentialsFileEnvelope {
    // Never compared with anything: read, defaulted, written back as read.
    qint64 version = 1;
    QList<CredentialRow> credentials{};
    QList<IntegrationRow> integrations{};
    // The other members, as a newer version wrote them: written back as read.
    QJsonObject unknownMembers{};

    // The decoded values, rows that failed skipped, in file order.
    QList<Credential> credentialValues() const;
    QList<IntegrationInstance> integrationValues() const;

    QJsonObject toJson() const;
    // Throws DecodeError when a top-level member has the wrong type; entries
    // that fail to decode only leave their rows empty.
    static CredentialsFileEnvelope fromJson(const QJsonValue &json);
};

// A save refused because the file cannot be read or decoded: writing would
// replace the other store's list with nothing, so the file is kept as it is.
class CredentialsFileError : public Error {
public:
    using Error::Error;
};

// The one writer of the credentials file.
namespace CredentialsFileIO {

// Creates the folder and writes the envelope whole and atomically; throws IoError.
void write(const CredentialsFileEnvelope &envelope, const QString &path);

// The envelope, or none when there is no file. Throws IoError (unreadable) or
// DecodeError (not the envelope).
std::optional<CredentialsFileEnvelope> read(const QString &path);

// What readers see: an empty envelope when the file is missing or cannot be decoded.
CredentialsFileEnvelope readOrEmpty(const QString &path);

// The same, with why the file could not be read when it exists but does not
// read or decode: what a pane shows in place of its list.
struct Reading {
    CredentialsFileEnvelope envelope{};
    std::optional<QString> unreadable{};
};
Reading readShowingWhy(const QString &path);

// Reads the file, lets `change` edit the envelope and writes it back, as one
// step: concurrent updates, from any thread of this process or from another
// process, run one after another, so neither store's save loses the other's.
// A missing file starts from version 1 and empty lists. A file that exists
// but cannot be read or decoded is left untouched and the update throws
// CredentialsFileError. Failures of `change` and of the write pass through,
// and the previous file stays.
void update(const QString &path, const std::function<void(CredentialsFileEnvelope &)> &change);

} // namespace CredentialsFileIO

} // namespace pellox

#pragma once

#include <QFileDevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QString>
#include <QStringList>

namespace pellox::JsonFile {

// What a stored JSON file may hold unless its store names another cap.
inline constexpr qint64 kDefaultReadCap = 64 * 1024 * 1024;

// Reads and parses a JSON file, never waiting on what is not a regular file
// and never holding more than `cap` bytes. Throws IoError when unreadable, not
// a regular file or larger than `cap`, DecodeError (naming the file and Qt's
// parse error) when it is not JSON.
QJsonDocument read(const QString &path, qint64 cap = kDefaultReadCap);
QJsonObject readObject(const QString &path, qint64 cap = kDefaultReadCap);

// Pretty-printed text with sorted keys, as every stored file is written.
QByteArray encode(const QJsonDocument &document);

// Writes the whole document atomically (temporary file + rename): a reader
// sees either the old file or the new one, never a part. Creates the parent
// folder. A name that is a link to this user's own file has that file
// replaced in its folder, and stays a link; what Replaceable refuses throws.
// In the application's own folders the file is this user's alone (0600);
// elsewhere a replaced file keeps its mode. Throws IoError.
void write(const QString &path, const QJsonDocument &document);
void write(const QString &path, const QJsonObject &object);
void write(const QString &path, const QJsonArray &array);

// Same guarantee for raw bytes (JSON-lines snapshots, exported files).
void writeBytes(const QString &path, const QByteArray &bytes);

// Same, with the new file given `permissions` before it takes the old one's
// place: a file of secrets is never readable by others, not even for a moment.
void writePrivate(const QString &path, const QJsonObject &object,
                  QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);
void writePrivateBytes(const QString &path, const QByteArray &bytes,
                       QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);

// A write killed between making its temporary file and the rename leaves
// that file ("<name>.XXXXXX" beside the file it was to replace) for ever.
// These remove such leftovers of this writer alone: regular files of this
// user whose name is a temporary's of a ".json", ".jsonl", ".md" or ".txt"
// file, never what a link leads to. Only while no write of the same folder
// can be running (a live write's temporary would go too).
bool isTemporaryName(const QByteArray &name);
// Those of the file `fileName` in `folder`.
void removeLeftTemporaries(const QString &folder, const QString &fileName);
// All below each of `roots`, not entering links, other file systems or the
// `skipped` folders (what other programs write there is theirs).
void removeLeftTemporariesBelow(const QStringList &roots, const QStringList &skipped = {});

} // namespace pellox::JsonFile

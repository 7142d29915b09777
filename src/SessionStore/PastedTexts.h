#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

namespace pellox::PastedTexts {

// Pasted text is kept whole beside its session, never inside the session
// file (read with a cap): one file per paste in "<ID>.pastes", named by the
// user row it was sent with ("<row>-<n>.txt", n counting the row's
// attachments from 1). The folder is 0700 and its files 0600: a paste may
// hold anything the user copied.

// What a paste file may hold when it is read back.
inline constexpr qint64 kPasteFileCap = 256 * 1024 * 1024;

// The folder of a session's pastes inside the session folder `sessions`.
QString folder(const QString &sessions, const QUuid &session);
// The name of the `index`th attachment (from 0) of the user row `row`.
QString fileName(const QUuid &row, qsizetype index);
// The paste `name` of that folder; none when `name` is no paste's name (a
// stored name never leads out of the folder).
std::optional<QString> pathOf(const QString &folder, const QString &name);

// Writes the paste whole and atomically (temporary file + rename), 0600 from
// the start, creating its folder 0700. Throws IoError.
void write(const QString &path, const QByteArray &text);
// The paste's text. Throws IoError when it is missing, not a regular file,
// over the cap or not UTF-8.
QString read(const QString &path);
// Removes the session's pastes and their folder; a folder already gone is no
// failure, and a link in its place is removed, never followed.
void removeAll(const QString &sessions, const QUuid &session);

} // namespace pellox::PastedTexts

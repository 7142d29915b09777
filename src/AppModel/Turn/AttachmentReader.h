#pragma once

#include "AppModel/Session/Attachment.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Reads picked files and folders into composer attachments. Every function
// blocks on the file system: the session runs them on a worker thread. An
// attachment holds only what the message needs: the size comes from the
// file's metadata, the text from its first bytes, the whole file is read only
// for a picture small enough to go to the model as a data URL, and a larger
// picture's thumbnail is decoded from the file itself.
namespace pellox::AttachmentReader {

// What a picked file contributes.
inline constexpr qint64 maxTextBytes = 200'000;
inline constexpr qint64 maxImageDataURLBytes = 6'000'000;
inline constexpr int thumbnailPixels = 160;

// What a folder walk takes.
inline constexpr int maxFolderFiles = 50;
inline constexpr qint64 maxFolderBytes = 500'000;
inline constexpr qint64 maxFolderFileBytes = 100'000;

// Folders never entered, and the extensions and whole names of files taken.
const QStringList &skippedFolders();
const QStringList &sourceWords();

// `bytes` without an incomplete UTF-8 sequence at its end, so that text cut
// at a byte cap is not taken for binary.
QByteArray wholeCharacters(const QByteArray &bytes);
// The bytes as UTF-8 text; the empty text when they are not valid UTF-8.
QString utf8Text(const QByteArray &bytes);

// One picked file. An unreadable one gives an attachment with no content,
// 0 bytes and no picture.
Attachment readFile(const QString &path);
// The files of a folder walk, in walk order (by name, depth first): hidden
// entries, symbolic links and the skipped folders are left out.
QList<Attachment> readFolder(const QString &folder);

} // namespace pellox::AttachmentReader

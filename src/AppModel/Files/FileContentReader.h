#pragma once

#include "AppModel/Transcript/SyntaxHighlighter.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace pellox {

// One line of a file as the content view shows it: its text and the colour
// runs that fall on it (offsets within the line).
struct ColouredLine {
    QString text;
    QList<SyntaxHighlighter::Run> runs;

    bool operator==(const ColouredLine &) const = default;
};

// Reading a workspace file for the read-only content view. Pure and
// blocking: any thread may call it, the views call it off the GUI thread.
namespace FileContentReader {

// Decimal thousands.
inline constexpr qint64 byteCap = 400'000;

struct Result {
    std::optional<QList<ColouredLine>> lines;
    std::optional<QString> note;
    qint64 bytes = 0; // the whole file's size (0 when it could not be read)
};

inline constexpr auto truncationTail = u"\n\n\u2026 (truncated \u2014 file is large)";

// The file's first `cap` bytes as coloured lines. The size comes from the
// file's metadata and only cap + 1 bytes are read, so a huge log costs no
// more than a small one. A cut that falls inside a UTF-8 character goes back
// to the last whole one; bytes that are not UTF-8 give "Binary file", a
// file that cannot be read "Couldn't read file".
Result read(const QString &path, qint64 cap = byteCap);

// The first `cap` bytes of the file and its size from its metadata; reads at
// most cap + 1 bytes. None when the file cannot be opened or read as a file.
struct Head {
    QByteArray bytes;
    qint64 size = 0;
};
std::optional<Head> readHead(const QString &path, qint64 cap);

// The largest file the full-screen editor takes: well above ordinary sources
// (the preview's cap would refuse many), below what the editor's text widget
// takes on the GUI thread without a stall. Decimal.
inline constexpr qint64 editByteCap = 5'000'000;
inline constexpr auto tooLargeToEdit = u"Too large to edit here";

// Why the file at `path` cannot be opened for editing, judged from its
// metadata alone, so that nothing of a huge file is read: "Couldn't read
// file" for a missing or non-regular file (a FIFO would block its reader),
// "Too large to edit here" above `cap` bytes. None when it may be read.
std::optional<QString> editRefusal(const QString &path, qint64 cap = editByteCap);

// `bytes` as strict UTF-8 (Text::decodeUtf8), or none. With `cut`, an
// incomplete character at the very end (what a byte cap leaves) is dropped first.
std::optional<QString> decodeUtf8(QByteArray bytes, bool cut);

// The coloured text split at every line feed: n line feeds give n + 1 lines,
// an empty text one empty line; each line keeps the runs that fall on it.
QList<ColouredLine> byLines(const QString &text, const QList<SyntaxHighlighter::Run> &runs);

// The width of the line-number column for a file of `lineCount` lines:
// max(digits, 2) × 8 + 4.
int gutterWidth(qsizetype lineCount);

} // namespace FileContentReader

} // namespace pellox

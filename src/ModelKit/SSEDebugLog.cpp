/*
 * Writes the raw chunks of a reply to a text file of its own and announces it on standard error.
 * One environment variable serves as both the switch and the folder name. record() takes the
 * folder from directory() and the content from captureText(), fills a temporary file and renames
 * it to its final name. It does not consult isEnabled(), which is left to the caller.
 */
#include "ModelKit/SSEDebugLog.h"

#include "Support/Dates.h"
#include "Support/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryFile>

#include <cstdio>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace pellox::SSEDebugLog {

namespace {

constexpr auto variable = "PELLOX_DEBUG_SSE";

QString trimmedSpacesAndTabs(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    return text.mid(from, to - from);
}

// Creates the folder and each missing parent with owner-only access; an
// existing folder is narrowed too, since what lands in it quotes the workspace.
bool makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

} // namespace

bool isEnabled()
{
    // This test must come first: an unset variable also reads as an empty string, which the list
    // below takes as off.
    if (!qEnvironmentVariableIsSet(variable))
        return true;
    const QString value = trimmedSpacesAndTabs(qEnvironmentVariable(variable)).toLower();
    static const QStringList off{u"0"_s, u"false"_s, u"no"_s, u"off"_s, u""_s};
    return !off.contains(value);
}

QString directory()
{
    const QString value = qEnvironmentVariable(variable);
    // A value without a slash, such as "1", only switches captures on and leaves the default
    // folder. "~/sse" loses its first character and becomes the home path plus "/sse".
    if (value.contains(u'/')) {
        if (value == u"~"_s || value.startsWith(u"~/"_s))
            return QDir::homePath() + value.mid(1);
        return value;
    }
    return Paths::userDataDir() + u"/logs/sse-debug"_s;
}

QByteArray captureText(const QString &reason, const QStringList &tools, const std::optional<QString> &finishReason,
                       int undecodable, const QList<QByteArray> &rawChunks, qint64 droppedHeadChunks)
{
    QByteArray text;
    text += "# pellox SSE debug capture\n";
    text += "time: " + Dates::toIso8601(QDateTime::currentDateTimeUtc()).toUtf8() + '\n';
    text += "reason: " + reason.toUtf8() + '\n';
    text += "tools with empty args: " + (tools.isEmpty() ? "(none)"_ba : tools.join(u", "_s).toUtf8()) + '\n';
    text += "finish_reason: " + (finishReason ? finishReason->toUtf8() : "(none)"_ba) + '\n';
    text += "raw chunks: " + QByteArray::number(rawChunks.size()) + "  ·  undecodable chunks: "
        + QByteArray::number(undecodable) + '\n';
    if (droppedHeadChunks > 0)
        text += "note: dropped " + QByteArray::number(droppedHeadChunks) + " oldest chunk(s) at the buffer cap\n";
    text += QString(48, QChar(0x2500)).toUtf8() + '\n';
    // Chunks are copied as raw bytes, never decoded, so malformed ones appear exactly as they were
    // received.
    for (qsizetype i = 0; i < rawChunks.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += rawChunks[i];
    }
    text += '\n';
    return text;
}

std::optional<QString> record(const QString &reason, const QStringList &tools,
                              const std::optional<QString> &finishReason, int undecodable,
                              const QList<QByteArray> &rawChunks, qint64 droppedHeadChunks)
{
    const QString folder = directory();
    if (folder.isEmpty())
        return std::nullopt;
    makePrivateFolder(folder);

    // Local time down to the millisecond, while the "time:" line inside the file is in UTC, so the
    // two can differ by the zone's offset.
    const QString stamp = QLocale::c().toString(QDateTime::currentDateTime(), u"yyyyMMdd-HHmmss-zzz"_s);
    // Only the first tool enters the name. Its slashes are replaced because they would otherwise
    // point into a subfolder: "fs/read" becomes "fs_read".
    const QString toolPart = tools.isEmpty() ? u"none"_s : QString(tools.first()).replace(u'/', u'_');
    const QString path = folder + u"/sse-"_s + stamp + u'-' + toolPart + u".txt"_s;

    // A temporary file beside the target is created 0600 and renamed into
    // place, so the capture is never readable by others, not even briefly.
    QTemporaryFile file(folder + u"/.sse-XXXXXX"_s);
    if (!file.open())
        return std::nullopt;
    const QByteArray text = captureText(reason, tools, finishReason, undecodable, rawChunks, droppedHeadChunks);
    // Writes are buffered, so a full disk may show up only at the flush. Flushing before the
    // rename keeps an incomplete capture from getting the final name; on this return the
    // destructor deletes the temporary file.
    if (file.write(text) != text.size() || !file.flush())
        return std::nullopt;
    // rename() replaces an existing file of the same name, so of two captures with the same stamp
    // and tool the later one remains.
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return std::nullopt;
    // Done only after the rename has succeeded, so that each earlier return still cleans up the
    // temporary file.
    file.setAutoRemove(false);

    const QByteArray line = "⚠️ [pellox] empty tool-call arguments (" + tools.join(u", "_s).toUtf8()
        + ") — raw SSE captured at " + QFile::encodeName(path) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    return path;
}

} // namespace pellox::SSEDebugLog

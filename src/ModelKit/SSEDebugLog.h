#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {

// Raw captures of chat-completions replies that went wrong (empty tool-call
// arguments, tool calls leaked into the text, undecodable chunks), for
// diagnosis after the fact. A capture holds response payloads only: the request,
// its headers and its key never reach it. Replies quote workspace files, so the
// files are readable by the user alone.
namespace SSEDebugLog {

// `PELLOX_DEBUG_SSE`: unset means on; "0", "false", "no", "off" or empty (after
// trimming, any case) mean off. Read afresh on every call.
bool isEnabled();

// The capture folder: the variable's value when it holds a "/" (a leading "~"
// is the home folder), else "logs/sse-debug" in the user data folder.
QString directory();

// Writes one capture file and reports its path on standard error. Never
// fails: a folder or file that cannot be written leaves nothing behind.
// Returns the file's path when it was written.
std::optional<QString> record(const QString &reason, const QStringList &tools,
                              const std::optional<QString> &finishReason, int undecodable,
                              const QList<QByteArray> &rawChunks, qint64 droppedHeadChunks);

// The file's text, as record() writes it.
QByteArray captureText(const QString &reason, const QStringList &tools, const std::optional<QString> &finishReason,
                       int undecodable, const QList<QByteArray> &rawChunks, qint64 droppedHeadChunks);

} // namespace SSEDebugLog
} // namespace pellox

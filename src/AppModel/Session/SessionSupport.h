#pragma once

#include "AppModel/Session/Attachment.h"
#include "AppModel/Session/SlashCommand.h"
#include "AppModel/Session/WriteArgs.h"
#include "Sandbox/DevToolCheck.h"
#include "Sandbox/DevToolStatus.h"

#include <QByteArray>
#include <QCoroTask>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

namespace pellox {

class BrowserSession;

// The small routines of a session that the turn, the command menu and the
// views call. They read what they need of the session as arguments, so the
// view model's members only forward to them.
namespace SessionSupport {

// The message a turn sends: the text alone without attachments; otherwise an
// opening line, each attachment (text inlined whole, an image or a binary
// file only named), then the request when there is text.
QString composedMessage(const QString &text, const QList<Attachment> &attachments);

// A user row's saved body: its text, a blank line and "📎 " with the names of
// what was attached (the line alone for a row without text).
QString withAttachedNames(const QString &body, const QStringList &names);
// The text of such a body again; none when it does not end with that line.
std::optional<QString> withoutAttachedNames(const QString &body, const QStringList &names);

// The whole of a paste: the text the session holds, else what the file
// beside the session keeps; a reason to show when it cannot be read.
struct PastedTextRead {
    QString text{};
    std::optional<QString> failure{};
};
// Blocks on the file system: run it on a worker thread.
PastedTextRead readPastedText(const Attachment &attachment);

// The code of a run-code call's arguments; none when they do not decode.
std::optional<QString> extractCode(const QString &args);
// The path and content of a file-write call's arguments; none when they do not decode.
std::optional<WriteArgs> extractWrite(const QString &args);

// A command chosen in the composer's menu: one that takes an argument waits
// for it after a blank; one that takes none is sent at once.
struct CommandChoice {
    QString input;
    bool submit = false;

    bool operator==(const CommandChoice &) const = default;
};
CommandChoice selectCommand(const SlashCommand &command);
// The composer text when the menu completes a command: always ready for an argument.
QString autocompleteCommand(const SlashCommand &command);

// A small image for an attachment tile: the first image in `from`, decoded in
// full (never from a thumbnail embedded in the file), turned as its
// orientation says, its longer side at most `maxPixel`, encoded as PNG with
// nothing but the pixels. None when the bytes are no image or anything fails.
std::optional<QByteArray> thumbnail(const QByteArray &from, int maxPixel);
// The same from an open device (a picture too large to hold in memory is
// decoded from its file); reads from the device's current position.
std::optional<QByteArray> thumbnail(QIODevice *from, int maxPixel);

// The one-line summary of a tool call for headers and labels: the tool name
// and the first short single-line value among the arguments' "command",
// "path", "url", "query", "pattern" and "name"; for arguments that are no
// object with keys, up to 40 characters of their text.
QString commandSummary(const QString &name, const QString &args);

// The last non-empty piece of a model id split at "/" ("vendor/family/x" → "x");
// the id itself when there is none.
QString shortModelName(const QString &model);

// The tip appended to a failed pull-request creation: a paragraph naming the
// fix for the first unhealthy tool (git first, then gh), or the empty text
// when every tool is healthy. An unknown sign-in state counts as healthy.
QString devToolFixTip(const QList<DevToolStatus> &statuses);
// The same after probing the tools (off the calling thread's event loop).
QCoro::Task<QString> devToolFixTip(DevToolCheck check = {});

// Whether any live session other than `besides` (compared by identity) is in
// the middle of a turn. `liveInstances` holds pointer-like entries (QPointer
// or plain pointers) to objects with `isRunning()`; gone entries do not count.
template<typename Range, typename Session>
bool anotherSessionIsMidTurn(const Range &liveInstances, const Session *besides)
{
    for (const auto &instance : liveInstances) {
        if (!instance)
            continue;
        const auto &session = *instance;
        if (static_cast<const void *>(&session) == static_cast<const void *>(besides))
            continue;
        if (session.isRunning())
            return true;
    }
    return false;
}

// What the session's browser driver is made with.
struct BrowserLaunch {
    QString python;
    QStringList prefixArgs{};
    QString cwd;
    bool headless = true;
    std::optional<QString> profileDir{};
    std::optional<int> cdpPort{};

    bool operator==(const BrowserLaunch &) const = default;
};

// The session state a driver is made from.
struct BrowserOwner {
    QUuid sessionID;
    int browserCDPPort = 0;
    QString workingDirectory;
};

// A visible browser keeps its profile in the session's own profile folder and
// listens on the session's DevTools port; a headless one is given neither.
BrowserLaunch browserLaunch(bool visible, const BrowserOwner &owner);

// The session's driver for the requested visibility: the one in `browser`
// when it was made so (`browserVisible`), else a new one stored there, the
// old one shut down in the background. Starts no process.
std::shared_ptr<BrowserSession> ensureBrowser(std::shared_ptr<BrowserSession> &browser,
                                              std::optional<bool> &browserVisible, bool visible,
                                              const BrowserOwner &owner);

} // namespace SessionSupport

} // namespace pellox

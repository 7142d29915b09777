/*
 * Prepares what goes into and around a session's turns: message text with attachments folded in,
 * one-line summaries of tool calls, slash-command input, PNG thumbnails and the browser driver.
 * The functions keep no state of their own; ensureBrowser works on the driver and visibility its
 * caller passes by reference, and the two must be kept together. Unusable input is mostly answered
 * with an empty optional or plainer text, so callers must check for that.
 */
#include "AppModel/Session/SessionSupport.h"

#include "AppModel/Session/ByteCount.h"
#include "AppModel/Session/CodeArgs.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "BrowserKit/BrowserSession.h"
#include "SessionStore/PastedTexts.h"
#include "Support/Error.h"
#include "Support/Text.h"
#include "ToolKit/KernelEnv.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <array>

using namespace Qt::StringLiterals;

namespace pellox::SessionSupport {

namespace {

// The pixels alone: a decoded image carries the source's text chunks and
// resolution, which the encoder would write back.
QImage withoutMetadata(const QImage &image)
{
    // Fixed to two 32-bit formats because the constructor below takes raw pixels only: an indexed
    // image would lose its colour table there.
    const QImage pixels = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // The image built over constBits borrows the memory of `pixels`, which is gone after the
    // return, so copy() has to give it its own.
    return QImage(pixels.constBits(), pixels.width(), pixels.height(), pixels.bytesPerLine(), pixels.format()).copy();
}

bool hasLineBreak(const QString &text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

// A value short and plain enough for a one-line summary, as its text.
std::optional<QString> summaryValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String: {
        const QString text = value.toString();
        // Wider than the 60 that commandSummary shows: a value of 70 characters is shown cut, one
        // of 81 is refused and the next key gets its chance.
        if (hasLineBreak(text) || Text::graphemeCount(text) > 80)
            return std::nullopt;
        return text;
    }
    case QJsonValue::Array:
    case QJsonValue::Object:
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::Null:
        return u"null"_s;
    case QJsonValue::Bool:
        return value.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::Double:
        return value.toVariant().toString();
    }
    return std::nullopt;
}

// Takes the pointer by value so that the coroutine frame owns the driver while suspended; a
// reference to the caller's pointer could dangle by then.
QCoro::Task<> shutDownInBackground(std::shared_ptr<BrowserSession> browser)
{
    try {
        co_await browser->shutdown();
    } catch (...) {
        // A replaced driver's shutdown reports nothing.
    }
}

} // namespace

QString composedMessage(const QString &text, const QList<Attachment> &attachments)
{
    if (attachments.isEmpty())
        return text;
    // Nearly every piece starts with a line break and the join adds another, which puts a blank
    // line between the sections.
    QStringList pieces{u"The user attached these files for context:"_s};
    for (const Attachment &attachment : attachments) {
        // Tested first, since a cut attachment has content too and would otherwise pass for a
        // whole one. `pasted` is read here without a check, so isCut() must hold only when it is
        // set.
        if (!attachment.content.isEmpty() && attachment.isCut())
            pieces << u"\n--- "_s + attachment.name + u" (cut: only its first "_s
                          + byteCountLabel(attachment.pasted->sentBytes) + u" of "_s + attachment.sizeLabel()
                          + u" follow) ---\n"_s + attachment.content + u"\n[the rest of "_s + attachment.name
                          + u" was cut here]"_s;
        else if (!attachment.content.isEmpty())
            pieces << u"\n--- "_s + attachment.name + u" ---\n"_s + attachment.content;
        else if (attachment.imageDataURL)
            pieces << u"\n--- "_s + attachment.name + u" (image — attached) ---"_s;
        else
            pieces << u"\n--- "_s + attachment.name + u" ("_s + QString::number(attachment.bytes)
                    + u" bytes, binary — not shown) ---"_s;
    }
    if (!text.isEmpty())
        pieces << u"\n--- request ---\n"_s + text;
    return pieces.join(u'\n');
}

QString withAttachedNames(const QString &body, const QStringList &names)
{
    const QString attached = u"📎 "_s + names.join(u", "_s);
    return body.isEmpty() ? attached : body + u"\n\n"_s + attached;
}

// Undoes withAttachedNames, and needs the same names in the same order. "Hi\n\n📎 a.txt, b.txt"
// with a.txt and b.txt gives "Hi"; with the names swapped it gives no value. An empty string is a
// match too: the body held nothing but the names.
std::optional<QString> withoutAttachedNames(const QString &body, const QStringList &names)
{
    const QString attached = u"📎 "_s + names.join(u", "_s);
    if (body == attached)
        return QString();
    const QString tail = u"\n\n"_s + attached;
    if (!body.endsWith(tail))
        return std::nullopt;
    return body.chopped(tail.size());
}

PastedTextRead readPastedText(const Attachment &attachment)
{
    if (!attachment.pasted)
        return {.text = attachment.content, .failure = std::nullopt};
    // The copy in memory wins over the file, which is read only when there is none.
    if (!attachment.pasted->whole.isEmpty())
        return {.text = attachment.pasted->whole, .failure = std::nullopt};
    if (attachment.pasted->file.isEmpty())
        return {.text = {}, .failure = u"The whole of %1 was not kept."_s.arg(attachment.name)};
    try {
        return {.text = PastedTexts::read(attachment.pasted->file), .failure = std::nullopt};
    } catch (const Error &error) {
        return {.text = {}, .failure = u"%1 couldn't be read: %2"_s.arg(attachment.name, error.description())};
    }
}

std::optional<QString> extractCode(const QString &args)
{
    std::optional<CodeArgs> decoded = CodeArgs::decode(args);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded->code);
}

std::optional<WriteArgs> extractWrite(const QString &args)
{
    return WriteArgs::decode(args);
}

CommandChoice selectCommand(const SlashCommand &command)
{
    // A command that takes arguments is placed in the input with a trailing space and left for the
    // user to complete; one without is submitted at once.
    if (!command.argHint.isEmpty())
        return CommandChoice{.input = autocompleteCommand(command), .submit = false};
    return CommandChoice{.input = u'/' + command.name, .submit = true};
}

QString autocompleteCommand(const SlashCommand &command)
{
    return u'/' + command.name + u' ';
}

std::optional<QByteArray> thumbnail(const QByteArray &from, int maxPixel)
{
    QBuffer source;
    source.setData(from);
    if (!source.open(QIODevice::ReadOnly))
        return std::nullopt;
    return thumbnail(&source, maxPixel);
}

std::optional<QByteArray> thumbnail(QIODevice *from, int maxPixel)
{
    if (maxPixel < 1 || !from)
        return std::nullopt;
    QImageReader reader(from);
    // The turn noted in the source's metadata is applied to the pixels, because the PNG is written
    // without metadata and would otherwise appear sideways.
    reader.setAutoTransform(true);
    // Decoded at the smaller size where the format can (JPEG decodes at a
    // fraction of its size); the longer side is the same before and after turning.
    const QSize stored = reader.size();
    // The minimum of 1×1 matters for very long images: 5000×10 at a limit of 100 scales to 100×0,
    // an empty size, and becomes 100×1.
    if (stored.isValid() && qMax(stored.width(), stored.height()) > maxPixel)
        reader.setScaledSize(stored.scaled(maxPixel, maxPixel, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Catches images whose size the reader could not tell before decoding. Smaller images are
    // never enlarged.
    if (qMax(image.width(), image.height()) > maxPixel)
        image = image.scaled(maxPixel, maxPixel, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    QByteArray png;
    QBuffer target(&png);
    if (!target.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&target, "png");
    if (!writer.write(withoutMetadata(image)))
        return std::nullopt;
    return png;
}

QString commandSummary(const QString &name, const QString &args)
{
    // The order is the priority: when a call has both "command" and "path", the command is shown
    // if it is usable.
    static constexpr std::array keys{"command", "path", "url", "query", "pattern", "name"};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(args.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && document.isObject() && !document.object().isEmpty()) {
        const QJsonObject object = document.object();
        for (const char *key : keys) {
            const auto found = object.constFind(QLatin1StringView(key));
            if (found == object.constEnd())
                continue;
            // A value that is too long, has several lines or is nested does not end the search;
            // the next key is tried.
            if (const std::optional<QString> value = summaryValue(*found))
                return name + u' ' + Text::leftGraphemes(*value, 60);
        }
        // A readable object without a usable key shows the name alone, not its raw JSON.
        return name;
    }
    // Reached for text that is no JSON object, and for an empty one: "{}" is shown as it stands
    // after the name.
    const QString trimmed = Text::trimBlanks(args);
    if (trimmed.isEmpty())
        return name;
    return name + u' ' + Text::leftGraphemes(trimmed, 40);
}

QString shortModelName(const QString &model)
{
    // "a/b/c" gives "c", and a trailing slash is ignored. A name of slashes alone comes back
    // unchanged.
    const QStringList pieces = model.split(u'/', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? model : pieces.last();
}

QString devToolFixTip(const QList<DevToolStatus> &statuses)
{
    // The outer loop sets the order, so git's tip comes before gh's however the list is sorted,
    // and at most one tip is returned.
    for (const DevTool tool : {DevTool::git, DevTool::gh}) {
        for (const DevToolStatus &status : statuses) {
            if (status.tool != tool)
                continue;
            const bool unhealthy = !status.installed || (tool == DevTool::gh && status.authenticated == false);
            if (!unhealthy)
                continue;
            const std::optional<QString> hint = status.fixHint();
            const std::optional<QString> command = status.fixCommand();
            // A tool in trouble without both a hint and a command is passed over, and the search
            // goes on.
            if (hint && command)
                return u"\n\n"_s + *hint + u"\n  "_s + *command;
        }
    }
    return {};
}

QCoro::Task<QString> devToolFixTip(DevToolCheck check)
{
    const QList<DevToolStatus> statuses = co_await check.all();
    co_return devToolFixTip(statuses);
}

BrowserLaunch browserLaunch(bool visible, const BrowserOwner &owner)
{
    // The driver runs unsandboxed, so never from the Python environment, which
    // sandboxed commands may write (a .pth file there runs at every start):
    // Debian's interpreter, isolated from the user's site folder and PYTHON*
    // variables. Its script needs the standard library only.
    BrowserLaunch launch{.python = QString::fromLatin1(KernelEnv::systemPython),
                         .prefixArgs = {u"-I"_s},
                         .cwd = owner.workingDirectory,
                         .headless = !visible};
    // Only a visible browser gets the session's own profile folder and port; a headless launch
    // leaves both at their defaults.
    if (visible) {
        launch.profileDir = SessionDefaults::browserProfileDir(owner.sessionID);
        launch.cdpPort = owner.browserCDPPort;
    }
    return launch;
}

std::shared_ptr<BrowserSession> ensureBrowser(std::shared_ptr<BrowserSession> &browser,
                                              std::optional<bool> &browserVisible, bool visible,
                                              const BrowserOwner &owner)
{
    // An unset visibility differs from both true and false, so a driver whose mode was not
    // recorded is replaced as well. While the mode matches, the running driver is kept and `owner`
    // is not read, even if its working folder has changed.
    if (browser && browserVisible != visible) {
        // Not awaited: the task holds the old driver until it has stopped.
        shutDownInBackground(std::exchange(browser, nullptr));
    }
    if (!browser) {
        BrowserLaunch launch = browserLaunch(visible, owner);
        browser = std::make_shared<BrowserSession>(std::move(launch.python), std::move(launch.prefixArgs),
                                                   std::move(launch.cwd), launch.headless,
                                                   std::move(launch.profileDir), launch.cdpPort);
        // Recorded after construction, so if that throws, the pointer stays empty and the next
        // call tries again.
        browserVisible = visible;
    }
    return browser;
}

} // namespace pellox::SessionSupport

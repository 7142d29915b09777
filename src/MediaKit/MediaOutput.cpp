/*
 * Converts between what media services send and what a tool call returns: a reply is parsed as
 * JSON, the media bytes found by the caller become notebook outputs, and those outputs are joined
 * to a summary for the model. Unusable input leaves the parsing and image steps as a thrown Error,
 * while a failed call is reported as an ordinary result flagged as an error. No state is kept
 * between calls.
 */
#include "MediaKit/MediaOutput.h"

#include "NotebookKit/MimeBundle.h"
#include "Support/Error.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace pellox::MediaOutput {

namespace {

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

} // namespace

ToolResult failure(QString message)
{
    return ToolResult::text(std::move(message), {.isError = true});
}

QJsonObject replyObject(const QByteArray &reply, const QString &service)
{
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    if (!document.isObject())
        throw Error(service + u"'s reply is not a JSON object"_s);
    return document.object();
}

Output image(const QByteArray &bytes)
{
    // Only the leading eight bytes are compared, so PNG data passes through without being decoded
    // or compressed again.
    if (bytes.startsWith(pngSignature))
        return dataOutput(MimeType::png, QString::fromLatin1(bytes.toBase64()));
    const QImage decoded = QImage::fromData(bytes);
    // The format is detected from the bytes themselves; empty input also gives a null image.
    if (decoded.isNull())
        throw Error(u"the service sent image data that could not be read"_s);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!decoded.save(&buffer, "PNG"))
        throw Error(u"the generated image could not be converted to PNG"_s);
    return dataOutput(MimeType::png, QString::fromLatin1(png.toBase64()));
}

Output video(const QByteArray &mp4)
{
    // Base64 text holds no quote or angle bracket, so it cannot end the src attribute early and
    // needs no escaping.
    return dataOutput(MimeType::html,
                      u"<video controls playsinline style=\"max-width:100%\" src=\"data:video/mp4;base64,"_s
                          + QString::fromLatin1(mp4.toBase64()) + u"\"></video>"_s);
}

ToolResult rendered(const QString &summary, const QList<Output> &outputs)
{
    QStringList lines{summary};
    for (const Output &output : outputs)
        lines += renderedNotes(output);
    ToolResult result = ToolResult::text(lines.join(u'\n'));
    result.outputs = outputs;
    return result;
}

QString withoutKeys(QString text, const QStringList &keys)
{
    for (const QString &key : keys) {
        // Replacing an empty string would insert the marker around every character, so a key that
        // is not set must be skipped.
        if (!key.isEmpty())
            text.replace(key, u"[redacted]"_s);
    }
    return text;
}

} // namespace pellox::MediaOutput

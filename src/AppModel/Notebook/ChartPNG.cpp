/*
 * Checks and decodes the PNG message a page sends, then saves the image through FileExport.
 * bytes() answers none for a message it does not accept, while save() reports a failed write both
 * to the callback and in its result.
 */
#include "AppModel/Notebook/ChartPNG.h"

#include "AppModel/Notebook/FileExport.h"

using namespace Qt::StringLiterals;

namespace pellox::ChartPNG {

QString defaultFileName()
{
    return u"chart.png"_s;
}

std::optional<QByteArray> bytes(const QString &name, bool fromMainFrame, const QJsonValue &body)
{
    if (name != QLatin1String(messageName) || !fromMainFrame || !body.isString())
        return std::nullopt;
    const QString text = body.toString();
    if (!text.startsWith(QLatin1String(dataURLPrefix)))
        return std::nullopt;
    // The prefix holds a single comma, at its end, so the data starts right after the first one:
    // "AAEC" there decodes to the bytes 0, 1, 2.
    const QByteArray encoded = text.mid(text.indexOf(u',') + 1).toLatin1();
    // A character outside Latin-1 comes back as '?', which strict decoding rejects.
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

QString failureNotice(const QString &reason)
{
    return u"Could not save the chart: "_s + reason;
}

QCoro::Task<bool> save(QString path, QByteArray png, std::function<void(QString)> notify)
{
    const std::optional<QString> failure = co_await FileExport::write(path, png);
    // The callback may be empty; the failure then shows only in the returned false.
    if (failure && notify)
        notify(failureNotice(*failure));
    co_return !failure.has_value();
}

} // namespace pellox::ChartPNG

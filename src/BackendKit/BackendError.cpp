/*
 * Turns a failed reply into an exception that carries its status and the most specific text its
 * body offers.
 */
#include "BackendKit/BackendError.h"

#include "BackendKit/Transport.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace pellox {

// The base is built before the members, so its message copies reason before the move empties it.
BackendError::BackendError(int status, QString reason)
    : Error(u"Backend error "_s + QString::number(status) + u": "_s + reason)
    , m_status(status)
    , m_reason(std::move(reason))
{
}

BackendError BackendError::from(const BackendResponse &response)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isObject()) {
        // A missing or non-text reason falls through to the whole body, so {"reason":5} is shown
        // as it stands.
        const QJsonValue reason = document.object().value(u"reason"_s);
        if (reason.isString())
            return BackendError(response.status, reason.toString());
    }
    const QString text = response.bodyString();
    if (!text.isEmpty())
        return BackendError(response.status, text);
    return BackendError(response.status, u"request failed"_s);
}

} // namespace pellox

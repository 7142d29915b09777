#include "AppUI/Notebook/WebEngine/WeakScriptMessageHandler.h"

#include <QMetaObject>

namespace pellox {

WeakScriptMessageHandler::WeakScriptMessageHandler(QObject *target, QObject *parent)
    : QObject(parent), m_target(target)
{
}

void WeakScriptMessageHandler::postMessage(const QJsonValue &body)
{
    if (!m_target)
        return;
    // By name: the receiver lives in the application, which this module does not link.
    QMetaObject::invokeMethod(m_target, "userContentController", Qt::DirectConnection,
                              Q_ARG(QString, QString::fromLatin1(name)), Q_ARG(QJsonValue, body));
}

} // namespace pellox

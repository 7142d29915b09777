#pragma once

#include <QJsonValue>
#include <QObject>
#include <QPointer>

namespace pellox {

// The object a rich-output page's channel publishes as "pxDownloadPNG". The
// channel owns what it publishes for as long as the page lives, so the page's
// receiver is reached only through this forwarder, which holds it weakly: a
// receiver that has gone is not kept alive, and its messages are dropped.
class WeakScriptMessageHandler final : public QObject
{
    Q_OBJECT

public:
    // The name the message has on the page, and the one the receiver is told.
    static constexpr auto name = "pxDownloadPNG";

    WeakScriptMessageHandler(QObject *target, QObject *parent);

    QObject *target() const { return m_target; }

    // Called from the page's isolated listener with the message's body.
    Q_INVOKABLE void postMessage(const QJsonValue &body);

private:
    QPointer<QObject> m_target;
};

} // namespace pellox

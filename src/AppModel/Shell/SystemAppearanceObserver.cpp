#include "AppModel/Shell/SystemAppearanceObserver.h"

#include "AppModel/Shell/StartupGate.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <atomic>

namespace pellox {

namespace {

const auto kService = QStringLiteral("org.freedesktop.portal.Desktop");
const auto kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const auto kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const auto kNamespace = QStringLiteral("org.freedesktop.appearance");
const auto kKey = QStringLiteral("color-scheme");

std::atomic<ColorScheme> lastSeenScheme{ColorScheme::light};

// "color-scheme" is a uint: 1 prefers dark, 0 (no preference) and 2 (prefers
// light) are light. Read answers it inside a second variant, SettingChanged
// inside one: every wrapping is taken off.
ColorScheme schemeOf(QVariant value)
{
    while (value.typeId() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.typeId() == QMetaType::UInt && value.toUInt() == 1 ? ColorScheme::dark : ColorScheme::light;
}

} // namespace

SystemAppearanceObserver::SystemAppearanceObserver(QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const auto listenAndRead = [this] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Listen first, so that no change falls between the answer and the subscription.
        bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(onSettingChanged(QDBusMessage)));
        read();
    };
    if (!StartupGate::isHeld()) {
        listenAndRead();
        return;
    }
    // While the application starts, subscribing (a round trip through the
    // bus's own thread) waits until the window has painted; the first window
    // still takes its scheme from this read, and the read after subscribing
    // catches a change made in between.
    read();
    StartupGate::whenOpen(this, listenAndRead);
}

void SystemAppearanceObserver::read()
{
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kNamespace << kKey;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answered) {
        answered->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *answered;
        // No portal, or one without the setting: light.
        setScheme(reply.isError() ? ColorScheme::light : schemeOf(QVariant::fromValue(reply.value())));
    });
}

SystemAppearanceObserver::~SystemAppearanceObserver() = default;

ColorScheme SystemAppearanceObserver::scheme() const
{
    return m_scheme;
}

void SystemAppearanceObserver::setScheme(ColorScheme scheme)
{
    lastSeenScheme.store(scheme);
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    Q_EMIT schemeChanged(scheme);
}

ColorScheme SystemAppearanceObserver::lastSeen()
{
    return lastSeenScheme.load();
}

void SystemAppearanceObserver::onSettingChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3 || arguments.at(0).toString() != kNamespace || arguments.at(1).toString() != kKey)
        return;
    setScheme(schemeOf(arguments.at(2)));
}

} // namespace pellox

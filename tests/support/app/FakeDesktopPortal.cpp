/*
 * Answers reads of the colour scheme over D-Bus and signals its changes. The current value lives
 * in one field, which a read wraps and a change overwrites before emitting, so a listener that
 * reads back on the signal gets the new value.
 */
#include "support/app/FakeDesktopPortal.h"

#include <QDBusMessage>

namespace pellox::test {

namespace {

const auto kAppearance = QStringLiteral("org.freedesktop.appearance");
const auto kColorScheme = QStringLiteral("color-scheme");

} // namespace

FakeDesktopPortal::FakeDesktopPortal(uint colorScheme)
    : m_colorScheme(colorScheme)
{
    m_bus = std::make_unique<FakeBusService>(QStringLiteral("org.freedesktop.portal.Desktop"),
                                             QStringLiteral("/org/freedesktop/portal/desktop"), this);
}

FakeDesktopPortal::~FakeDesktopPortal() = default;

bool FakeDesktopPortal::isRegistered() const
{
    return m_bus->isRegistered();
}

void FakeDesktopPortal::setColorScheme(uint colorScheme)
{
    m_colorScheme = colorScheme;
    Q_EMIT SettingChanged(kAppearance, kColorScheme, QDBusVariant(QVariant::fromValue(colorScheme)));
}

QDBusVariant FakeDesktopPortal::Read(const QString &settingNamespace, const QString &key)
{
    if (settingNamespace != kAppearance || key != kColorScheme) {
        // Sending the error marks the reply as handled, so the empty value returned next never
        // goes out.
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
        return {};
    }
    ++m_readCount;
    // Two layers here, while SettingChanged carries the value in just one.
    const QDBusVariant inner(QVariant::fromValue(m_colorScheme));
    return QDBusVariant(QVariant::fromValue(inner));
}

} // namespace pellox::test

#pragma once

#include "support/app/FakeBusService.h"

#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <memory>

namespace pellox::test {

// The XDG desktop portal's Settings interface as far as the appearance goes:
// org.freedesktop.portal.Desktop at /org/freedesktop/portal/desktop answers
// Read("org.freedesktop.appearance", "color-scheme") with the scheme in a
// variant inside a variant, as the portal does, and emits SettingChanged when
// a test changes it. Any other setting is NotFound.
class FakeDesktopPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // The portal's values of "color-scheme".
    static constexpr uint noPreference = 0;
    static constexpr uint prefersDark = 1;
    static constexpr uint prefersLight = 2;

    explicit FakeDesktopPortal(uint colorScheme = noPreference);
    ~FakeDesktopPortal() override;

    // False when there is no session bus or another portal holds the name.
    bool isRegistered() const;
    uint colorScheme() const { return m_colorScheme; }
    // Emits SettingChanged, also for the value it already has (as a portal may).
    void setColorScheme(uint colorScheme);
    // How many Read calls it has answered.
    int readCount() const { return m_readCount; }

public Q_SLOTS:
    QDBusVariant Read(const QString &settingNamespace, const QString &key);

Q_SIGNALS:
    void SettingChanged(const QString &settingNamespace, const QString &key, const QDBusVariant &value);

private:
    uint m_colorScheme;
    int m_readCount = 0;
    std::unique_ptr<FakeBusService> m_bus;
};

} // namespace pellox::test

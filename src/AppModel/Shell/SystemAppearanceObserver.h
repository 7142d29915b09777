#pragma once

#include "AppModel/Shell/ColorScheme.h"

#include <QObject>

class QDBusMessage;

namespace pellox {

// Follows the desktop's light/dark preference: the XDG desktop portal's
// "org.freedesktop.appearance" "color-scheme" setting, read asynchronously
// when the observer is made and watched through SettingChanged (subscribed
// once the start-up gate opens). No portal means light. Lives on the GUI
// thread; never blocks it.
class SystemAppearanceObserver : public QObject
{
    Q_OBJECT
    Q_PROPERTY(pellox::ColorScheme scheme READ scheme WRITE setScheme NOTIFY schemeChanged)
public:
    explicit SystemAppearanceObserver(QObject *parent = nullptr);
    ~SystemAppearanceObserver() override;

    ColorScheme scheme() const;
    void setScheme(ColorScheme scheme);

    // What the last observer saw, for ColorSchemePreferences::systemColorScheme.
    static ColorScheme lastSeen();

Q_SIGNALS:
    void schemeChanged(pellox::ColorScheme scheme);

private Q_SLOTS:
    void onSettingChanged(const QDBusMessage &message);

private:
    // Asks the portal; the answer sets the scheme.
    void read();

    ColorScheme m_scheme = ColorScheme::light;
};

} // namespace pellox

#include "AppModel/Workspace/SessionDefaults.h"

#include "Support/Paths.h"

#include <QSettings>
#include <memory>

namespace pellox::SessionDefaults {

namespace {

// ~/.config/pellox/pellox.conf
std::unique_ptr<QSettings> settings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("pellox"),
                                       QStringLiteral("pellox"));
}

} // namespace

QString backendBaseURL()
{
    const QString overridden = qEnvironmentVariable(backendBaseURLEnv);
    if (!overridden.isEmpty())
        return overridden;
    const QString stored = settings()->value(QLatin1String(backendBaseURLKey)).toString();
    if (!stored.isEmpty())
        return stored;
    return QString::fromLatin1(defaultBackendBaseURL);
}

void setBackendBaseURL(const QString &url)
{
    settings()->setValue(QLatin1String(backendBaseURLKey), url);
}

QString browserProfileDir(const QUuid &sessionID)
{
    return Paths::userDataDir() + QStringLiteral("/browser-profile/") + sessionID.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace pellox::SessionDefaults

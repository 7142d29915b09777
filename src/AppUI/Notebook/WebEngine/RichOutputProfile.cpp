/*
 * Builds the web engine profile shared by the generated pages on the first call and returns the
 * same one afterwards.
 */
#include "AppUI/Notebook/WebEngine/RichOutputProfile.h"

#include "AppUI/Notebook/WebEngine/PageSchemeHandler.h"
#include "AppUI/Shell/WebEngine/AssetSchemeHandler.h"

#include <QCoreApplication>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace pellox {

QWebEngineProfile *richOutputProfile()
{
    // The application object becomes the profile's parent, so it must exist before the first call.
    static QWebEngineProfile *profile = [] {
        // No storage name: off the record, so nothing reaches the disk.
        auto *made = new QWebEngineProfile(QCoreApplication::instance());
        made->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        made->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        made->settings()->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
        // Both handlers are installed before the profile is handed out, so the first page can
        // already load from either scheme.
        made->installUrlSchemeHandler(QByteArrayLiteral("pellox-asset"), &AssetSchemeHandler::shared());
        made->installUrlSchemeHandler(QByteArrayLiteral("pellox-page"), &PageSchemeHandler::shared());
        return made;
    }();
    return profile;
}

} // namespace pellox

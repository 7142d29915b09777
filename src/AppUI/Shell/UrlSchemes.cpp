/*
 * Declares "pellox-asset" to WebEngine as a secure, local scheme with path syntax, meaning its
 * URLs have no host part.
 */
#include "AppUI/Shell/UrlSchemes.h"

#include <QWebEngineUrlScheme>

namespace pellox {

void registerUrlSchemes()
{
    QWebEngineUrlScheme assetScheme("pellox-asset");
    assetScheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    assetScheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme
                         | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(assetScheme);
}

} // namespace pellox

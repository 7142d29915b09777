#include "AppUI/Shell/WebEngine/UrlSchemes.h"

#include <QWebEngineUrlScheme>

namespace pellox {

namespace {

void registerScheme(const char *name, QWebEngineUrlScheme::Flags flags)
{
    QWebEngineUrlScheme scheme(name);
    // A host gives every page an origin of its own; a sandboxed srcdoc frame
    // (an opaque origin) may then load scripts from a secure, CORS-enabled one.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(flags);
    QWebEngineUrlScheme::registerScheme(scheme);
}

} // namespace

void registerUrlSchemes()
{
    registerScheme("pellox-asset", QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    registerScheme("pellox-page", QWebEngineUrlScheme::SecureScheme);
    registerScheme("pellox-file", QWebEngineUrlScheme::SecureScheme);
}

} // namespace pellox

#include "AppUI/Shell/WebEngineStart.h"

#include "AppModel/Workspace/ColorSchemePreference.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "Support/Environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QOpenGLContext>

#include <algorithm>

#include <dlfcn.h>

QT_BEGIN_NAMESPACE
// QtGui's setter of the context that every GL context may share with (the
// getter is QOpenGLContext::globalShareContext).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace pellox {

namespace {

Q_LOGGING_CATEGORY(lcWebEngine, "pellox.webengine")

constexpr auto moduleName = "pellox-webengine.so";

WebEngine *loadedEngine = nullptr;
std::optional<ColorScheme> requestedScheme;
std::optional<ColorScheme> startedScheme;
QOpenGLContext *ownShareContext = nullptr;
QString chosenModulePath;

void dropShareContext()
{
    if (QOpenGLContext::globalShareContext() == ownShareContext)
        qt_gl_set_global_share_context(nullptr);
    delete ownShareContext;
    ownShareContext = nullptr;
}

// WebEngine renders through textures shared with Qt's contexts, and warns when
// it is loaded into a running application that has no shared context yet. An
// application that links it gets one made while its QApplication starts, which
// is the cost this late start avoids.
void ensureShareContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    ownShareContext = new QOpenGLContext;
    ownShareContext->setFormat(QSurfaceFormat::defaultFormat());
    if (!ownShareContext->create())
        qCWarning(lcWebEngine) << "no OpenGL context for the web views: they draw in software";
    qt_gl_set_global_share_context(ownShareContext);
    qAddPostRoutine(dropShareContext);
}

} // namespace

QString WebEngineStart::modulePath()
{
    if (!chosenModulePath.isEmpty())
        return chosenModulePath;
    // Relative, so that the binary names no folder of the machine it was built on.
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString candidates[] = {
        appDir + u'/' + QLatin1String(moduleName),
        QDir::cleanPath(appDir + QStringLiteral("/" PELLOX_LIBDIR_FROM_BINDIR "/pellox/") + QLatin1String(moduleName)),
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return candidates[0];
}

void WebEngineStart::setModulePath(const QString &path)
{
    chosenModulePath = path;
}

WebEngine *WebEngineStart::ensureReady()
{
    if (loadedEngine)
        return loadedEngine;
    ensureShareContext();
    // Chromium reads its switches once, when the first profile starts it.
    const ColorScheme scheme =
        requestedScheme.value_or(ColorSchemePreferences::resolvedScheme(SessionDefaults::colorSchemePreference()));
    // Other threads may be reading the environment (the keychain's, the
    // thread pool's): the write must not free the table under them.
    Environment::set("QTWEBENGINE_CHROMIUM_FLAGS", chromiumFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), scheme));
    const QString path = modulePath();
    void *module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        qCWarning(lcWebEngine) << "cannot load the web engine module:" << ::dlerror();
        return nullptr;
    }
    using Start = WebEngine *(*)();
    const auto start = reinterpret_cast<Start>(::dlsym(module, "pellox_webengine_start"));
    if (!start) {
        qCWarning(lcWebEngine) << path << "is no web engine module";
        return nullptr;
    }
    loadedEngine = start();
    startedScheme = scheme;
    return loadedEngine;
}

bool WebEngineStart::isLoaded()
{
    return loadedEngine != nullptr;
}

QByteArray WebEngineStart::chromiumFlags(const QByteArray &existing, ColorScheme scheme)
{
    QList<QByteArray> flags = existing.simplified().split(' ');
    flags.removeAll(QByteArray());
    // Our own switches replace earlier ones of the same name.
    flags.removeIf([](const QByteArray &flag) {
        return flag == "--process-per-site" || flag.startsWith("--blink-settings=");
    });
    flags << QByteArrayLiteral("--process-per-site");
    // Our pages run small scripts once (a chart's library, the markdown
    // parser): without the optimising compiler each chart page costs about a
    // third of the renderer's memory, for a chart page that loads about a
    // sixth of a second later. A developer's own V8 switches win.
    const bool ownJSFlags = std::any_of(flags.cbegin(), flags.cend(),
                                        [](const QByteArray &flag) { return flag.startsWith("--js-flags="); });
    if (!ownJSFlags)
        flags << QByteArrayLiteral("--js-flags=--lite-mode");
    // Blink's preferred scheme: 0 is dark, 1 light.
    flags << (scheme == ColorScheme::dark ? QByteArrayLiteral("--blink-settings=preferredColorScheme=0")
                                          : QByteArrayLiteral("--blink-settings=preferredColorScheme=1"));
    return flags.join(' ');
}

void WebEngineStart::setSchemeAtStart(ColorScheme scheme)
{
    requestedScheme = scheme;
}

std::optional<ColorScheme> WebEngineStart::schemeAtStart()
{
    return startedScheme;
}

} // namespace pellox

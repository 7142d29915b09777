#include "AppUI/Shell/WebEngineStart.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QOpenGLContext>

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
QOpenGLContext *ownShareContext = nullptr;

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

// Beside the application (the build folder), where it is installed, or where
// this build put it (for the test programs in another folder).
QString modulePath()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString candidates[] = {
        appDir + u'/' + QLatin1String(moduleName),
        appDir + QStringLiteral("/../lib/pellox/") + QLatin1String(moduleName),
#ifdef PELLOX_WEBENGINE_BUILD_PATH
        QStringLiteral(PELLOX_WEBENGINE_BUILD_PATH),
#endif
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return candidates[0];
}

} // namespace

WebEngine *WebEngineStart::ensureReady()
{
    if (loadedEngine)
        return loadedEngine;
    ensureShareContext();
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
    return loadedEngine;
}

bool WebEngineStart::isLoaded()
{
    return loadedEngine != nullptr;
}

} // namespace pellox

#include "pellox/StartupWarmUp.h"

#include "AppUI/Kit/Icons.h"
#include "Support/IdleThread.h"
#include "Support/Paths.h"

#include <QDBusConnection>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>

#include <dlfcn.h>

namespace pellox {

StartupWarmUp::StartupWarmUp() : m_thread([this] { run(); })
{
}

StartupWarmUp::~StartupWarmUp()
{
    finish();
}

void StartupWarmUp::applicationReady()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_step == Step::waiting)
            m_step = Step::applicationReady;
    }
    m_changed.notify_one();
}

void StartupWarmUp::finish()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_step == Step::waiting)
            m_step = Step::cancelled;
    }
    m_changed.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void StartupWarmUp::run()
{
    // Qt's font support brings fontconfig into the process; the function is
    // found there rather than linked a second time. Reading its configuration
    // and caches is most of what the first font costs.
    using Init = int (*)();
    if (const auto init = reinterpret_cast<Init>(::dlsym(RTLD_DEFAULT, "FcInit")))
        init();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_step != Step::waiting; });
    if (m_step == Step::cancelled)
        return;
    lock.unlock();
    // The first use of the bus waits for the connection and the daemon's
    // answer to Hello; the window's models each use it as they are made.
    QDBusConnection::sessionBus();
    // Any query fills the database with the system's fonts.
    QFontDatabase::families();
    // Every font engine Qt makes lists the fallback fonts of its family,
    // which it keeps for every size and weight and for every thread: listed
    // here, for the two families the first window draws with. Only that: Qt
    // holds the database's lock while it makes an engine, so laying out more
    // here (the folder symbol's walk through those fallbacks, once) held the
    // main thread up, which now draws that symbol from kept pixels.
    for (const QFont &font : {QGuiApplication::font(), QFontDatabase::systemFont(QFontDatabase::FixedFont)})
        QFontMetrics(font).height();
    // The shapes of the symbols the last start drew before its first frame,
    // on a processor the window's thread leaves idle: a shape not ready when
    // it is asked for is drawn there.
    IdleThread::lowerCallingThread();
    Kit::StartSymbols::prepare(startSymbolsList());
}

QString StartupWarmUp::startSymbolsList()
{
    return Paths::userCacheDir() + QStringLiteral("/start-symbols");
}

} // namespace pellox

#include "pellox/FontWarmUp.h"

#include <QFontDatabase>

#include <dlfcn.h>

namespace pellox {

FontWarmUp::FontWarmUp() : m_thread([this] { run(); })
{
}

FontWarmUp::~FontWarmUp()
{
    finish();
}

void FontWarmUp::applicationReady()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_step == Step::waiting)
            m_step = Step::applicationReady;
    }
    m_changed.notify_one();
}

void FontWarmUp::finish()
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

void FontWarmUp::run()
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
    // Any query fills the database with the system's fonts.
    QFontDatabase::families();
}

} // namespace pellox

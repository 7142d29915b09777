/*
 * Keeps one loaded model for the process and hands it to callers as shared pointers. A request
 * takes the cached model, joins the load in progress or starts one itself; m_loading marks that a
 * load is running and carries the callers waiting for it. There are no locks, so calls must come
 * from one thread, and the state can change at every co_await.
 */
#include "MLXKit/MLXRuntime.h"

#include "MLXKit/CpuEngine.h"
#include "MLXKit/RuntimeError.h"
#include "MLXKit/TransformersTokenizerLoader.h"
#include "Support/OneShot.h"

#include <exception>
#include <vector>

namespace pellox {

struct MLXRuntime::Load {
    QString directory;
    std::shared_ptr<ModelContainer> container;
    std::exception_ptr error;
    std::vector<OneShot<bool>::Answer> waiters;
};

MLXRuntime &MLXRuntime::shared()
{
    static MLXRuntime *runtime = new MLXRuntime;
    return *runtime;
}

MLXRuntime::MLXRuntime() : m_factory(std::make_shared<const CpuEngine>())
{
}

void MLXRuntime::setModelFactory(std::shared_ptr<const ModelFactory> factory)
{
    m_factory = std::move(factory);
}

std::optional<QString> MLXRuntime::loadedDirectory() const
{
    if (!m_cached)
        return std::nullopt;
    return m_cached->directory;
}

void MLXRuntime::unload()
{
    // Drops only the runtime's own reference; a caller still holding the container keeps it alive.
    m_cached.reset();
}

// QCoro 0.8 moves from an lvalue given to co_return: shared containers are
// returned as copies made on the spot.
QCoro::Task<std::shared_ptr<ModelContainer>> MLXRuntime::container(QString directory)
{
    // Each wake-up that brings no result starts again from the top, because another caller may
    // have begun a load meanwhile: with A loading and B and C waiting, one of them loads next and
    // the other waits again.
    for (;;) {
        if (m_cached && m_cached->directory == directory)
            co_return std::shared_ptr<ModelContainer>(m_cached->container);
        if (!m_loading)
            break;
        const std::shared_ptr<Load> running = m_loading;
        // No structured binding here: g++ 12 ends its hidden pair early in a coroutine.
        auto shot = OneShot<bool>::create(false);
        running->waiters.push_back(std::move(shot.second));
        const bool finished = co_await shot.first;
        if (finished && running->directory == directory) {
            if (running->error)
                std::rethrow_exception(running->error);
            co_return std::shared_ptr<ModelContainer>(running->container);
        }
    }

    const auto load = std::make_shared<Load>();
    load->directory = directory;
    m_loading = load;
    // The old weights go before the new ones come.
    m_cached.reset();
    try {
        if (!m_factory)
            throw RuntimeError::noEngine();
        // A local copy, as setModelFactory() may replace the member while the load is suspended.
        const auto factory = m_factory;
        load->container = co_await factory->load(directory, std::make_shared<const TransformersTokenizerLoader>());
        m_cached = Cached{directory, load->container};
    } catch (...) {
        load->error = std::current_exception();
    }
    // Cleared before the waiters wake, on failure too: a woken caller that still saw it would
    // queue on this finished load, and the list must not grow while it is walked.
    m_loading.reset();
    for (auto &waiter : load->waiters)
        waiter.resume(true);
    load->waiters.clear();
    if (load->error)
        std::rethrow_exception(load->error);
    co_return std::shared_ptr<ModelContainer>(load->container);
}

} // namespace pellox

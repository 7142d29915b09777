#include "AppUI/Shell/WindowBufferWarmUp.h"

#include "Support/IdleThread.h"

#include <QBackingStore>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>

namespace pellox {

WindowBufferWarmUp::WindowBufferWarmUp(QWidget *window) : QObject(window)
{
#ifdef MADV_POPULATE_WRITE
    if (!window || !window->isWindow())
        return;
    // The native window and its backing store; the buffer is made at this
    // size, which the first paint then finds already made.
    window->winId();
    QBackingStore *store = window->backingStore();
    if (!store)
        return;
    store->resize(window->size());
    QPaintDevice *device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return;
    const auto *image = static_cast<const QImage *>(device);
    const auto begin = reinterpret_cast<quintptr>(image->constBits());
    const auto end = begin + static_cast<quintptr>(std::max<qsizetype>(0, image->sizeInBytes()));
    if (!begin || end == begin)
        return;
    m_thread = std::thread([this, begin, end] {
        IdleThread::lowerCallingThread();
        const auto pageSize = static_cast<quintptr>(::sysconf(_SC_PAGESIZE));
        // Filled for writing without writing, so that the paint may already be
        // drawing into the pages; and a buffer made anew meanwhile (the window
        // resized) leaves this range unmapped, which the call only reports.
        // A few pages a call: each holds the address space's lock, which the
        // window's thread waits for to map memory or start a thread, and this
        // thread may be held off a processor while it holds it.
        const quintptr chunk = 8 * pageSize;
        for (quintptr from = begin & ~(pageSize - 1); from < end && !m_stop.load(std::memory_order_relaxed);
             from += chunk) {
            if (::madvise(reinterpret_cast<void *>(from), std::min(chunk, end - from), MADV_POPULATE_WRITE) != 0)
                break;
        }
    });
#else
    Q_UNUSED(window);
#endif
}

WindowBufferWarmUp::~WindowBufferWarmUp()
{
    m_stop.store(true, std::memory_order_relaxed);
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace pellox

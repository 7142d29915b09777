#pragma once

#include <QImage>
#include <QRect>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace pellox::test {

// Reads a part of the screen from the X server every `interval`, on a thread
// and a connection of its own, so that it goes on while the GUI thread is busy
// (a window made again blanks the screen while its program is at work). Each
// sample is scored by the share of its pixels that are pure black, which an
// unpainted window shows and the bare root's weave is half made of; the
// worst sample is kept for a person to look at.
class ScreenSampler
{
public:
    ScreenSampler(QRect area, std::chrono::milliseconds interval) : m_area(area), m_interval(interval)
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_thread = std::thread([this] { run(); });
    }

    ~ScreenSampler()
    {
        stop();
        xcb_disconnect(m_connection);
    }

    ScreenSampler(const ScreenSampler &) = delete;
    ScreenSampler &operator=(const ScreenSampler &) = delete;

    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_paced.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    int samples() const { return m_samples; }

    // The largest share of pure black pixels any sample had, 0 to 1.
    double worstBlackShare() const { return m_worst; }

    QImage worstSample() const
    {
        std::lock_guard lock(m_imageMutex);
        return m_worstImage;
    }

private:
    // One sample a period until stopped: the period is the reading's own
    // pace, and a stop ends the wait at once.
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            lock.unlock();
            sample();
            lock.lock();
            m_paced.wait_for(lock, m_interval, [this] { return m_stopping; });
        }
    }

    void sample()
    {
        const xcb_get_image_cookie_t cookie =
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(m_area.x()), int16_t(m_area.y()),
                          uint16_t(m_area.width()), uint16_t(m_area.height()), ~0u);
        xcb_get_image_reply_t *reply = xcb_get_image_reply(m_connection, cookie, nullptr);
        if (!reply)
            return;
        const int length = xcb_get_image_data_length(reply);
        // 24-bit depth arrives as 32 bits a pixel.
        if (reply->depth == 24 && length >= m_area.width() * m_area.height() * 4) {
            const QImage image(xcb_get_image_data(reply), m_area.width(), m_area.height(), m_area.width() * 4,
                               QImage::Format_RGB32);
            qsizetype black = 0;
            for (int y = 0; y < image.height(); ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    black += (line[x] & 0xffffff) == 0 ? 1 : 0;
            }
            const double share = double(black) / double(image.width() * image.height());
            if (m_samples == 0 || share > m_worst) {
                std::lock_guard lock(m_imageMutex);
                m_worst = share;
                m_worstImage = image.copy();
            }
            ++m_samples;
        }
        std::free(reply);
    }

    const QRect m_area;
    const std::chrono::milliseconds m_interval;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    std::thread m_thread;
    bool m_stopping = false;  // under m_mutex
    std::atomic<int> m_samples = 0;
    std::atomic<double> m_worst = 0;
    std::mutex m_mutex;
    std::condition_variable m_paced;
    mutable std::mutex m_imageMutex;
    QImage m_worstImage;
};

} // namespace pellox::test

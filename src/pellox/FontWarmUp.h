#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace pellox {

// Sets up fontconfig, then Qt's font database and its lists of fallback
// fonts, on a thread of its own while the main thread connects to the display
// and builds the first window, so that the first text measured finds them
// ready. All are safe to share: fontconfig keeps one configuration whichever
// thread made it, and Qt fills its font database and fallback lists under its
// own lock (a main thread that asks first does it itself, and the thread finds
// it done). Font engines stay per thread: those the thread makes are not used.
class FontWarmUp
{
public:
    // Starts fontconfig's set-up at once.
    FontWarmUp();
    // Waits for the thread.
    ~FontWarmUp();

    FontWarmUp(const FontWarmUp &) = delete;
    FontWarmUp &operator=(const FontWarmUp &) = delete;

    // The QApplication exists: the thread goes on to fill Qt's font database.
    void applicationReady();
    // Waits for the thread (before the QApplication goes); the destructor
    // calls it too.
    void finish();

private:
    enum class Step { waiting, applicationReady, cancelled };

    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Step m_step = Step::waiting;
    std::thread m_thread;
};

} // namespace pellox

#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace pellox {

// Does what the first window waits for, on a thread of its own while the main
// thread connects to the display and builds the window: it sets up fontconfig,
// then, once the QApplication exists, connects to the session bus and fills
// Qt's font database and its lists of fallback fonts. All of these are shared
// and made under their own locks: a main thread that asks while one is being
// made waits for it, one that asks first makes it itself and the thread finds
// it made. Font engines stay per thread: those the thread makes go unused.
// Last, it draws the shapes of the symbols the previous start drew before its
// first frame (Kit::StartSymbols).
class StartupWarmUp
{
public:
    // Starts fontconfig's set-up at once.
    StartupWarmUp();
    // Waits for the thread.
    ~StartupWarmUp();

    StartupWarmUp(const StartupWarmUp &) = delete;
    StartupWarmUp &operator=(const StartupWarmUp &) = delete;

    // The QApplication exists: the thread goes on to the bus and Qt's fonts.
    void applicationReady();
    // Waits for the thread (before the QApplication goes); the destructor
    // calls it too.
    void finish();

    // The list of those symbols, in the user's cache folder.
    static QString startSymbolsList();

private:
    enum class Step { waiting, applicationReady, cancelled };

    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Step m_step = Step::waiting;
    std::thread m_thread;
};

} // namespace pellox

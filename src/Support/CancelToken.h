#pragma once

#include <QMutex>
#include <functional>
#include <map>
#include <memory>

namespace pellox {

// A shared cancellation flag. Copies share one state; checked at step heads and
// watched (through onCancel) by network replies and child processes.
class CancelToken {
public:
    using Callback = std::function<void()>;

    CancelToken();

    // Sets the flag and runs every registered callback once, outside the lock.
    void cancel() const;
    bool isCancelled() const;
    // Throws CancelledError when the flag is set.
    void throwIfCancelled() const;

    // Registers `callback` to run on cancel; runs it at once when already
    // cancelled. Returns an id for removeCallback (0 when it already ran).
    int onCancel(Callback callback) const;
    void removeCallback(int id) const;

private:
    struct State {
        QMutex mutex;
        bool cancelled = false;
        int nextId = 1;
        std::map<int, Callback> callbacks;
    };
    std::shared_ptr<State> m_state;
};

// Removes a callback from a token when it goes out of scope, so that a
// coroutine's locals are never touched after it returned.
class CancelRegistration {
public:
    CancelRegistration() = default;
    CancelRegistration(const CancelToken &token, CancelToken::Callback callback)
        : m_token(token), m_id(token.onCancel(std::move(callback))) {}
    CancelRegistration(const CancelRegistration &) = delete;
    CancelRegistration &operator=(const CancelRegistration &) = delete;
    ~CancelRegistration() { if (m_id) m_token.removeCallback(m_id); }

private:
    CancelToken m_token;
    int m_id = 0;
};

} // namespace pellox

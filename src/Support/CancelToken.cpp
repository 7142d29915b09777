/*
 * Keeps a cancelled flag and a map of callbacks behind one mutex. cancel and onCancel both test
 * the flag under it, so a callback is either stored for cancel to take or run by onCancel itself,
 * never both.
 */
#include "Support/CancelToken.h"
#include "Support/Error.h"

#include <QMutexLocker>
#include <vector>

namespace pellox {

CancelToken::CancelToken() : m_state(std::make_shared<State>()) {}

void CancelToken::cancel() const
{
    std::vector<Callback> toRun;
    {
        QMutexLocker lock(&m_state->mutex);
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        for (auto &[id, callback] : m_state->callbacks)
            toRun.push_back(std::move(callback));
        m_state->callbacks.clear();
    }
    // The mutex is not recursive: a callback that uses this token would deadlock if it were still
    // held.
    for (auto &callback : toRun)
        callback();
}

bool CancelToken::isCancelled() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->cancelled;
}

void CancelToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

int CancelToken::onCancel(Callback callback) const
{
    {
        QMutexLocker lock(&m_state->mutex);
        if (!m_state->cancelled) {
            const int id = m_state->nextId++;
            m_state->callbacks.emplace(id, std::move(callback));
            return id;
        }
    }
    callback();
    return 0;
}

void CancelToken::removeCallback(int id) const
{
    QMutexLocker lock(&m_state->mutex);
    // Once cancel has emptied the map the id is absent, and erase does nothing.
    m_state->callbacks.erase(id);
}

} // namespace pellox

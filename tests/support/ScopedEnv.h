#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace pellox::test {

// Sets an environment variable for one scope and puts back what was there:
// the old value, or no variable at all when it was unset (an unset variable
// and an empty one differ: XDG_DATA_HOME="" is not "use the default").
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_old = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    std::optional<QByteArray> m_old;
};

} // namespace pellox::test

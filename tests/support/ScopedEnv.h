#pragma once

#include "Support/Environment.h"

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace pellox::test {

// Sets an environment variable for one scope and puts back what was there:
// the old value, or no variable at all when it was unset (an unset variable
// and an empty one differ: XDG_DATA_HOME="" is not "use the default"). The
// code under test may be reading the environment on its own threads
// meanwhile: the writes go through Environment, which is safe with them.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
        , m_old(current(name))
    {
        Environment::set(name, value);
    }
    // Removes the variable for one scope.
    ScopedEnv(const char *name, std::nullopt_t)
        : m_name(name)
        , m_old(current(name))
    {
        Environment::unset(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            Environment::set(m_name.constData(), *m_old);
        else
            Environment::unset(m_name.constData());
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    static std::optional<QByteArray> current(const char *name)
    {
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qgetenv(name);
    }

    // A copy: callers pass the name of a temporary (`x.toUtf8().constData()`).
    QByteArray m_name;
    std::optional<QByteArray> m_old;
};

} // namespace pellox::test

#include "ModelKit/EnvironmentKeys.h"

#include <QHash>
#include <QMutex>

#include <cstdlib>

namespace pellox::EnvironmentKeys {

namespace {

struct Store {
    QMutex mutex;
    QHash<Backend, QString> keys;
};

Store &store()
{
    static Store instance;
    return instance;
}

} // namespace

void takeFromEnvironment()
{
    Store &taken = store();
    const QMutexLocker lock(&taken.mutex);
    for (const Backend backend : allBackends()) {
        const QByteArray name = envVar(backend).toUtf8();
        const QString value = qEnvironmentVariable(name.constData());
        if (!value.isEmpty())
            taken.keys.insert(backend, value);
        ::unsetenv(name.constData());
    }
}

std::optional<QString> key(Backend backend)
{
    Store &taken = store();
    const QMutexLocker lock(&taken.mutex);
    const auto found = taken.keys.constFind(backend);
    if (found == taken.keys.cend())
        return std::nullopt;
    return *found;
}

} // namespace pellox::EnvironmentKeys

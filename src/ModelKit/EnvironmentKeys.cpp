#include "ModelKit/EnvironmentKeys.h"

#include "Support/Environment.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMutex>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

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

// The block of "NAME=value" strings the kernel laid out for the program at
// start (what /proc/<pid>/environ reads), as fields 50 and 51 of
// /proc/self/stat give it. unsetenv only drops a pointer from `environ`; the
// bytes stay there, on the stack, until they are overwritten.
std::optional<std::pair<char *, char *>> initialEnvironmentBlock()
{
    QFile file(QStringLiteral("/proc/self/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.readAll();
    // "pid (name) state …": the name may hold anything, so count after its last ')'.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).trimmed().split(' ');
    constexpr qsizetype envStartField = 50 - 3; // fields after ')' begin with the third
    if (fields.size() <= envStartField + 1)
        return std::nullopt;
    bool startOk = false;
    bool endOk = false;
    const auto start = fields[envStartField].toULongLong(&startOk);
    const auto end = fields[envStartField + 1].toULongLong(&endOk);
    if (!startOk || !endOk || start == 0 || end <= start)
        return std::nullopt;
    return std::pair{reinterpret_cast<char *>(std::uintptr_t(start)), reinterpret_cast<char *>(std::uintptr_t(end))};
}

// Zeroes every "NAME=…" string of the initial block whose name is one of `names`.
void eraseFromInitialBlock(const QList<QByteArray> &names)
{
    const auto block = initialEnvironmentBlock();
    if (!block)
        return;
    for (char *entry = block->first; entry < block->second;) {
        const std::size_t length = ::strnlen(entry, std::size_t(block->second - entry));
        const QByteArrayView text(entry, qsizetype(length));
        for (const QByteArray &name : names) {
            if (text.startsWith(name) && text.size() > name.size() && text[name.size()] == '=') {
                std::memset(entry, 0, length);
                break;
            }
        }
        entry += length + 1;
    }
}

} // namespace

void takeFromEnvironment()
{
    Store &taken = store();
    const QMutexLocker lock(&taken.mutex);
    QList<QByteArray> names;
    for (const Backend backend : allBackends()) {
        const QByteArray name = envVar(backend).toUtf8();
        const QString value = qEnvironmentVariable(name.constData());
        if (!value.isEmpty())
            taken.keys.insert(backend, value);
        Environment::unset(name.constData());
        names.append(name);
    }
    eraseFromInitialBlock(names);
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

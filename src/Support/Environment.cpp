#include "Support/Environment.h"

#include <QMutex>

#include <cstring>
#include <optional>
#include <vector>

extern char **environ;

namespace pellox::Environment {

namespace {

// Every table and string published here, for as long as the process runs: a
// reader on another thread may still hold any of them. Reachable from a
// global, so that the leak checker does not count them.
struct Kept {
    QMutex mutex;
    std::vector<char **> tables;
    std::vector<char *> strings;
};

Kept &kept()
{
    static Kept *instance = new Kept;
    return *instance;
}

bool names(const char *entry, const QByteArray &name)
{
    return std::strncmp(entry, name.constData(), std::size_t(name.size())) == 0 && entry[name.size()] == '=';
}

void publish(const char *name, const std::optional<QByteArray> &value)
{
    Kept &store = kept();
    const QMutexLocker lock(&store.mutex);
    const QByteArray key(name);
    std::vector<char *> entries;
    bool found = false;
    for (char **entry = environ; entry && *entry; ++entry) {
        if (names(*entry, key))
            found = true;
        else
            entries.push_back(*entry);
    }
    if (!value && !found)
        return;
    if (value) {
        const QByteArray text = key + '=' + *value;
        char *copy = new char[std::size_t(text.size()) + 1];
        std::memcpy(copy, text.constData(), std::size_t(text.size()) + 1);
        store.strings.push_back(copy);
        entries.push_back(copy);
    }
    char **table = new char *[entries.size() + 1];
    std::copy(entries.begin(), entries.end(), table);
    table[entries.size()] = nullptr;
    store.tables.push_back(table);
    __atomic_store_n(&environ, table, __ATOMIC_RELEASE);
}

} // namespace

void set(const char *name, const QByteArray &value)
{
    publish(name, value);
}

void unset(const char *name)
{
    publish(name, std::nullopt);
}

} // namespace pellox::Environment

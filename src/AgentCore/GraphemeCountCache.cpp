#include "AgentCore/GraphemeCountCache.h"

#include "Support/Text.h"

#include <QHash>
#include <QMutex>

namespace pellox::GraphemeCountCache {

namespace {

// Shorter texts are counted on the spot; caching them would cost more than it saves.
constexpr qsizetype minCachedSize = 256;
// Bounds on what the cache keeps alive; when either is passed it starts afresh.
constexpr qsizetype maxEntries = 16384;
constexpr qsizetype maxHeldUnits = qsizetype(16) * 1024 * 1024;

struct Key {
    const void *data = nullptr;
    const QChar *begin = nullptr;
    qsizetype size = 0;
    friend bool operator==(const Key &, const Key &) = default;
};

size_t qHash(const Key &key, size_t seed = 0)
{
    return qHashMulti(seed, key.data, key.begin, key.size);
}

struct Entry {
    QString held; // keeps the buffer alive, so its address names this text only
    qsizetype count = 0;
};

struct Cache {
    QMutex mutex;
    QHash<Key, Entry> entries;
    qsizetype heldUnits = 0;
};

Cache &cache()
{
    static Cache instance;
    return instance;
}

// ASCII without carriage returns has one character per code unit.
bool isSimpleText(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80 || c == u'\r')
            return false;
    }
    return true;
}

} // namespace

qsizetype count(const QString &text)
{
    if (text.size() < minCachedSize)
        return isSimpleText(text) ? text.size() : Text::graphemeCount(text);
    // Texts over raw (unowned) data have no buffer to hold; count them each time.
    const void *data = const_cast<QString &>(text).data_ptr().d_ptr();
    if (data == nullptr)
        return isSimpleText(text) ? text.size() : Text::graphemeCount(text);

    const Key key{data, text.constData(), text.size()};
    Cache &c = cache();
    {
        QMutexLocker lock(&c.mutex);
        if (const auto found = c.entries.constFind(key); found != c.entries.constEnd())
            return found->count;
    }
    const qsizetype counted = isSimpleText(text) ? text.size() : Text::graphemeCount(text);
    QMutexLocker lock(&c.mutex);
    if (c.entries.size() >= maxEntries || c.heldUnits + text.size() > maxHeldUnits) {
        c.entries.clear();
        c.heldUnits = 0;
    }
    if (!c.entries.contains(key)) {
        c.entries.insert(key, Entry{text, counted});
        c.heldUnits += text.size();
    }
    return counted;
}

void clear()
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    c.entries.clear();
    c.heldUnits = 0;
}

} // namespace pellox::GraphemeCountCache

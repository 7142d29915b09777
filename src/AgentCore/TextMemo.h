#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <utility>

namespace pellox {

// Values derived from long texts, remembered per text buffer, for work that
// runs again and again over a history whose contents rarely change (the
// trimming before every model request). Thread-safe.
//
// A buffer is recognised by identity (Qt's shared text data, its start and
// length), not by content, so a lookup costs no more than a hash of three
// words. The memo holds a reference to every text it remembers: a buffer
// cannot be freed and reused for other text while it is remembered, and a
// change to a shared text copies it first, giving it a new identity.
template<typename Value>
class TextMemo {
public:
    // Shorter texts are computed on the spot: remembering them costs more than it saves.
    static constexpr qsizetype minSize = 256;

    // `compute(text)`, remembered. Bounded: when the held texts pass
    // `maxHeldUnits` code units or `maxEntries` entries, it starts afresh.
    template<typename Compute>
    Value value(const QString &text, Compute compute)
    {
        const void *data = const_cast<QString &>(text).data_ptr().d_ptr();
        // Texts over raw (unowned) data have no buffer to hold.
        if (text.size() < minSize || data == nullptr)
            return compute(text);
        const Key key{data, text.constData(), text.size()};
        {
            QMutexLocker lock(&m_mutex);
            if (const auto found = m_entries.constFind(key); found != m_entries.constEnd())
                return found->value;
        }
        Value computed = compute(text);
        QMutexLocker lock(&m_mutex);
        if (m_entries.size() >= maxEntries || m_heldUnits + text.size() > maxHeldUnits)
            clearLocked();
        if (!m_entries.contains(key)) {
            m_entries.insert(key, Entry{text, computed});
            m_heldUnits += text.size();
        }
        return computed;
    }

    void clear()
    {
        QMutexLocker lock(&m_mutex);
        clearLocked();
    }

private:
    static constexpr qsizetype maxEntries = 16384;
    static constexpr qsizetype maxHeldUnits = qsizetype(16) * 1024 * 1024;

    struct Key {
        const void *data = nullptr;
        const QChar *begin = nullptr;
        qsizetype size = 0;
        friend bool operator==(const Key &, const Key &) = default;
        friend size_t qHash(const Key &key, size_t seed = 0) { return qHashMulti(seed, key.data, key.begin, key.size); }
    };
    struct Entry {
        QString held; // keeps the buffer alive, so its address names this text only
        Value value{};
    };

    void clearLocked()
    {
        m_entries.clear();
        m_heldUnits = 0;
    }

    QMutex m_mutex;
    QHash<Key, Entry> m_entries;
    qsizetype m_heldUnits = 0;
};

} // namespace pellox

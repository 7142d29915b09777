#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <utility>

namespace pellox {

// Keeps secret values out of text going back to the model: every occurrence
// of a known secret becomes "‹name:redacted›". Longer secrets are replaced
// first, so one that contains another is never cut apart by it. Immutable
// once built, so it can be shared between threads.
class SecretRedactor {
public:
    struct Entry {
        QString value{};
        QString placeholder{};
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    // Shorter secrets (in user-perceived characters) would match ordinary text.
    static constexpr qsizetype minLength = 6;

    // Name to secret value; secrets of equal length are tried in name order.
    explicit SecretRedactor(const QMap<QString, QString> &secrets = {});
    // (name, secret) pairs, where one name may stand for several values;
    // secrets of equal length are tried in the order given.
    static SecretRedactor fromPairs(const QList<std::pair<QString, QString>> &secrets);

    QString redact(const QString &text) const;
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QList<Entry> &entries() const { return m_entries; }

private:
    QList<Entry> m_entries;
};

} // namespace pellox

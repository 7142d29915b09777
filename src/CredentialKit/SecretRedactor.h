#pragma once

#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringMatcher>
#include <memory>
#include <utility>

namespace pellox {

// Keeps secret values out of text going back to the model: every occurrence
// of a known secret becomes "‹name:redacted›". Longer secrets are replaced
// first, so one that contains another is never cut apart by it. Immutable
// once built, so it can be shared between threads.
//
// Besides the secret as it stands, the forms a program prints it in without
// meaning to reveal it are replaced too: percent-encoded once or twice
// (either case of hex, any mix of escaped and plain characters; letters and
// digits, which encoders leave alone, as they stand), JSON-escaped ("\/",
// "\uXXXX", "\n" and the other short escapes, so a key of several lines is
// found in one JSON string), HTML-escaped (numeric and named references),
// base64 in the standard and URL-safe alphabets at each of the three byte
// alignments, so a secret inside a larger base64 text is found as well, also
// where it is wrapped over lines (16 columns or wider, with CR LF or LF,
// also JSON-escaped), and UTF-16 in either byte order as a UTF-8 reader
// leaves it (characters between NULs, or their JSON escapes, for a secret of
// ASCII characters). What
// cannot be recognised (a secret reversed, spelled out, or encoded some other
// way) stays the model's choice to reveal; this hides what programs print.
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
    // Every value becomes the same `placeholder` (values that repeat count once).
    static SecretRedactor withPlaceholder(const QStringList &values, const QString &placeholder);

    QString redact(const QString &text) const;
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QList<Entry> &entries() const { return m_entries; }

    // The secret's base64 text that does not depend on the bytes around it,
    // for each alignment and alphabet (without repeats).
    static QStringList base64Forms(const QString &value);

private:
    // The other forms of one entry's value, in the entry's order.
    struct EscapedPattern;
    struct Forms {
        // Percent-, JSON- and HTML-escaped, or plain; compiled on first use,
        // since most redactors (one is made per proxied request) never need it.
        std::shared_ptr<EscapedPattern> escaped;
        QString literalRun; // in every escaped form: without it, none is there (may be empty)
        QList<QStringMatcher> base64;
        // The base64 forms across line breaks, and the UTF-16 forms: likewise
        // compiled late; none when the value has no such form.
        std::shared_ptr<EscapedPattern> wrappedBase64{};
        std::shared_ptr<EscapedPattern> utf16{};
    };
    void setEntries(QList<Entry> entries);

    QList<Entry> m_entries;
    QList<Forms> m_forms;
    qsizetype m_shortestBase64 = 0; // of any entry's base64 forms (none: past any text's length)
};

} // namespace pellox

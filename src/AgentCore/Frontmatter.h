#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace pellox {

// The header of a Markdown definition file (sub-agents, skills, templates):
// key and value lines between two "---" lines, in a small, forgiving subset
// of YAML. Reading never fails; what cannot be read is skipped.
struct Frontmatter {
    struct Scalar {
        QString text{};
        friend bool operator==(const Scalar &, const Scalar &) = default;
    };
    struct List {
        QStringList items{}; // never holds an empty item
        friend bool operator==(const List &, const List &) = default;
    };
    using Value = std::variant<Scalar, List>;

    // Keys trimmed and lower-cased; the last occurrence of a key wins.
    QMap<QString, Value> fields{};

    struct Split;
    // The header's fields and the body. Without a header (none, or no closing
    // fence) the fields are empty and the body is the whole text unchanged.
    static Split split(const QString &document);
    // The split of a definition file (sub-agent, skill) with its body trimmed
    // and capped at `maxBodyBytes` of UTF-8, `marker` appended when cut (a
    // character cut through becomes U+FFFD); none when the file has neither
    // header fields nor body.
    static std::optional<Split> definition(const QString &document, qsizetype maxBodyBytes, const QString &marker);

    // A list as stored; a scalar split at commas, pieces trimmed, empty ones dropped.
    std::optional<QStringList> list(const QString &key) const;
    // A scalar as stored; a list joined with ", ".
    std::optional<QString> text(const QString &key) const;

    friend bool operator==(const Frontmatter &, const Frontmatter &) = default;
};

struct Frontmatter::Split {
    Frontmatter frontmatter{};
    QString body{};
};

} // namespace pellox

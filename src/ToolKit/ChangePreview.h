#pragma once

#include <QString>
#include <optional>

namespace pellox {

// How a tool describes a change to one file before (and after) making it: the
// file's whole text on both sides, so the user can review it and the edit log
// can record its hunks.
struct ChangePreview {
    enum class Kind { create, modify };

    QString path;  // as the tool named it
    Kind kind = Kind::modify;
    QString before;
    QString after;

    ChangePreview() = default;
    ChangePreview(QString path, Kind kind, QString before, QString after);

    // True when the change changes nothing (the texts are canonically equal).
    bool isEmpty() const;

    // Field by field; texts compare as Unicode text (canonically equivalent
    // texts are equal).
    bool operator==(const ChangePreview &other) const;

    // Stored values "create" and "modify"; parsing is exact and case-sensitive.
    static QString toString(Kind kind);
    static std::optional<Kind> parseKind(const QString &text);
};

} // namespace pellox

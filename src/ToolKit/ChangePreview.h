#pragma once

#include "Support/RawValue.h"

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
};

constexpr CaseTexts<ChangePreview::Kind, 2> rawValues(ChangePreview::Kind)
{
    return {{
        {ChangePreview::Kind::create, u"create"},
        {ChangePreview::Kind::modify, u"modify"},
    }};
}

// Exact and case-sensitive.
inline std::optional<ChangePreview::Kind> changeKindFromRawValue(QStringView text)
{
    return RawValue::find<ChangePreview::Kind>(text);
}

} // namespace pellox

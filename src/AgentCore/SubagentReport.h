#pragma once

#include "Support/RawValue.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {

// What a sub-agent hands back: through its `report` tool, or as a JSON
// object in its last reply. Model output is read leniently (parse, salvage);
// the strict JSON form (toJson, fromJson) is this system's own.
struct SubagentReport {
    enum class Status { completed, partial, failed, needsApproval };

    Status status = Status::completed;
    QString summary{};
    QStringList findings{};
    QStringList followups{};

    QJsonObject toJson() const;
    // Requires all four keys and a known status; throws DecodeError.
    static SubagentReport fromJson(const QJsonObject &object);

    // A report from JSON text whose top level is an object; none otherwise.
    static std::optional<SubagentReport> parse(const QString &text);
    // The first JSON object in free text (a fenced block, an object amid
    // prose) that gives a summary or a finding; none otherwise.
    static std::optional<SubagentReport> salvage(const QString &text);
    // A status word; anything unknown, or none, is `completed`.
    static Status parseStatus(const std::optional<QString> &word);

    friend bool operator==(const SubagentReport &, const SubagentReport &) = default;
};

constexpr CaseTexts<SubagentReport::Status, 4> rawValues(SubagentReport::Status)
{
    return {{
        {SubagentReport::Status::completed, u"completed"},
        {SubagentReport::Status::partial, u"partial"},
        {SubagentReport::Status::failed, u"failed"},
        {SubagentReport::Status::needsApproval, u"needsApproval"},
    }};
}

// The raw value, which is also the status's label.
inline QString label(SubagentReport::Status status)
{
    return toString(status);
}

} // namespace pellox

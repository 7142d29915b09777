#pragma once

#include "Support/RawValue.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace pellox {

// The state of a branch's pull request; its raw text is how sessions store it.
enum class PRStatus { open, merged, closed };

constexpr CaseTexts<PRStatus, 3> rawValues(PRStatus)
{
    return {{{PRStatus::open, u"open"}, {PRStatus::merged, u"merged"}, {PRStatus::closed, u"closed"}}};
}

// Exact raw text; any other text gives none.
std::optional<PRStatus> prStatusFromRawValue(QStringView raw);

// Whether a session's branch holds work that still needs a pull request, and
// which pull request stands for it: a snapshot, replaced on every refresh.
struct PRState {
    QString branch{};
    QString base{};        // may be empty: no base known
    qint64 aheadCount = 0; // commits on branch that base lacks (without a base: that no remote branch has)
    bool isDirty = false;  // the work folder has branch checked out, with uncommitted changes
    bool hasUpstream = false;
    std::optional<QString> openPRURL{};
    std::optional<PRStatus> status{};
    std::optional<QDateTime> draftOpenedAt{}; // set by the session layer when it opened the compare page

    bool isMerged() const { return status == PRStatus::merged; }
    bool needsPR() const;

    bool operator==(const PRState &) const = default;
};

} // namespace pellox

#pragma once

#include <QDateTime>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <optional>

// The process-wide record of short lifecycle lines about sessions (opened,
// loaded, rendered, worktrees pruned): the last 2,000 are kept in memory for
// diagnostics, and mirrored to the "pellox.session" log while tracing is on.
namespace pellox::SessionTrace {

inline constexpr auto traceKey = "pellox.trace";
inline constexpr auto overrideVariable = "PELLOX_TRACE";
inline constexpr int capacity = 2000;

struct Entry {
    QDateTime at;
    QString line;
};

// Records "[XXXXXXXX] tag: text" (the prefix only with a session). Any thread.
void event(const QString &tag, const QString &text, const std::optional<QUuid> &session = std::nullopt);
// "812×600": both sides truncated toward zero.
QString size(const QSizeF &size);
// The override when PELLOX_TRACE is set, else the setting "pellox.trace"
// (absent: off). Any thread.
bool isEnabled();
// The recorded entries, oldest first. Any thread.
QList<Entry> snapshot();

// What PELLOX_TRACE, read once per process, decides: none while it is unset.
std::optional<bool> environmentOverride();
// What a value of PELLOX_TRACE decides: "1", "true" or "yes" in any case is
// on, any other value (an empty one too) off; none for an unset variable.
std::optional<bool> overrideFrom(const std::optional<QString> &value);

} // namespace pellox::SessionTrace

#pragma once

#include "AppModel/Session/TranscriptItem.h"
#include "AppModel/SessionPane/TranscriptRows.h"

#include <QList>
#include <QString>
#include <optional>

// The one-line texts of the drawer's activity card and its step rows.
namespace pellox::ActivityCardLabels {

// The card's header: what the turn is doing while `running`, else "✓ " and
// the closing summary; either with " — " and the last tool call's command.
QString header(const TranscriptItem &item, bool running);
// A step's one-line summary: the tool and its arguments and the result's
// first line, or the reasoning's first line.
QString stepSummary(const ActivityStep &step);
// The first non-empty piece of `text` split at line feeds, if any.
std::optional<QString> firstLine(const QString &text);

} // namespace pellox::ActivityCardLabels

namespace pellox {

// What `ToolArgumentRows` shows for a call's arguments text: one argument row
// per key of a JSON object, nothing for "" and "{}", the text as a code block
// otherwise.
struct ToolArgumentRows {
    QList<SessionPane::ArgRow> rows;
    std::optional<QString> codeBlock;

    static ToolArgumentRows from(const QString &json);
    bool isEmpty() const { return rows.isEmpty() && !codeBlock; }
};

} // namespace pellox

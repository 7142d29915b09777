#pragma once

#include "AppModel/Session/TranscriptItem.h"

namespace pellox::TurnRows {

// A system row of the turn: its source as title, an error when the user must act.
inline TranscriptItem systemRow(QString title, QString body, bool isError = false)
{
    TranscriptItem row;
    row.kind = TranscriptItem::Kind::system;
    row.title = std::move(title);
    row.body = std::move(body);
    row.isError = isError;
    return row;
}

} // namespace pellox::TurnRows

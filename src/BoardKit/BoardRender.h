#pragma once

#include <QString>

// The texts that show boards and cards to the agent.
namespace pellox::BoardRender {

// `text` when it has at most `limit` characters (grapheme clusters); else its
// first `limit` characters and "…(<cut> more chars)".
QString truncate(const QString &text, qsizetype limit);

} // namespace pellox::BoardRender

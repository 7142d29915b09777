#pragma once

#include "AppModel/Shell/ColorRole.h"

#include <QColor>
#include <QString>
#include <optional>

namespace pellox {

// The label colour, stable for a label's exact text: one of indigo, teal,
// orange, pink, green, purple, blue and red.
ColorRole tagColor(const QString &name);

// The colour of a board's or column's stored colour text ("#7C5CFF" or
// "7c5cff", spaces or tabs around allowed); none when the text is no such
// colour, which the views draw in the accent colour.
std::optional<QColor> colorFromBoardHex(const QString &hex);

} // namespace pellox

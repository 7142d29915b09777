#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "ModelKit/ModelInfo.h"

#include <QString>

// What one entry of the model menu shows: the model's name over a line of
// figures (context, inputs, price, what it is for).
namespace pellox::SessionPane {

struct ModelPickerLines {
    QString label;
    // Only with a context window of 1 or more; then a "·" follows it.
    bool showsContext = false;
    QString contextLabel;
    QString modalitySymbol;
    QString modalityLabel;
    QString priceMark;
    ColorRole priceColor = ColorRole::secondary;
    // The hint after the last "·" (which shows even when the hint is empty).
    QString capabilityHint;
    // The first line ends in a flexible gap only beside a hint.
    bool firstLineGap = false;
    bool operator==(const ModelPickerLines &) const = default;
};
ModelPickerLines modelPickerLines(const ModelInfo &info);

ColorRole priceTierColor(PriceTier tier);

} // namespace pellox::SessionPane

/*
 * Flattens a model's data into the texts, symbols and colour of one menu entry, so that a view
 * needs no rules of its own.
 */
#include "AppModel/SessionPane/ModelPickerLines.h"

#include "ModelKit/PriceTier.h"

using namespace Qt::StringLiterals;

namespace pellox::SessionPane {

ColorRole priceTierColor(PriceTier tier)
{
    switch (tier) {
    case PriceTier::free:
        return ColorRole::green;
    case PriceTier::cheap:
        return ColorRole::secondary;
    case PriceTier::moderate:
        return ColorRole::orange;
    case PriceTier::expensive:
        return ColorRole::red;
    case PriceTier::premium:
        return ColorRole::purple;
    }
    // The switch has no default, so a compiler can point out a tier without a case; such a value
    // ends here.
    return ColorRole::secondary;
}

ModelPickerLines modelPickerLines(const ModelInfo &info)
{
    // Designated initialisers must follow the order in which the struct declares its fields, so a
    // new field goes in the same place in both.
    return {
        .label = info.label,
        .showsContext = info.contextWindow >= 1,
        .contextLabel = info.contextWindow >= 1 ? info.contextLabel() : QString(),
        .modalitySymbol = info.supportsImage() ? u"eye"_s : u"text.alignleft"_s,
        .modalityLabel = info.modalityLabel(),
        .priceMark = symbols(info.priceTier),
        .priceColor = priceTierColor(info.priceTier),
        .capabilityHint = info.capabilityHint,
        .firstLineGap = !info.capabilityHint.isEmpty(),
    };
}

} // namespace pellox::SessionPane

#pragma once

namespace pellox::Kit {

// A combo box is named by its label, as every other control is, and its
// shown entry is its value: Qt names one on Linux by the entry shown. The
// label is the name set in code, else the label whose buddy it is; with
// neither, the entry. Once per application.
void installComboBoxNames();

} // namespace pellox::Kit

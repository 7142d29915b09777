#pragma once

namespace pellox {

// How assistive tools see a column's list of painted chips: a list whose
// items are the cards, named by their titles, each with its completion
// toggle as a button of its own, named by the toggle's help ("Mark
// Complete", "Mark Incomplete") and pressed to toggle. Installed once, by the
// first list made.
void installCardListAccessibility();

} // namespace pellox

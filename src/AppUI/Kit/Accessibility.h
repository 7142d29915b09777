#pragma once

namespace pellox::Kit {

// What every control of the application gives the keyboard and assistive
// tools without code of its own, once per application:
// - a name where a control has none: an icon-only button is named by the
//   first line of its help text, a field by its placeholder, following later
//   help-text changes (a name set in code wins);
// - the keyboard focus ring on every button the style or a style sheet
//   paints (painted controls draw it themselves, Painters.h).
void installAccessibility();

} // namespace pellox::Kit

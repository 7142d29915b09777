#pragma once

namespace pellox::Kit {

// What every control of the application gives the keyboard and assistive
// tools without code of its own, once per application: the keyboard focus
// ring on every button the style or a style sheet paints (painted controls
// draw it themselves, Painters.h).
void installAccessibility();

} // namespace pellox::Kit

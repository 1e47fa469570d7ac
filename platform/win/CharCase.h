// Case mapping of single UTF-16 units, as the system's lower- and upper-casing of one character.
#pragma once

namespace win {
// The lower-case form of one unit (unchanged when it has none or is a surrogate).
char16_t gCharLowerUnit(char16_t unit) noexcept;
// The upper-case form of one unit.
char16_t gCharUpperUnit(char16_t unit) noexcept;
} // namespace win

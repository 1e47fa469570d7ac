// A number as the columns file writes it: nine significant digits in scientific form, the text of
// std::to_chars(..., std::chars_format::scientific, 8) ("-1.23456789e-05"), in a fraction of its
// time. The columns of a long run are mostly this.
#pragma once

#include <cstddef>

namespace standin::host {

// Room enough for any number's text.
constexpr std::size_t kScientificTextSize = 32;

// Writes the text at `out` (kScientificTextSize bytes) and returns its end.
char* gScientificText(double value, char* out);

} // namespace standin::host

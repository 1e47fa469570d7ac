// The C runtime's digit functions, on correctly rounded conversions: the digits are exact for any
// count, unlike the C library's ecvt, which stops at 17 significant digits; and its heap
// compaction.
#pragma once

#include <cstddef>

// `count` significant digits of `value` (zero-padded, no point) into `buffer`; `decimalPoint` gets
// the position of the decimal point relative to the first digit, `sign` non-zero for a negative
// value. Returns 0, or EINVAL for a missing buffer, ERANGE when the buffer is too small.
int _ecvt_s(char* buffer, std::size_t size, double value, int count, int* decimalPoint, int* sign);

// `digits` significant digits of `value` as text: fixed notation with a trailing point for
// integers ("123."), or "d.ddde+XXX" when the exponent is below -5 or not below `digits`.
int _gcvt_s(char* buffer, std::size_t size, double value, int digits);

// Gives the heap's free memory back to the system, in every thread's heap: memory freed on one
// thread that another thread's heap holds is otherwise given back only from that heap's top.
// Returns 0.
int _heapmin();

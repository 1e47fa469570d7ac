/*
 * Implements the declarations in CRuntime.h on glibc. _ecvt_s and _gcvt_s both take their digits
 * from Digits, which formats with printf's exponent notation. _ecvt_s then copies those bare
 * digits, while _gcvt_s trims trailing zeros and lays the digits out in fixed or exponent form.
 * _heapmin passes the request to malloc_trim.
 */
#include "CRuntime.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>

namespace {

// Exact significant digits through "%.*e", which glibc rounds correctly for every count.
std::string Digits(double value, int count, int& decimalPoint) {
    // Callers cap count at 340, so the "%.*e" text always fits: at most 340 digits, a point and a
    // short exponent. fabs keeps the sign out.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*e", count - 1, std::fabs(value));
    std::string digits;
    const char* p = buf;
    // Copying only digits drops the point, so "1.25e+02" gives "125".
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits += *p;
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    // Tracing 125: the exponent is 2 and the point is 3, so it falls after the third digit. Zero
    // prints "e+00", which would give 1, so it is forced to 0.
    decimalPoint = value == 0.0 ? 0 : exponent + 1;
    return digits;
}

} // namespace

int _ecvt_s(char* buffer, std::size_t size, double value, int count, int* decimalPoint, int* sign) {
    if (!buffer || size == 0 || !decimalPoint || !sign) return EINVAL;
    *sign = std::signbit(value) ? 1 : 0;
    if (!std::isfinite(value)) {
        const char* text = std::isnan(value) ? "nan" : "inf";
        // "nan" and "inf" need four bytes with the terminator.
        if (size < 4) return ERANGE;
        std::strcpy(buffer, text);
        *decimalPoint = 1;
        return 0;
    }
    if (count < 1) count = 1;
    if (count > 340) count = 340;
    // With count-1 fraction digits, "%.*e" yields exactly count digits, so count+1 bytes hold them
    // and the terminator.
    if (static_cast<std::size_t>(count) + 1 > size) {
        buffer[0] = 0;
        return ERANGE;
    }
    int point = 0;
    const std::string digits = Digits(value, count, point);
    std::memcpy(buffer, digits.data(), digits.size());
    buffer[digits.size()] = 0;
    *decimalPoint = point;
    return 0;
}

int _gcvt_s(char* buffer, std::size_t size, double value, int digits) {
    if (!buffer || size == 0) return EINVAL;
    if (digits < 1) digits = 1;
    if (digits > 340) digits = 340;
    std::string out;
    if (!std::isfinite(value)) {
        out = std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    } else {
        int point = 0;
        std::string d = Digits(value, digits, point);
        while (d.size() > 1 && d.back() == '0') d.pop_back();
        if (std::signbit(value)) out += '-';
        const int exponent = value == 0.0 ? 0 : point - 1;
        // Tracing 1234.5 at three digits: the exponent 3 is not below 3, so the result is
        // "1.23e+003". For 0.00001234, the exponent -5 stays in fixed form, giving "0.00001234".
        if (exponent < -5 || exponent >= digits) {
            out += d[0];
            out += '.';
            out.append(d, 1, std::string::npos);
            char tail[16];
            std::snprintf(tail, sizeof tail, "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
            out += tail;
        } else if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += d;
        } else {
            const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
            // Tracing 120 at four digits: the trimmed "12" is padded to the three whole digits,
            // giving "120.".
            if (d.size() <= whole) {
                out += d;
                out.append(whole - d.size(), '0');
                out += '.';
            } else {
                out.append(d, 0, whole);
                out += '.';
                out.append(d, whole, std::string::npos);
            }
        }
    }
    // On ERANGE the buffer is left holding an empty string.
    if (out.size() + 1 > size) {
        buffer[0] = 0;
        return ERANGE;
    }
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return 0;
}

int _heapmin() {
    malloc_trim(0);
    return 0;
}

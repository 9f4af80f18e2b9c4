#pragma once

#include <charconv>

// Floating-point numbers to and from decimal text, with a "." whatever the
// process locale, and the same code under libstdc++ and libc++: libc++ has no
// floating-point from_chars before LLVM 20 (Apple's before macOS 26), and
// Apple's has floating-point to_chars only from macOS 13.3. The C library does
// the rounding, under a "C" locale of its own.
class DecimalText {
public:
    // As std::from_chars(first, last, value, std::chars_format::general):
    // an optional "-", then digits with an optional fraction and exponent, or
    // "inf", "infinity", "nan", "nan(...)" in any case. No blanks, no "+", no
    // hexadecimal ("0x1F" reads as 0, stopping at the "x"). A number whose
    // value does not fit (to infinity or, from a non-zero text, to zero)
    // gives result_out_of_range and leaves value as it was; no number,
    // invalid_argument with ptr == first.
    static std::from_chars_result parse(const char* first, const char* last, double& value);
    static std::from_chars_result parse(const char* first, const char* last, float& value);

    // As std::to_chars(first, last, value, std::chars_format::fixed, decimals)
    // for decimals from 0 to 64: the exact value rounded to that many digits
    // after the point, "inf", "-inf", "nan" or "-nan". Writes no terminator;
    // value_too_large with ptr == last when the text does not fit.
    static std::to_chars_result formatFixed(char* first, char* last, double value, int decimals);
};

#include "DecimalText.h"

#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether [p, last) starts with word (lower case), in any case.
bool startsWithWord(const char* p, const char* last, const char* word)
{
    const size_t n = std::strlen(word);
    if (static_cast<size_t>(last - p) < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (lower(p[i]) != word[i])
            return false;
    }
    return true;
}

// Made once and never freed: the C library reads through it on any thread.
locale_t cLocale()
{
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Switches the calling thread to the "C" locale for the scope's life; the
// process locale (set from the environment at start-up) may have a decimal
// comma. No other thread is affected.
class CLocaleScope {
public:
    CLocaleScope()
        : previous(cLocale() ? ::uselocale(cLocale()) : static_cast<locale_t>(nullptr))
    {
    }
    ~CLocaleScope()
    {
        if (previous)
            ::uselocale(previous);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;
    [[nodiscard]] bool active() const { return previous != static_cast<locale_t>(nullptr); }

private:
    locale_t previous;
};

// "inf", "infinity", "nan" and "nan(" letters, digits and "_" ")" after the
// sign at p; nullptr when none is there.
template <typename T>
const char* parseNonFinite(const char* p, const char* last, bool negative, T& value)
{
    const T sign = negative ? T(-1) : T(1);
    if (startsWithWord(p, last, "inf")) {
        p += 3;
        if (startsWithWord(p, last, "inity"))
            p += 5;
        value = sign * std::numeric_limits<T>::infinity();
        return p;
    }
    if (startsWithWord(p, last, "nan")) {
        p += 3;
        if (p != last && *p == '(') {
            const char* q = p + 1;
            while (q != last && (isDigit(*q) || (lower(*q) >= 'a' && lower(*q) <= 'z') || *q == '_'))
                ++q;
            if (q != last && *q == ')')
                p = q + 1;
        }
        value = std::copysign(std::numeric_limits<T>::quiet_NaN(), sign);
        return p;
    }
    return nullptr;
}

template <typename T>
std::from_chars_result parseNumber(const char* first, const char* last, T& value)
{
    const char* p = first;
    const bool negative = p != last && *p == '-';
    if (negative)
        ++p;
    if (p != last && !isDigit(*p) && *p != '.') {
        const char* end = parseNonFinite(p, last, negative, value);
        return end ? std::from_chars_result{end, std::errc()} : std::from_chars_result{first, std::errc::invalid_argument};
    }

    // The decimal text is found here, so the C library is only ever handed
    // one: it would also read hexadecimal, blanks and a "+".
    size_t digits = 0;
    bool nonZero = false;
    const auto takeDigits = [&] {
        for (; p != last && isDigit(*p); ++p, ++digits)
            nonZero = nonZero || *p != '0';
    };
    takeDigits();
    if (p != last && *p == '.') {
        ++p;
        takeDigits();
    }
    if (digits == 0)
        return {first, std::errc::invalid_argument};
    if (p != last && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q != last && (*q == '+' || *q == '-'))
            ++q;
        if (q != last && isDigit(*q)) {
            while (q != last && isDigit(*q))
                ++q;
            p = q;
        }
    }

    // strtod needs a terminated text; numbers as written fit the stack.
    char small[128];
    std::string large;
    const size_t length = static_cast<size_t>(p - first);
    const char* text = small;
    if (length < sizeof small) {
        std::memcpy(small, first, length);
        small[length] = '\0';
    } else {
        large.assign(first, length);
        text = large.c_str();
    }

    const CLocaleScope scope;
    if (!scope.active())
        return {first, std::errc::invalid_argument};
    const int savedErrno = errno;
    T parsed;
    if constexpr (std::is_same_v<T, float>)
        parsed = std::strtof(text, nullptr);
    else
        parsed = std::strtod(text, nullptr);
    errno = savedErrno;
    // Subnormal results count; a value that rounds away to infinity or to
    // zero does not. (errno is no guide: the C library sets ERANGE for
    // subnormals too.)
    if (std::isinf(parsed) || (parsed == 0 && nonZero))
        return {p, std::errc::result_out_of_range};
    value = parsed;
    return {p, std::errc()};
}

} // namespace

std::from_chars_result DecimalText::parse(const char* first, const char* last, double& value)
{
    return parseNumber(first, last, value);
}

std::from_chars_result DecimalText::parse(const char* first, const char* last, float& value)
{
    return parseNumber(first, last, value);
}

std::to_chars_result DecimalText::formatFixed(char* first, char* last, double value, int decimals)
{
    const size_t room = static_cast<size_t>(last - first);
    const auto place = [&](const char* text, size_t n) -> std::to_chars_result {
        if (n > room)
            return {last, std::errc::value_too_large};
        std::memcpy(first, text, n);
        return {first + n, std::errc()};
    };
    // Spelled here, as the C libraries differ on the sign of a NaN.
    if (std::isnan(value))
        return std::signbit(value) ? place("-nan", 4) : place("nan", 3);
    if (std::isinf(value))
        return value < 0 ? place("-inf", 4) : place("inf", 3);
    if (decimals < 0 || decimals > 64)
        return {last, std::errc::invalid_argument};

    // The largest double has 309 digits before the point.
    char text[400];
    int n = -1;
    {
        const CLocaleScope scope;
        if (scope.active())
            n = std::snprintf(text, sizeof text, "%.*f", decimals, value);
    }
    if (n < 0 || static_cast<size_t>(n) >= sizeof text)
        return {last, std::errc::value_too_large};
    return place(text, static_cast<size_t>(n));
}

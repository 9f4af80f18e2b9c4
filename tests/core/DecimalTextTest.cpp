/*
 * Checks that DecimalText converts between text and floating-point numbers exactly, whatever the
 * process locale. The wrappers parse and formatted run it on whole strings and reduce pointer,
 * error code and value to results that tables of cases can compare. One test switches the whole
 * process to a decimal-comma locale and back. Where the standard library is libstdc++, a last test
 * feeds random input to both DecimalText and std::from_chars or std::to_chars and expects the same
 * outcome.
 */
#include "DecimalText.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// Seeds the output before a parse, so a refused text that still writes a value is noticed. It is
// exact in float as well as double and is not the expected result of any accepted case.
constexpr double kUntouched = -7.25;

// What one call left behind. The value is widened to double, which is exact for a float, so both
// types share one table layout.
struct Parsed {
    std::errc ec;
    long used;   // characters taken
    double value;
};

template <typename T>
Parsed parse(const std::string& text)
{
    T value = static_cast<T>(kUntouched);
    const auto r = DecimalText::parse(text.data(), text.data() + text.size(), value);
    return {r.ec, static_cast<long>(r.ptr - text.data()), static_cast<double>(value)};
}

// Gives "<error>", which matches no expected text, when the conversion fails. The default room
// holds the largest double: 309 digits, a sign, a point and a few decimals.
std::string formatted(double value, int decimals, size_t room = 400)
{
    // The filler would show up in the result if the returned pointer lay beyond the characters
    // really written.
    std::string out(room, '#');
    const auto r = DecimalText::formatFixed(out.data(), out.data() + out.size(), value, decimals);
    if (r.ec != std::errc())
        return "<error>";
    out.resize(static_cast<size_t>(r.ptr - out.data()));
    return out;
}

const double kInf = std::numeric_limits<double>::infinity();
const std::errc kOk = std::errc();
const std::errc kNone = std::errc::invalid_argument;
// Unlike kNone, which goes with 0 characters used, this one still reports the full length of the
// number, while the value stays untouched.
const std::errc kRange = std::errc::result_out_of_range;

TEST(DecimalText, ParseTakesTheLeadingDecimalNumberAndRefusesTheRest)
{
    struct Case {
        const char* text;
        Parsed asDouble;
        Parsed asFloat;
    };
    // Float expectations are spelled double(23.976f) where the nearest float and the nearest
    // double differ; 0.5 is the same in both. 1e39 is finite as a double but beyond the largest
    // float, about 3.4e38.
    const Case cases[] = {
        {"25", {kOk, 2, 25.0}, {kOk, 2, 25.0f}},
        {"23.976", {kOk, 6, 23.976}, {kOk, 6, double(23.976f)}},
        {"-0.5x", {kOk, 4, -0.5}, {kOk, 4, -0.5}},
        {".5", {kOk, 2, 0.5}, {kOk, 2, 0.5}},
        {"1.", {kOk, 2, 1.0}, {kOk, 2, 1.0}},
        {"1.e2", {kOk, 4, 100.0}, {kOk, 4, 100.0}},
        {"2.5E+1 fps", {kOk, 6, 25.0}, {kOk, 6, 25.0}},
        // An exponent without digits is not part of the number.
        {"1e", {kOk, 1, 1.0}, {kOk, 1, 1.0}},
        {"1e+", {kOk, 1, 1.0}, {kOk, 1, 1.0}},
        // Hexadecimal is not read: the "0" and no more.
        {"0x1F", {kOk, 1, 0.0}, {kOk, 1, 0.0}},
        {"0x1p3", {kOk, 1, 0.0}, {kOk, 1, 0.0}},
        // The callers skip blanks and a "+" themselves.
        {" 1", {kNone, 0, kUntouched}, {kNone, 0, kUntouched}},
        {"+1", {kNone, 0, kUntouched}, {kNone, 0, kUntouched}},
        {"", {kNone, 0, kUntouched}, {kNone, 0, kUntouched}},
        {".", {kNone, 0, kUntouched}, {kNone, 0, kUntouched}},
        {"-", {kNone, 0, kUntouched}, {kNone, 0, kUntouched}},
        {"--1", {kNone, 0, kUntouched}, {kNone, 0, kUntouched}},
        {"e5", {kNone, 0, kUntouched}, {kNone, 0, kUntouched}},
        {"1,5", {kOk, 1, 1.0}, {kOk, 1, 1.0}},
        // Out of range: to infinity, or from a non-zero text to zero.
        {"1e400", {kRange, 5, kUntouched}, {kRange, 5, kUntouched}},
        {"1e39", {kOk, 4, 1e39}, {kRange, 4, kUntouched}},
        {"1e-400", {kRange, 6, kUntouched}, {kRange, 6, kUntouched}},
        {"1e-50", {kOk, 5, 1e-50}, {kRange, 5, kUntouched}},
        {"0e-99999999999999999999", {kOk, 23, 0.0}, {kOk, 23, 0.0}},
        // Subnormal results count.
        {"4.9e-324", {kOk, 8, 4.9e-324}, {kRange, 8, kUntouched}},
        {"1e-40", {kOk, 5, 1e-40}, {kOk, 5, double(1e-40f)}},
        {"1e0000000000000000000000002", {kOk, 27, 100.0}, {kOk, 27, 100.0}},
        // Spelled non-finite values.
        {"inf", {kOk, 3, kInf}, {kOk, 3, kInf}},
        {"-Infinity!", {kOk, 9, -kInf}, {kOk, 9, -kInf}},
        {"infinit", {kOk, 3, kInf}, {kOk, 3, kInf}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        const Parsed d = parse<double>(c.text);
        EXPECT_EQ(d.ec, c.asDouble.ec);
        EXPECT_EQ(d.used, c.asDouble.used);
        // Exact comparison without tolerance: the nearest representable value is required. A NaN
        // equals nothing, itself included, so those texts have a test of their own.
        EXPECT_EQ(d.value, c.asDouble.value);
        const Parsed f = parse<float>(c.text);
        EXPECT_EQ(f.ec, c.asFloat.ec);
        EXPECT_EQ(f.used, c.asFloat.used);
        EXPECT_EQ(f.value, c.asFloat.value);
    }
}

TEST(DecimalText, ParseReadsNotANumberWithItsOptionalSequence)
{
    // The parenthesised part counts only when it is closed and holds just letters, digits and
    // underscores: "NaN(12_ab)x" takes 10 characters, while "nan(1 2)" falls back to 3.
    const struct {
        const char* text;
        long used;
        bool negative;
    } cases[] = {
        {"nan", 3, false}, {"NaN(12_ab)x", 10, false}, {"-nan", 4, true}, {"nan(", 3, false}, {"nan(1 2)", 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed d = parse<double>(c.text);
        EXPECT_EQ(d.ec, kOk);
        EXPECT_EQ(d.used, c.used);
        EXPECT_TRUE(std::isnan(d.value));
        EXPECT_EQ(std::signbit(d.value), c.negative);
    }
}

TEST(DecimalText, ParseRoundsLongNumbersCorrectly)
{
    // Beyond the stack buffer the text is copied to the heap; the rounding is
    // the C library's either way.
    const std::string manyZeros = "0." + std::string(400, '0') + "1e401";
    // The 1 stands at the 401st decimal place, so 1e-401 times 1e401 gives 1. Either factor alone
    // is outside the range of a double, so digits and exponent have to be weighed together.
    EXPECT_EQ(parse<double>(manyZeros).value, 1.0);
    EXPECT_EQ(parse<double>(manyZeros).used, static_cast<long>(manyZeros.size()));
    // Half-way between 1 and the next double, decided by the last digit.
    const std::string above = "1.00000000000000011102230246251565404236316680908203125" + std::string(100, '0') + "1";
    EXPECT_EQ(parse<double>(above).value, std::nextafter(1.0, 2.0));
    // This is 1 + 2^-53, a tie that goes to the even neighbour, 1.0. The text above differs only
    // by a 1 after 100 more zeros, so cutting off long input would lose the round-up.
    const std::string exactlyHalf = "1.00000000000000011102230246251565404236316680908203125";
    EXPECT_EQ(parse<double>(exactlyHalf).value, 1.0);
}

TEST(DecimalText, FormatFixedRoundsTheExactValue)
{
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {25.0, 3, "25.000"},
        {23.976, 3, "23.976"},
        {29.97002997, 2, "29.97"},
        {0.125, 2, "0.12"},     // exactly half: to even
        {0.375, 2, "0.38"},
        {2.5, 0, "2"},
        {0.0005, 3, "0.001"},   // the double is a little above half
        {0.0045, 3, "0.004"},   // and this one a little below
        {-0.0, 3, "-0.000"},
        {-1.25, 6, "-1.250000"},
        {1e21, 1, "1000000000000000000000.0"},
        {double(3.4028235e38f), 6, "340282346638528859811704183484516925440.000000"},
        {5e-324, 3, "0.000"},
        {kInf, 3, "inf"},
        {-kInf, 2, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), 3, "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), 3, "-nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatted(c.value, c.decimals), c.text);
    }
    // 309 integer digits, then the point and three decimals.
    EXPECT_EQ(formatted(std::numeric_limits<double>::max(), 3).size(), 309u + 4u);
}

TEST(DecimalText, FormatFixedReportsATextThatDoesNotFit)
{
    // Exactly the length of "25.125": no terminator is written, so six characters are enough.
    char room[6];
    const auto fits = DecimalText::formatFixed(room, room + 6, 25.125, 3);
    EXPECT_EQ(fits.ec, kOk);
    EXPECT_EQ(std::string(room, fits.ptr), "25.125");
    const auto tooLong = DecimalText::formatFixed(room, room + 5, 25.125, 3);
    EXPECT_EQ(tooLong.ec, std::errc::value_too_large);
    EXPECT_EQ(tooLong.ptr, room + 5);
    EXPECT_EQ(DecimalText::formatFixed(room, room + 2, kInf, 0).ec, std::errc::value_too_large);
}

// Makes a German locale (decimal comma) in a folder of the test's own and
// switches the process to it; false where the system cannot build one.
bool useDecimalCommaLocale(const TempDir& dir)
{
    // The folder carries the locale's name because the C library looks for that name under
    // LOCPATH, which therefore has to be set before setlocale.
    const std::string made = dir.file("de_DE.UTF-8");
    const std::string command = "localedef -i de_DE -f UTF-8 '" + made + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return false;
    ::setenv("LOCPATH", dir.path().c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST(DecimalText, TheProcessLocaleChangesNothing)
{
    TempDir dir;
    if (!useDecimalCommaLocale(dir))
        GTEST_SKIP() << "no decimal-comma locale can be made here (localedef and the de_DE source are needed)";
    // The C library itself now reads and writes a comma.
    ASSERT_EQ(std::strtod("2.5", nullptr), 2.0);

    EXPECT_EQ(parse<double>("2.5").value, 2.5);
    EXPECT_EQ(parse<float>("29.97").value, double(29.97f));
    // The comma ends the number even now that strtod would accept it.
    EXPECT_EQ(parse<double>("2,5").used, 1);
    EXPECT_EQ(formatted(23.976, 3), "23.976");
    EXPECT_EQ(formatted(1.5f, 6), "1.500000");

    // The locale belongs to the whole process, so tests that run later would inherit the comma.
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
}

#if defined(__GLIBCXX__)
// On libstdc++ the standard conversions exist for floating-point types, and
// these must agree with them everywhere.
template <typename T>
void expectSameAsFromChars(const std::string& text)
{
    T ours = static_cast<T>(kUntouched);
    T theirs = static_cast<T>(kUntouched);
    const auto a = DecimalText::parse(text.data(), text.data() + text.size(), ours);
    const auto b = std::from_chars(text.data(), text.data() + text.size(), theirs);
    // Comparing bytes tells -0.0 from 0.0, which == would not. NaNs may differ in payload, so for
    // them only the sign has to agree.
    const bool sameValue = std::memcmp(&ours, &theirs, sizeof ours) == 0
        || (std::isnan(ours) && std::isnan(theirs) && std::signbit(ours) == std::signbit(theirs));
    if (a.ec != b.ec || a.ptr != b.ptr || !sameValue)
        ADD_FAILURE() << "\"" << text << "\" as " << sizeof(T) * 8 << "-bit: " << ours << " vs " << theirs;
}

TEST(DecimalText, AgreesWithTheStandardConversionsOfLibstdcxx)
{
    // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937_64 random(20261229);
    // Digits are repeated to make them frequent; the other characters produce broken exponents,
    // stray signs and pieces of inf and nan(...). Texts run from 0 to 11 characters.
    const char alphabet[] = "0123456789012345678901234..eE+--- xXinfINFtyaNn()_";
    for (int i = 0; i < 100000; ++i) {
        std::string text;
        for (size_t n = random() % 12; n > 0; --n)
            text += alphabet[random() % (sizeof alphabet - 1)];
        expectSameAsFromChars<double>(text);
        expectSameAsFromChars<float>(text);

        // Mostly well-formed numbers, with more digits than a double can hold and exponents far
        // out of range. With three digits, point 0 gives ".407", point 1 "4.07", and point 3 is
        // never reached, giving "407".
        std::string number = random() % 3 == 0 ? "-" : "";
        const size_t digits = 1 + random() % 24;
        const size_t point = random() % (digits + 1);
        for (size_t d = 0; d < digits; ++d)
            number += (d == point ? "." : "") + std::string(1, static_cast<char>('0' + random() % 10));
        if (random() % 2)
            number += (random() % 2 ? "e-" : "e") + std::to_string(random() % 700);
        expectSameAsFromChars<double>(number);
        expectSameAsFromChars<float>(number);

        double value = 0;
        // Random bits reach huge, subnormal and non-finite values.
        const uint64_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
        // Half the time a whole number over a power of two is used instead, since random bits
        // hardly ever give a rounding tie: 5 / 8 = 0.625 at two decimals must become "0.62".
        if (random() % 2)
            value = std::ldexp(static_cast<double>(random() % 1000000), -static_cast<int>(random() % 30));
        const int decimals = static_cast<int>(random() % 8);
        char theirs[400];
        const auto r = std::to_chars(theirs, theirs + sizeof theirs, value, std::chars_format::fixed, decimals);
        ASSERT_EQ(r.ec, kOk);
        EXPECT_EQ(formatted(value, decimals), std::string(theirs, r.ptr)) << value << " at " << decimals;
    }
}
#endif

} // namespace

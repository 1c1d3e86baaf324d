// Whole numbers of any size are Boost.Multiprecision's cpp_int (Debian:
// libboost-dev, header-only); only the results' files that round exact
// values see them, through wide_numbers.h.
#include "results/exact.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

#include "results/wide_numbers.h"

// A double keeps 53 bits of significand; below 2^-1022 fewer, its last bit
// never weighing less than 2^-1074.
constexpr int SIGNIFICAND_BITS = 53;
constexpr int LEAST_BIT_EXPONENT = -1074;

static int bit_length(const cpp_int& value) { return value == 0 ? 0 : static_cast<int>(msb(value)) + 1; }


static cpp_int power_of_ten(int64_t exponent) { return pow(cpp_int(10), static_cast<unsigned>(exponent)); }

// ------------------------------------------------------------ rounding

// The value x * 2^-scale cut to a double's bits: `kept` the significand,
// `dropped` the low bits of floor(x) below it.
struct truncated {
    cpp_int kept;
    int dropped;
};

// `whole` is floor(x), of at least 54 bits, so that at least one bit is
// dropped and the midpoint between two doubles is a whole number.
static truncated truncate_to_double(const cpp_int& whole, int scale) {
    int dropped = std::max(bit_length(whole) - SIGNIFICAND_BITS, scale + LEAST_BIT_EXPONENT);
    return truncated{whole >> dropped, dropped};
}

// The nearest double, given the side of the midpoint (2 kept + 1) *
// 2^(dropped - 1) that x lies on: below it down, above it up, on it to the
// even significand.
static double rounded(truncated cut, int side, int scale, bool negative) {
    if (side > 0 || (side == 0 && bit_test(cut.kept, 0))) cut.kept += 1;
    double magnitude = std::ldexp(static_cast<double>(cut.kept.convert_to<uint64_t>()), cut.dropped - scale);
    return negative ? -magnitude : magnitude;
}

// numerator / denominator as the fraction top / bottom, scaled by 2^scale
// (shifting whichever side keeps it whole).
static void scale_fraction(const cpp_int& numerator, const cpp_int& denominator, int scale, cpp_int* top,
                           cpp_int* bottom) {
    *top = scale >= 0 ? cpp_int(numerator << scale) : numerator;
    *bottom = scale >= 0 ? denominator : cpp_int(denominator << -scale);
}

// Below 2^53 a whole number is a double exactly, and the quotient of two
// such doubles is the double nearest to the exact one on every processor
// that divides as IEEE 754 does: the common case, with no wide division.
static bool is_exact_double(const cpp_int& value) { return bit_length(value) <= SIGNIFICAND_BITS; }

// numerator / denominator (denominator > 0) when both are exact doubles.
static bool quotient_of_doubles(__int128 numerator, __int128 denominator, double* quotient) {
    constexpr __int128 EXACT_LIMIT = __int128{1} << SIGNIFICAND_BITS;
    if (numerator <= -EXACT_LIMIT || numerator >= EXACT_LIMIT || denominator >= EXACT_LIMIT) return false;
    *quotient = static_cast<double>(static_cast<int64_t>(numerator)) / static_cast<double>(static_cast<int64_t>(denominator));
    return true;
}

double nearest_quotient(const cpp_int& numerator, const cpp_int& denominator, bool negative) {
    if (numerator == 0) return 0.0;
    double quotient = 0.0;
    if (is_exact_double(numerator) && is_exact_double(denominator) &&
        quotient_of_doubles(numerator.convert_to<int64_t>(), denominator.convert_to<int64_t>(), &quotient))
        return negative ? -quotient : quotient;
    // x = numerator * 2^scale / denominator is at least 2^53.
    int scale = SIGNIFICAND_BITS + 1 + bit_length(denominator) - bit_length(numerator);
    cpp_int top, bottom;
    scale_fraction(numerator, denominator, scale, &top, &bottom);
    truncated cut = truncate_to_double(top / bottom, scale);
    // x against the midpoint: 2 top against bottom (2 kept + 1) 2^dropped.
    cpp_int midpoint = cpp_int(bottom * (2 * cut.kept + 1)) << cut.dropped;
    return rounded(cut, cpp_int(top << 1).compare(midpoint), scale, negative);
}

// floor(sqrt(square)) for a square of at most 2^110: from the double
// nearest to the root, which is off by a few units at most, corrected in
// whole numbers (the root's square stays below 2^112). Far quicker than
// the wide square root, and as exact.
static uint64_t whole_root(unsigned __int128 square) {
    auto root = static_cast<uint64_t>(std::sqrt(static_cast<double>(square)));
    while (static_cast<unsigned __int128>(root) * root > square) root--;
    while (static_cast<unsigned __int128>(root + 1) * (root + 1) <= square) root++;
    return root;
}

// A whole number below 2^128 as a 128-bit word.
static unsigned __int128 as_128(const cpp_int& value) {
    auto high = cpp_int(value >> 64).convert_to<uint64_t>();
    auto low = cpp_int(value & cpp_int(UINT64_MAX)).convert_to<uint64_t>();
    return static_cast<unsigned __int128>(high) << 64 | low;
}

// floor(sqrt(value)), in 128 bits when it fits.
static cpp_int whole_root(const cpp_int& value) {
    constexpr int NATIVE_BITS = 110;
    if (bit_length(value) > NATIVE_BITS) return sqrt(value);
    return cpp_int(whole_root(as_128(value)));
}

// ------------------------------------------------------------ roots in 256 bits

// The common root (a recording's sd and se: numerator and denominator
// below 2^126) in machine words, with no wide number: the double nearest
// to the root is found from the processor's square root, which is off by a
// few units at most, and checked against the two midpoints around it
// exactly, each comparison a product of 236 bits at most.
using u128 = unsigned __int128;
constexpr int NATIVE_ROOT_BITS = 126;

struct u256 {
    u128 high, low;
};

static int bit_length_128(u128 value) {
    auto high = static_cast<uint64_t>(value >> 64), low = static_cast<uint64_t>(value);
    return high != 0 ? 128 - std::countl_zero(high) : 64 - std::countl_zero(low);
}

static int bit_length_256(u256 value) {
    return value.high != 0 ? 128 + bit_length_128(value.high) : bit_length_128(value.low);
}

static u256 product_256(u128 a, u128 b) {
    uint64_t a0 = static_cast<uint64_t>(a), a1 = static_cast<uint64_t>(a >> 64);
    uint64_t b0 = static_cast<uint64_t>(b), b1 = static_cast<uint64_t>(b >> 64);
    u128 p00 = static_cast<u128>(a0) * b0, p01 = static_cast<u128>(a0) * b1;
    u128 p10 = static_cast<u128>(a1) * b0, p11 = static_cast<u128>(a1) * b1;
    u128 middle = (p00 >> 64) + static_cast<uint64_t>(p01) + static_cast<uint64_t>(p10);  // below 3 * 2^64
    return u256{p11 + (p01 >> 64) + (p10 >> 64) + (middle >> 64), middle << 64 | static_cast<uint64_t>(p00)};
}

// value * 2^shift, 0 <= shift < 256, for a result below 2^256.
static u256 shifted_256(u256 value, int shift) {
    if (shift == 0) return value;
    if (shift >= 128) return u256{value.low << (shift - 128), 0};
    return u256{value.high << shift | value.low >> (128 - shift), value.low << shift};
}

static int compare_256(u256 a, u256 b) {
    if (a.high != b.high) return a.high < b.high ? -1 : 1;
    return a.low < b.low ? -1 : a.low > b.low ? 1 : 0;
}

// -1, 0 or 1 as numerator / denominator is below, equal to or above
// (k * 2^exponent)^2, for k < 2^55: numerator against k^2 denominator
// 2^(2 exponent), the side with the negative power shifted instead. Unequal
// lengths decide; equal ones are at most 236 bits, and compared whole.
static int compare_with_square(u128 numerator, u128 denominator, uint64_t k, int exponent) {
    u256 left{0, numerator};
    u256 right = product_256(static_cast<u128>(k) * k, denominator);
    int left_shift = exponent < 0 ? -2 * exponent : 0, right_shift = exponent > 0 ? 2 * exponent : 0;
    int left_bits = bit_length_256(left) + left_shift, right_bits = bit_length_256(right) + right_shift;
    if (left_bits != right_bits) return left_bits < right_bits ? -1 : 1;
    return compare_256(shifted_256(left, left_shift), shifted_256(right, right_shift));
}

constexpr uint64_t LEAST_SIGNIFICAND = uint64_t{1} << (SIGNIFICAND_BITS - 1);

bool nearest_root_from(unsigned __int128 numerator, unsigned __int128 denominator, double guess, double* root) {
    int exponent = 0;
    auto significand = static_cast<uint64_t>(std::ldexp(std::frexp(guess, &exponent), SIGNIFICAND_BITS));
    exponent -= SIGNIFICAND_BITS;  // guess = significand * 2^exponent, significand of 53 bits
    for (int step = 0; step < 8; step++) {
        // Above the midpoint to the next double up (on it, to the even one).
        int above = compare_with_square(numerator, denominator, 2 * significand + 1, exponent - 1);
        if (above > 0 || (above == 0 && (significand & 1) != 0)) {
            if (++significand == 2 * LEAST_SIGNIFICAND) {
                significand = LEAST_SIGNIFICAND;
                exponent++;
            }
            continue;
        }
        // Below the midpoint to the next double down, which at the least
        // significand has the next smaller exponent.
        bool lowest = significand == LEAST_SIGNIFICAND;
        int below = lowest ? compare_with_square(numerator, denominator, 4 * significand - 1, exponent - 2)
                           : compare_with_square(numerator, denominator, 2 * significand - 1, exponent - 1);
        if (below < 0 || (below == 0 && (significand & 1) != 0)) {
            if (lowest) {
                significand = 2 * LEAST_SIGNIFICAND - 1;
                exponent--;
            } else {
                significand--;
            }
            continue;
        }
        *root = std::ldexp(static_cast<double>(significand), exponent);
        return true;
    }
    return false;
}

// The double nearest to sqrt(numerator / denominator), from the
// processor's root of the quotient.
static bool native_root_of(u128 numerator, u128 denominator, double* root) {
    if (denominator == 0) return false;
    if (numerator == 0) {
        *root = 0.0;
        return true;
    }
    double guess = std::sqrt(static_cast<double>(numerator) / static_cast<double>(denominator));
    return nearest_root_from(numerator, denominator, guess, root);
}

// numerator and denominator as 128-bit words, when both are below 2^126.
static bool native_operands(const cpp_int& numerator, const cpp_int& denominator, u128* top, u128* bottom) {
    if (bit_length(numerator) > NATIVE_ROOT_BITS || bit_length(denominator) > NATIVE_ROOT_BITS) return false;
    *top = as_128(numerator);
    *bottom = as_128(denominator);
    return true;
}

double nearest_root(const cpp_int& numerator, const cpp_int& denominator) {
    if (numerator == 0) return 0.0;
    u128 top = 0, bottom = 0;
    double root = 0.0;
    if (native_operands(numerator, denominator, &top, &bottom) && native_root_of(top, bottom, &root)) return root;
    return nearest_wide_root(numerator, denominator);
}

double nearest_wide_root(const cpp_int& numerator, const cpp_int& denominator) {
    if (numerator == 0) return 0.0;
    // x = sqrt(numerator * 2^(2 scale) / denominator) is at least 2^53, and
    // floor(x) is the integer square root of floor(x^2), of about 108 bits.
    int needed = 2 * SIGNIFICAND_BITS + 1 + bit_length(denominator) - bit_length(numerator);
    int scale = needed > 0 ? (needed + 1) / 2 : needed / 2;  // needed / 2, rounded up
    cpp_int top, bottom;
    scale_fraction(numerator, denominator, 2 * scale, &top, &bottom);
    truncated cut = truncate_to_double(whole_root(cpp_int(top / bottom)), scale);
    // x^2 against the midpoint's square: 4 top against
    // bottom (2 kept + 1)^2 2^(2 dropped).
    cpp_int odd = 2 * cut.kept + 1;
    cpp_int midpoint_squared = cpp_int(bottom * odd * odd) << (2 * cut.dropped);
    return rounded(cut, cpp_int(top << 2).compare(midpoint_squared), scale, false);
}

// ------------------------------------------------------------ decimals

// ±significand * 10^exponent, as a text writes it; `digits` counts the
// significand's digits (none for zero).
struct decimal {
    bool negative;
    cpp_int significand;
    int64_t exponent;
    int64_t digits;
};

// Beyond this an exponent only says "very large" or "very small": kept
// there, it cannot overflow when digits are added to it.
constexpr int64_t EXPONENT_LIMIT = 1'000'000'000'000;

// "e", a sign, digits: added to *exponent. False without a digit.
static bool read_exponent(const char** at, int64_t* exponent) {
    bool negative = **at == '-';
    if (**at == '-' || **at == '+') *at += 1;
    int64_t value = 0;
    const char* first = *at;
    for (; **at >= '0' && **at <= '9'; *at += 1) value = std::min(value * 10 + (**at - '0'), EXPONENT_LIMIT);
    *exponent += negative ? -value : value;
    return *at != first;
}

// The digits with their point, into significand and exponent. False
// without a digit.
static bool read_digits(const char** at, decimal* number) {
    bool any_digit = false;
    bool after_point = false;
    for (;; *at += 1) {
        char c = **at;
        if (c == '.' && !after_point) {
            after_point = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        any_digit = true;
        if (after_point) number->exponent -= 1;
        if (number->digits == 0 && c == '0') continue;  // a leading zero
        number->significand = number->significand * 10 + (c - '0');
        number->digits += 1;
    }
    return any_digit;
}

// The whole text as a decimal number; false if it is not one.
static bool read_decimal(const char* text, decimal* number) {
    *number = decimal{false, 0, 0, 0};
    const char* at = text;
    number->negative = *at == '-';
    if (number->negative) at++;
    if (!read_digits(&at, number)) return false;
    if (*at == 'e' || *at == 'E') {
        at++;
        if (!read_exponent(&at, &number->exponent)) return false;
    }
    return *at == '\0';
}

// The decimal that the shortest text of a finite double writes: the one
// place where a double becomes the decimal the summary shows for it.
static decimal decimal_of_double(double value) {
    char text[32];
    char* end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end = '\0';
    decimal number;
    read_decimal(text, &number);
    return number;
}

// -1, 0 or 1 as |a| is below, equal to or above |b|.
static int compare_magnitudes(const decimal& a, const decimal& b) {
    if (a.digits == 0 || b.digits == 0) return (a.digits != 0) - (b.digits != 0);
    // A decimal lies from 10^(order - 1) up to 10^order.
    int64_t a_order = a.digits + a.exponent, b_order = b.digits + b.exponent;
    if (a_order != b_order) return a_order < b_order ? -1 : 1;
    // Of one order, the exponents differ by less than the longer
    // significand's digits.
    int64_t least = std::min(a.exponent, b.exponent);
    cpp_int a_whole = a.significand * power_of_ten(a.exponent - least);
    cpp_int b_whole = b.significand * power_of_ten(b.exponent - least);
    return a_whole.compare(b_whole);
}

// -1, 0 or 1 as a is below, equal to or above b.
static int compare_decimals(const decimal& a, const decimal& b) {
    int a_sign = a.digits == 0 ? 0 : a.negative ? -1 : 1;
    int b_sign = b.digits == 0 ? 0 : b.negative ? -1 : 1;
    if (a_sign != b_sign) return a_sign < b_sign ? -1 : 1;
    return a_sign * compare_magnitudes(a, b);
}

// ------------------------------------------------------------ the summary's numbers

// A 128-bit total as a wider whole number of either kind: cpp_int, which
// grows, or int512_t, fixed and never allocated, for the merge's checks.
using boost::multiprecision::int512_t;

template <typename integer>
static integer widened(square_total value) {
    return (integer(static_cast<uint64_t>(value >> 64)) << 64) | integer(static_cast<uint64_t>(value));
}

template <typename integer>
static integer widened_signed(product_total value) {
    bool negative = value < 0;
    integer magnitude = widened<integer>(negative ? -static_cast<square_total>(value) : static_cast<square_total>(value));
    return negative ? integer(-magnitude) : magnitude;
}

cpp_int wide(square_total value) { return widened<cpp_int>(value); }

// The variance's numerator N (T^2 Q - 2 T P + BB) - (T S - B)^2, without a
// baseline N Q - S^2: below zero for sums that no samples can have. No
// term needs more than 256 bits.
template <typename integer>
static integer variance_numerator(int64_t sum, square_total squares, int64_t count, const baseline_sums* baseline) {
    integer t = baseline == nullptr ? 1 : baseline->before;
    integer corrected_sum = t * sum - (baseline == nullptr ? 0 : baseline->sum);
    integer corrected_squares = t * t * widened<integer>(squares);
    if (baseline != nullptr)
        corrected_squares += widened<integer>(baseline->squares) - 2 * t * widened_signed<integer>(baseline->products);
    return integer(count) * corrected_squares - corrected_sum * corrected_sum;
}

exact_fraction exact_mean(int64_t sum, int64_t count, const baseline_sums* baseline) {
    if (baseline == nullptr) return exact_fraction{sum, count};
    return exact_fraction{cpp_int(baseline->before) * sum - baseline->sum, cpp_int(baseline->before) * count};
}

exact_fraction exact_variance(int64_t sum, square_total squares, int64_t count, const baseline_sums* baseline) {
    cpp_int t = baseline == nullptr ? 1 : baseline->before, n = count;
    cpp_int numerator = variance_numerator<cpp_int>(sum, squares, count, baseline);
    if (numerator < 0) numerator = 0;
    return exact_fraction{numerator, t * t * n * (n - 1)};
}

static double nearest_fraction(const exact_fraction& value) {
    return nearest_quotient(abs(value.numerator), value.denominator, value.numerator < 0);
}

static void nearest_sd_se(const exact_fraction& variance, int64_t count, double* sd, double* se) {
    *sd = nearest_root(variance.numerator, variance.denominator);
    *se = nearest_root(variance.numerator, variance.denominator * count);
}

// A mean is most often a quotient of two exact doubles, found without any
// wide number.
double nearest_mean(int64_t sum, int64_t count) {
    double quotient = 0.0;
    if (quotient_of_doubles(sum, count, &quotient)) return quotient;
    return nearest_fraction(exact_mean(sum, count, nullptr));
}

// sd and se in machine words where N >= 2 and N Q - S^2, N (N - 1) and
// N^2 (N - 1) are all below 2^126 (any recording's sums but the largest);
// false otherwise.
static bool native_spread(int64_t sum, square_total squares, int64_t count, double* sd, double* se) {
    if (count < 2) return false;
    u256 product = product_256(static_cast<u128>(count), squares);
    u128 magnitude = static_cast<u128>(sum < 0 ? -static_cast<__int128>(sum) : sum);
    u256 square = product_256(magnitude, magnitude);
    u128 numerator = 0;  // N Q - S^2, none below zero (sums that no samples can have)
    if (compare_256(product, square) > 0) {
        if (product.high - square.high - (product.low < square.low) != 0) return false;
        numerator = product.low - square.low;
    }
    u128 pairs = static_cast<u128>(count) * static_cast<u128>(count - 1);
    u256 pairs_by_count = product_256(pairs, static_cast<u128>(count));
    if (bit_length_128(numerator) > NATIVE_ROOT_BITS || pairs_by_count.high != 0 ||
        bit_length_128(pairs_by_count.low) > NATIVE_ROOT_BITS)
        return false;
    return native_root_of(numerator, pairs, sd) && native_root_of(numerator, pairs_by_count.low, se);
}

void nearest_spread(int64_t sum, square_total squares, int64_t count, double* sd, double* se) {
    if (native_spread(sum, squares, count, sd, se)) return;
    nearest_sd_se(exact_variance(sum, squares, count, nullptr), count, sd, se);
}

double nearest_corrected_mean(int64_t sum, int64_t count, const baseline_sums& baseline) {
    double quotient = 0.0;
    __int128 before = baseline.before;
    if (quotient_of_doubles(before * sum - baseline.sum, before * count, &quotient)) return quotient;
    return nearest_fraction(exact_mean(sum, count, &baseline));
}

void nearest_corrected_spread(int64_t sum, square_total squares, int64_t count, const baseline_sums& baseline,
                              double* sd, double* se) {
    nearest_sd_se(exact_variance(sum, squares, count, &baseline), count, sd, se);
}

// The checks of every summary a merge reads, in fixed-size integers.
bool spread_is_possible(int64_t sum, square_total squares, int64_t count) {
    return variance_numerator<int512_t>(sum, squares, count, nullptr) >= 0;
}

bool corrected_spread_is_possible(int64_t sum, square_total squares, int64_t count, const baseline_sums& baseline) {
    return variance_numerator<int512_t>(sum, squares, count, &baseline) >= 0;
}

double nearest_time(int64_t offset, double rate) {
    decimal per_second = decimal_of_double(rate);
    // offset / (significand 10^exponent)
    cpp_int numerator = abs(cpp_int(offset));
    cpp_int denominator = per_second.significand;
    if (per_second.exponent >= 0) {
        denominator *= power_of_ten(per_second.exponent);
    } else {
        numerator *= power_of_ten(-per_second.exponent);
    }
    return nearest_quotient(numerator, denominator, offset < 0);
}

bool decimal_within(const char* text, double lowest, double highest) {
    decimal number;
    return read_decimal(text, &number) && compare_decimals(number, decimal_of_double(lowest)) >= 0 &&
           compare_decimals(number, decimal_of_double(highest)) <= 0;
}

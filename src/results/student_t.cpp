#include "results/student_t.h"

#include <boost/math/special_functions/beta.hpp>
#include <boost/multiprecision/cpp_bin_float.hpp>

// 60 decimal digits: p is found to far more than a double's 17, so that
// rounding it once gives the double nearest to the exact p.
typedef boost::multiprecision::number<boost::multiprecision::cpp_bin_float<60>, boost::multiprecision::et_off>
    precise;

// Boost.Math fills its tables and constants of each wide type at program
// start, through "initializer" objects, so that threads never race to
// make them: for this type that is about a millisecond of every run of the
// tool, --version included, while only an across merge computes a p. The
// tool computes it on one thread, and C++ makes each table the first time
// it is used, once: the initializers of this type do nothing.
namespace boost::math {
template <>
struct unchecked_factorial_initializer<precise> {
    static void force_instantiate() {}
};
namespace detail {
template <class Policy>
struct igamma_initializer<precise, Policy> {
    static void force_instantiate() {}
};
template <class Policy>
struct lgamma_initializer<precise, Policy> {
    static void force_instantiate() {}
};
template <class Policy, class Tag>
struct erf_initializer<precise, Policy, Tag> {
    static void force_instantiate() {}
};
template <class Policy, class Tag>
struct expm1_initializer<precise, Policy, Tag> {
    static void force_instantiate() {}
};
template <class Policy, class Tag>
struct log1p_initializer<precise, Policy, Tag> {
    static void force_instantiate() {}
};
}  // namespace detail
namespace constants::detail {
template <const precise& (*Make)()>
struct constant_initializer<precise, Make> {
    static void force_instantiate() {}
};
}  // namespace constants::detail
}  // namespace boost::math

// Errors come back as values, never as exceptions (the arguments here are
// always in the function's domain).
namespace quiet_policy {
using namespace boost::math::policies;
typedef policy<domain_error<ignore_error>, pole_error<ignore_error>, overflow_error<ignore_error>,
               underflow_error<ignore_error>, denorm_error<ignore_error>, evaluation_error<ignore_error>,
               rounding_error<ignore_error>, indeterminate_result_error<ignore_error>>
    quiet;
}  // namespace quiet_policy

// The bits of a wide value: 60 decimal digits fit in 2^210.
constexpr int PRECISE_BITS = 256;

// The double nearest to a positive wide value, through its exact binary
// fraction.
static double nearest_double_of(const precise& value) {
    int exponent = 0;
    precise fraction = frexp(value, &exponent);  // value = fraction * 2^exponent, fraction in [1/2, 1)
    cpp_int digits = ldexp(fraction, PRECISE_BITS).convert_to<cpp_int>();
    int shift = PRECISE_BITS - exponent;
    if (shift >= 0) return nearest_quotient(digits, cpp_int(1) << shift, false);
    return nearest_quotient(digits << -shift, cpp_int(1), false);
}

double nearest_two_sided_p(const exact_fraction& x, int64_t degrees) {
    precise ratio = precise(x.numerator) / precise(x.denominator);
    precise half_degrees = precise(degrees) / 2;
    precise p = boost::math::ibeta(half_degrees, precise(0.5), ratio, quiet_policy::quiet());
    return p > 0 ? nearest_double_of(p) : 0.0;
}

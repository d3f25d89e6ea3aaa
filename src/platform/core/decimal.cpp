/*
 * Implements exact decimal arithmetic: a value is a signed 128-bit coefficient with a decimal
 * scale, worth coefficient / 10^scale. fromParts turns a coefficient and scale into a Decimal: a
 * negative scale becomes whole units, and a scale past kMaxScale is rounded half away from zero.
 * Addition and remainder align scales with scaleUp, the operators use checked builtins and raise
 * NumericError on overflow, and division does its own long division. Parsing goes through
 * readNumber, and text output through toString and toField.
 */
#include "platform/core/decimal.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/core/error.h"

namespace noravik::core {

namespace {

using u128 = unsigned __int128;

constexpr int kMaxDigits = 38;

constexpr std::array<u128, kMaxDigits + 1> makePowers() {
  std::array<u128, kMaxDigits + 1> p{};
  p[0] = 1;
  for (int i = 1; i <= kMaxDigits; ++i) p[i] = p[i - 1] * 10;
  return p;
}
constexpr auto kPow10 = makePowers();
// 2^127 - 1, the largest coefficient; withSign refuses any larger magnitude, so -2^127 is never
// built there.
constexpr __int128 kMaxCoefficient = static_cast<__int128>(~u128(0) >> 1);

[[noreturn]] void overflow() {
  throw NumericError("Desbordamiento numérico", "Cálculo");
}

u128 magnitude(__int128 v) {
  // Negation is done in unsigned arithmetic, so even the most negative value has a magnitude.
  return v < 0 ? u128(0) - u128(v) : u128(v);
}

__int128 withSign(u128 mag, bool negative) {
  if (mag > u128(kMaxCoefficient)) overflow();
  return negative ? -static_cast<__int128>(mag) : static_cast<__int128>(mag);
}

// coefficient * 10^n, or nullopt on overflow.
std::optional<__int128> scaleUp(__int128 c, int n) {
  if (n == 0) return c;
  // 10^n does not fit beyond 38 digits, so only a zero coefficient survives.
  if (n > kMaxDigits) return c == 0 ? std::optional<__int128>(0) : std::nullopt;
  __int128 out;
  if (__builtin_mul_overflow(c, static_cast<__int128>(kPow10[n]), &out)) return std::nullopt;
  return out;
}

// Divides a magnitude by 10^n, rounding half away from zero.
u128 divRound(u128 mag, int n) {
  if (n == 0) return mag;
  if (n > kMaxDigits) return 0;
  u128 q = mag / kPow10[n];
  u128 r = mag % kPow10[n];
  // Half away from zero: the test means 2r >= 10^n, so magnitude 125 with n=1 gives 13 (12.5
  // becomes 13).
  if (r >= kPow10[n] - r) ++q;
  return q;
}

std::string_view trimBlanks(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

// Reads sign, digits and an optional fraction from the front of t. Sets `consumed` to the characters
// read (0 when no digit was found).
std::optional<Decimal> readNumber(std::string_view t, size_t& consumed) {
  size_t i = 0;
  bool negative = false;
  // The sign is optional; "-.5" reads as -0.5.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  u128 mag = 0;
  int digits = 0;
  int scale = 0;
  int significant = 0;
  bool seenPoint = false;
  bool truncated = false;
  bool roundUp = false;
  for (; i < t.size(); ++i) {
    char ch = t[i];
    if (ch == '.') {
      if (seenPoint) break;
      seenPoint = true;
      continue;
    }
    if (ch < '0' || ch > '9') break;
    ++digits;
    if (seenPoint && scale >= Decimal::kMaxScale) {
      // Beyond the precision kept: the first dropped digit decides the rounding.
      if (!truncated) roundUp = ch >= '5';
      truncated = true;
      continue;
    }
    // Leading zeros are not counted, so only significant digits run into the 38-digit limit.
    if (significant > 0 || ch != '0') ++significant;
    if (significant > kMaxDigits) return std::nullopt;
    mag = mag * 10 + static_cast<unsigned>(ch - '0');
    if (seenPoint) ++scale;
  }
  // Text with no digit at all, as "" or "-.", is no number.
  if (digits == 0) {
    consumed = 0;
    return std::nullopt;
  }
  consumed = i;
  // The rounding carry can push the magnitude past the limit, which is checked next.
  if (roundUp) ++mag;
  if (mag > u128(kMaxCoefficient)) return std::nullopt;
  return Decimal::fromParts(withSign(mag, negative), scale);
}

}  // namespace

Decimal Decimal::fromParts(__int128 coefficient, int scale) {
  if (scale < 0) {
    // A negative scale multiplies the coefficient out, e.g. (12, -2) becomes 1200 at scale 0.
    auto c = scaleUp(coefficient, -scale);
    if (!c) overflow();
    coefficient = *c;
    scale = 0;
  }
  if (scale > kMaxScale) {
    u128 mag = divRound(magnitude(coefficient), scale - kMaxScale);
    coefficient = withSign(mag, coefficient < 0);
    scale = kMaxScale;
  }
  Decimal d;
  d.coeff_ = coefficient;
  d.scale_ = scale;
  return d;
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
  std::string_view t = trimBlanks(text);
  size_t consumed = 0;
  auto d = readNumber(t, consumed);
  // The whole trimmed text must be the number, so "12abc" fails here.
  if (!d || consumed != t.size()) return std::nullopt;
  return d;
}

Decimal Decimal::fromText(std::string_view text) {
  auto d = parse(text);
  if (!d) throw NumericError("Número no válido: \"" + std::string(text) + "\"", "Conversión");
  return *d;
}

Decimal Decimal::parsePrefix(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  size_t consumed = 0;
  auto d = readNumber(t, consumed);
  // Reads only the leading number and ignores the rest, "12abc" giving 12; text with no number
  // gives zero.
  return d ? *d : Decimal();
}

Decimal Decimal::round(int places) const {
  places = std::min(places, kMaxScale);
  // Growing the scale pads zeros: 1.5 rounded to 3 places is coefficient 1500 at scale 3.
  if (places >= scale_) {
    auto c = scaleUp(coeff_, places - scale_);
    if (!c) overflow();
    return fromParts(*c, places);
  }
  // Shrinking rounds half away from zero: 2.345 to 2 places divides 2345 by 10 with remainder 5,
  // giving 2.35.
  u128 mag = divRound(magnitude(coeff_), scale_ - places);
  __int128 c = withSign(mag, coeff_ < 0);
  if (places < 0) return fromParts(c, places);  // fromParts scales back up to whole units
  return fromParts(c, places);
}

Decimal Decimal::truncate(int places) const {
  places = std::min(places, kMaxScale);
  if (places >= scale_) return round(places);
  int n = scale_ - places;
  // Plain division drops the digits, toward zero for either sign.
  u128 mag = n > kMaxDigits ? 0 : magnitude(coeff_) / kPow10[n];
  return fromParts(withSign(mag, coeff_ < 0), places);
}

Decimal Decimal::normalized() const {
  Decimal d = *this;
  // Strips trailing fractional zeros: 1.500 becomes 1.5 without changing the value.
  while (d.scale_ > 0 && d.coeff_ % 10 == 0) {
    d.coeff_ /= 10;
    --d.scale_;
  }
  return d;
}

Decimal Decimal::abs() const {
  return coeff_ < 0 ? -*this : *this;
}

Decimal Decimal::operator-() const {
  // The most negative coefficient has no positive counterpart.
  if (coeff_ == -kMaxCoefficient - 1) overflow();
  return fromParts(-coeff_, scale_);
}

Decimal operator+(const Decimal& a, const Decimal& b) {
  // Both operands are brought to the larger scale: 1.5 + 0.25 adds 150 and 25 at scale 2.
  int s = std::max(a.scale_, b.scale_);
  auto ca = scaleUp(a.coeff_, s - a.scale_);
  auto cb = scaleUp(b.coeff_, s - b.scale_);
  __int128 sum;
  if (!ca || !cb || __builtin_add_overflow(*ca, *cb, &sum)) overflow();
  return Decimal::fromParts(sum, s);
}

Decimal operator-(const Decimal& a, const Decimal& b) {
  return a + (-b);
}

Decimal operator*(const Decimal& a, const Decimal& b) {
  __int128 product;
  // Scales add: 1.5 * 0.25 is 15 * 25 = 375 at scale 3. When the product overflows, trailing zeros
  // are stripped and the product is tried once more.
  if (!__builtin_mul_overflow(a.coeff_, b.coeff_, &product))
    return Decimal::fromParts(product, a.scale_ + b.scale_);
  Decimal na = a.normalized(), nb = b.normalized();
  if (__builtin_mul_overflow(na.coeff_, nb.coeff_, &product)) overflow();
  return Decimal::fromParts(product, na.scale_ + nb.scale_);
}

Decimal Decimal::divide(const Decimal& a, const Decimal& b, int places) {
  if (b.coeff_ == 0) throw NumericError("División entre cero", "Cálculo");
  places = std::clamp(places, 0, kMaxScale);
  bool negative = (a.coeff_ < 0) != (b.coeff_ < 0);
  u128 num = magnitude(a.coeff_);
  u128 den = magnitude(b.coeff_);
  // result coefficient = num * 10^k / den, with k = places + b.scale - a.scale
  int k = places + b.scale_ - a.scale_;
  if (k < 0) {
    // When the denominator grows past the range, the quotient is below any kept digit, so the
    // result is zero.
    if (-k > kMaxDigits || den > (~u128(0)) / kPow10[-k]) return fromParts(0, places);
    den *= kPow10[-k];
    k = 0;
  }
  u128 q = num / den;
  u128 r = num % den;
  // Long division: each pass brings down one zero and appends one quotient digit.
  for (int i = 0; i < k; ++i) {
    if (q > (~u128(0)) / 10) overflow();
    // r < den; r * 10 cannot overflow while den < 2^124, which every coefficient satisfies.
    if (den > ((~u128(0)) >> 4)) overflow();
    r *= 10;
    q = q * 10 + r / den;
    r %= den;
  }
  // The remainder rounds the last digit half away from zero.
  if (r >= den - r) ++q;
  return fromParts(withSign(q, negative), places);
}

Decimal operator/(const Decimal& a, const Decimal& b) {
  // normalized drops the trailing zeros of the fixed division scale, so 1 / 4 gives 0.25.
  return Decimal::divide(a, b, Decimal::kDivisionScale).normalized();
}

Decimal Decimal::divideOrZero(const Decimal& a, const Decimal& b) {
  if (b.isZero()) return Decimal();
  return a / b;
}

Decimal operator%(const Decimal& a, const Decimal& b) {
  if (b.coeff_ == 0) throw NumericError("División entre cero", "Cálculo");
  int s = std::max(a.scale_, b.scale_);
  auto ca = scaleUp(a.coeff_, s - a.scale_);
  auto cb = scaleUp(b.coeff_, s - b.scale_);
  if (!ca || !cb) overflow();
  // The C++ remainder keeps a's sign: 5.5 % 2 is 55 % 20 = 15 at scale 1, i.e. 1.5, and -7 % 3 is
  // -1.
  return Decimal::fromParts(*ca % *cb, s);
}

Decimal Decimal::power(const Decimal& a, int exponent) {
  if (exponent < 0) throw NumericError("Exponente negativo", "Cálculo");
  Decimal result(1);
  // Repeated multiplication, so exponent 0 gives 1 for any base.
  for (int i = 0; i < exponent; ++i) result = result * a;
  return result;
}

int Decimal::compare(const Decimal& a, const Decimal& b) {
  int sa = a.sign(), sb = b.sign();
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  u128 ma = magnitude(a.coeff_), mb = magnitude(b.coeff_);
  // Integer parts first, then the fractions brought to one scale (both below 10^30).
  u128 ia = ma / kPow10[a.scale_], ib = mb / kPow10[b.scale_];
  int c = 0;
  if (ia != ib) {
    c = ia < ib ? -1 : 1;
  } else {
    int s = std::max(a.scale_, b.scale_);
    u128 fa = (ma % kPow10[a.scale_]) * kPow10[s - a.scale_];
    u128 fb = (mb % kPow10[b.scale_]) * kPow10[s - b.scale_];
    c = fa == fb ? 0 : (fa < fb ? -1 : 1);
  }
  return sa < 0 ? -c : c;
}

long long Decimal::toInt64() const {
  __int128 i = coeff_ / static_cast<__int128>(kPow10[scale_]);
  // Division truncates toward zero; a value outside 64 bits raises NumericError, whereas toInt
  // clamps to the int range.
  if (i > INT64_MAX || i < INT64_MIN) overflow();
  return static_cast<long long>(i);
}

int Decimal::toInt() const {
  __int128 i = coeff_ / static_cast<__int128>(kPow10[scale_]);
  if (i > INT32_MAX) return INT32_MAX;
  if (i < INT32_MIN) return INT32_MIN;
  return static_cast<int>(i);
}

double Decimal::toDouble() const {
  // Computed in long double, so the coefficient and the power keep more precision before the final
  // rounding to double.
  return static_cast<double>(static_cast<long double>(coeff_) / static_cast<long double>(kPow10[scale_]));
}

std::string Decimal::toString() const {
  // Written from the last digit backwards: at least one digit before the point, zeros between the
  // point and the first significant digit.
  char text[kMaxDigits + kMaxScale + 4];
  char* const end = text + sizeof(text);
  char* p = end;
  u128 mag = magnitude(coeff_);
  int written = 0;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(mag % 10));
    mag /= 10;
    // e.g. coefficient 5 at scale 2: digits 5 and 0, then the point, then the leading 0, giving
    // "0.05".
    if (++written == scale_) *--p = '.';
  } while (mag != 0 || written <= scale_);
  if (coeff_ < 0) *--p = '-';
  return std::string(p, end);
}

std::string Decimal::toField(int width, int places, std::string_view what) const {
  std::string s = round(places).toString();
  if (static_cast<int>(s.size()) > width) {
    std::string field = what.empty() ? std::string() : " " + std::string(what);
    throw NumericError("El valor " + s + " no cabe en el campo" + field + " (" + std::to_string(width) + "," +
                           std::to_string(places) + ")",
                       "Escritura de campo", {std::string(what), s});
  }
  // Right-aligned with blanks; the sign and the point count toward the width, e.g. 3.146 with
  // width 6 and 2 places gives "  3.15".
  return std::string(static_cast<size_t>(width) - s.size(), ' ') + s;
}

size_t Decimal::hash() const {
  // Normalizing first gives 1.5 and 1.50 the same hash.
  Decimal n = normalized();
  u128 m = magnitude(n.coeff_);
  size_t h = std::hash<uint64_t>()(static_cast<uint64_t>(m)) ^
             (std::hash<uint64_t>()(static_cast<uint64_t>(m >> 64)) * 31u);
  return h ^ (static_cast<size_t>(n.scale_) << 1) ^ (n.coeff_ < 0 ? 0x9e3779b9u : 0u);
}

}  // namespace noravik::core

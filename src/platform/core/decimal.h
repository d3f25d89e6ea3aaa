#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace noravik::core {

// Exact decimal number for money, quantities, rates and every number the expression languages see.
// A 128-bit coefficient with a decimal scale (digits after the point, 0..kMaxScale). Sums and products
// are exact; division rounds half away from zero at kDivisionScale places. The scale is kept, so the
// text of a DBF numeric field or a setting round-trips exactly ("1.50" stays "1.50").
class Decimal {
 public:
  static constexpr int kMaxScale = 30;
  static constexpr int kDivisionScale = 16;

  constexpr Decimal() = default;
  Decimal(int v) : coeff_(v) {}                   // NOLINT(google-explicit-constructor)
  Decimal(long v) : coeff_(v) {}                  // NOLINT(google-explicit-constructor)
  Decimal(long long v) : coeff_(v) {}             // NOLINT(google-explicit-constructor)
  Decimal(unsigned v) : coeff_(v) {}              // NOLINT(google-explicit-constructor)
  Decimal(unsigned long v) : coeff_(v) {}         // NOLINT(google-explicit-constructor)
  Decimal(unsigned long long v) : coeff_(v) {}    // NOLINT(google-explicit-constructor)
  Decimal(double) = delete;                       // no binary floating point for numbers
  Decimal(float) = delete;

  // coefficient * 10^-scale. Throws NumericError when scale is out of range.
  static Decimal fromParts(__int128 coefficient, int scale);

  // Exact parse of a plain decimal text: optional blanks around, optional sign, digits with an
  // optional point ("12", "-0.5", ".5", "5.", "+3.250"). Nothing else (no exponent, no commas).
  static std::optional<Decimal> parse(std::string_view text);
  // Like parse, but throws NumericError naming the text.
  static Decimal fromText(std::string_view text);
  // xBase Val(): reads the longest numeric prefix after leading blanks ("1.5.2" -> 1.5, "12abc" -> 12,
  // "abc" -> 0, "" -> 0).
  static Decimal parsePrefix(std::string_view text);

  __int128 coefficient() const { return coeff_; }
  int scale() const { return scale_; }

  bool isZero() const { return coeff_ == 0; }
  bool isNegative() const { return coeff_ < 0; }
  int sign() const { return coeff_ < 0 ? -1 : (coeff_ > 0 ? 1 : 0); }

  // Rounds half away from zero to `places` digits after the point (negative places round to tens,
  // hundreds...). The result has exactly max(places, 0) digits of scale.
  Decimal round(int places) const;
  // Cuts digits after `places` (toward zero).
  Decimal truncate(int places) const;
  // Same value with the given scale: rounds when reducing, pads with zeros when growing.
  Decimal withScale(int places) const { return round(places); }
  // Same value with trailing zeros after the point removed.
  Decimal normalized() const;

  Decimal abs() const;
  Decimal operator-() const;
  Decimal& operator+=(const Decimal& o) { return *this = *this + o; }
  Decimal& operator-=(const Decimal& o) { return *this = *this - o; }
  Decimal& operator*=(const Decimal& o) { return *this = *this * o; }
  Decimal& operator/=(const Decimal& o) { return *this = *this / o; }

  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  // Throws NumericError on division by zero; callers that want the program's "0 on division by zero"
  // rule use divideOrZero.
  friend Decimal operator/(const Decimal& a, const Decimal& b);
  // xBase % : a - b * int(a / b) with the sign of a. Throws on zero divisor.
  friend Decimal operator%(const Decimal& a, const Decimal& b);
  static Decimal divideOrZero(const Decimal& a, const Decimal& b);
  // Division rounded to `places` digits (half away from zero).
  static Decimal divide(const Decimal& a, const Decimal& b, int places);
  // a raised to a non-negative integer power, exact.
  static Decimal power(const Decimal& a, int exponent);

  friend bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    int c = compare(a, b);
    return c < 0 ? std::strong_ordering::less
                 : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
  }
  static int compare(const Decimal& a, const Decimal& b);

  // Integer part, toward zero. Throws NumericError when it does not fit in 64 bits.
  long long toInt64() const;
  // Integer part toward zero, clamped to int range; for counts, widths and positions.
  int toInt() const;
  // Approximate value for drawing (charts, sizes on paper); never for amounts.
  double toDouble() const;

  // Plain text with exactly scale() digits after the point: "-1.50", "0", "0.005".
  std::string toString() const;
  // Rounded to `places` and written with that many digits: toFixed(2) of 2.675 is "2.68".
  std::string toFixed(int places) const { return round(places).toString(); }
  // Text right-aligned in `width` characters with `places` decimals, as in a DBF numeric field.
  // Throws NumericError (naming `what`) when it does not fit: never asterisks or a silent cut.
  std::string toField(int width, int places, std::string_view what = {}) const;

  // Hash consistent with ==.
  size_t hash() const;

 private:
  __int128 coeff_ = 0;
  int scale_ = 0;
};

}  // namespace noravik::core

template <>
struct std::hash<noravik::core::Decimal> {
  size_t operator()(const noravik::core::Decimal& d) const noexcept { return d.hash(); }
};

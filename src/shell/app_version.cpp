/*
 * Turns a dotted version text into the program's display forms. parts splits the text into four
 * numbers, and ZVERSIONAPP and versionCaption format those numbers, zero-filling the release and
 * build where a form needs it.
 */
#include "shell/app_version.h"

#include <array>
#include <cstdio>

#include "foundation/text/chars.h"

namespace noravik::shell {

namespace {

// The four parts as numbers; text that is no number counts as 0.
std::array<long, 4> parts(std::string_view version) {
  std::array<long, 4> out{};
  size_t part = 0;
  size_t start = 0;
  // Allowing start to equal the size lets a trailing dot give an empty last part: "9.0." yields 9,
  // 0, 0, 0. Parts after the fourth are ignored.
  while (part < out.size() && start <= version.size()) {
    size_t dot = version.find('.', start);
    if (dot == std::string_view::npos) dot = version.size();
    const std::string piece(foundation::trimBlanks(version.substr(start, dot - start)));
    long value = 0;
    for (char c : piece) {
      // Reading stops at the first non-digit after trimming, so "12b" counts as 12 and "b12" as 0.
      if (c < '0' || c > '9') break;
      // Digits stop accumulating once the value reaches 100000000: "1234567890" gives 123456789.
      if (value < 100000000) value = value * 10 + (c - '0');
    }
    out[part++] = value;
    start = dot + 1;
  }
  return out;
}

std::string zeroFilled(long value, int width) {
  char buf[32];
  // The width is a minimum: 1234 with width 3 prints "1234".
  std::snprintf(buf, sizeof buf, "%0*ld", width, value);
  return buf;
}

}  // namespace

std::string ZVERSIONAPP(std::string_view version, std::optional<bool> numeric) {
  const auto [a, b, c, d] = parts(version);
  if (!numeric)
    return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + " (" + std::to_string(d) +
           ")";
  if (!*numeric)
    return std::to_string(a) + "." + std::to_string(b) + "." + zeroFilled(c, 3) + "." + zeroFilled(d, 3);
  return std::to_string(a) + std::to_string(b) + zeroFilled(c, 3) + zeroFilled(d, 3);
}

std::string versionCaption(std::string_view version) {
  const auto [a, b, c, d] = parts(version);
  return "Versión: " + std::to_string(a) + "." + std::to_string(b) + " Release: " + std::to_string(c) +
         " Build: " + zeroFilled(d, 3);
}

}  // namespace noravik::shell

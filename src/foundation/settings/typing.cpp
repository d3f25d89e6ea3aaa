/*
 * Turns INI entry texts into typed values by chains of rules tried in order, where the first match
 * decides. The helpers recognise the .T./.F. form, strip marker pairs and read the leading number
 * an xBase reader would take.
 */
#include "foundation/settings/typing.h"

#include <string>

namespace noravik::foundation {
namespace {

bool onlyNumberCharacters(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  return true;
}

bool isLogicalText(std::string_view s, bool& value) {
  if (s.size() != 3 || s[0] != '.' || s[2] != '.') return false;
  // Clearing bit 0x20 turns 't' and 'f' into 'T' and 'F', so ".t." reads as true.
  char c = static_cast<char>(s[1] & ~0x20);
  if (c != 'T' && c != 'F') return false;
  value = c == 'T';
  return true;
}

// Removes non-overlapping matches left to right: "10&0&5" with "0&" gives "15".
std::string removeAll(std::string_view s, std::string_view what) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s.substr(i, what.size()) == what) {
      i += what.size();
    } else {
      out += s[i++];
    }
  }
  return out;
}

// The numeric value an xBase reader takes from the front of the text ("1.5.2" gives 1.5). A value
// too wide for an exact number stays text rather than turning into a wrong number.
core::Value numberOrText(std::string_view numeric, std::string_view original) {
  size_t i = 0;
  while (i < numeric.size() && (numeric[i] == ' ' || numeric[i] == '\t')) ++i;
  size_t start = i;
  if (i < numeric.size() && (numeric[i] == '+' || numeric[i] == '-')) ++i;
  bool point = false, digit = false;
  for (; i < numeric.size(); ++i) {
    char c = numeric[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      break;
    }
  }
  // A sign or point with no digit, such as "+" or ".", reads as 0.
  if (!digit) return core::Decimal();
  auto d = core::Decimal::parse(numeric.substr(start, i - start));
  if (!d) return std::string(original);
  return *d;
}

}  // namespace

core::Value typeIniEntry(std::string_view text) {
  // Returning empty text here also keeps the later text.front() from being reached with nothing in
  // it.
  if (text.find_first_not_of(" \t") == std::string_view::npos) return std::string(text);
  bool logical = false;
  if (isLogicalText(text, logical)) return logical;
  if (text.find("0&") != std::string_view::npos) return removeAll(text, "0&");
  if (text.substr(0, 2) == "0#") {
    // Every "0#" is removed, not only the leading one: "0#12" gives 12.
    std::string rest = removeAll(text, "0#");
    return numberOrText(rest, text);
  }
  if (onlyNumberCharacters(text)) {
    // Of the texts starting with '0', only "0" itself becomes a number; "0.16" and "007" stay
    // text.
    if (text == "0") return core::Decimal();
    if (text.front() != '0') return numberOrText(text, text);
  }
  return std::string(text);
}

core::Value typeIniEntryShort(std::string_view text) {
  bool logical = false;
  if (isLogicalText(text, logical)) return logical;
  if (text.find("0&") != std::string_view::npos) return removeAll(text, "0&");
  // An empty text passes onlyNumberCharacters and reaches numberOrText, which finds no digit and
  // gives 0.
  if (onlyNumberCharacters(text) && (text.empty() || text.front() != '0')) return numberOrText(text, text);
  return std::string(text);
}

}  // namespace noravik::foundation

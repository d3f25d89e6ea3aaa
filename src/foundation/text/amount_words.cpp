/*
 * Writes an amount in Spanish words by formatting it as a fixed fifteen-character field and
 * splitting the twelve integer places into four groups of three. Each group is spelled with the
 * word tables, then the cents follow as "nn/100" with the currency. groupWords spells one group
 * and appends its scale word; ZNTOSTR decides how the groups combine.
 */
#include "foundation/text/amount_words.h"

#include <array>

#include "platform/core/error.h"

namespace noravik::foundation {

namespace {

constexpr std::array<const char*, 10> kHundreds = {"",
                                                   "ciento ",
                                                   "doscientos ",
                                                   "trescientos ",
                                                   "cuatrocientos ",
                                                   "quinientos ",
                                                   "seiscientos ",
                                                   "setecientos ",
                                                   "ochocientos ",
                                                   "novecientos "};
// Entries 0 to 2 are empty: ten to twenty-nine are spelled in groupWords through kTeens, "dieci"
// and "veinti".
constexpr std::array<const char*, 10> kTens = {"",           "",         "",         "treinta ", "cuarenta ",
                                               "cincuenta ", "sesenta ", "setenta ", "ochenta ", "noventa "};
constexpr std::array<const char*, 10> kUnits = {"",       "un ",   "dos ",   "tres ", "cuatro ",
                                                "cinco ", "seis ", "siete ", "ocho ", "nueve "};
// Indexed by the unit of eleven to fifteen; entry 0 is never used.
constexpr std::array<const char*, 6> kTeens = {"", "once ", "doce ", "trece ", "catorce ", "quince "};

// The unit joined to "dieci" or "veinti", with the accent the joined word takes: "dieciséis",
// "veintidós", "veintitrés".
std::string accented(int unit) {
  if (unit == 2) return "dós ";
  if (unit == 3) return "trés ";
  if (unit == 6) return "séis ";
  return kUnits[static_cast<size_t>(unit)];
}

enum class Group { Millions, Thousands, Units };

const char* groupWord(Group g) {
  switch (g) {
    case Group::Millions:
      return "millones ";
    case Group::Thousands:
      return "mil ";
    default:
      return "";
  }
}

// One group of three characters of the nine-character integer text; a blank means no digit.
std::string groupWords(std::string_view g, Group group) {
  if (g == "000") return {};
  const char c = g[0], d = g[1], u = g[2];
  // ud is -1 for a blank unit place, which happens only in an all-blank leading group of a smaller
  // amount.
  const int ud = u == ' ' ? -1 : u - '0';
  std::string out;
  // A hundred alone is "cien"; with anything after it, "ciento": "100" gives "cien ", "101" gives
  // "ciento un ".
  if (c == '1')
    out += (d == '0' && u == '0') ? "cien " : "ciento ";
  else if (c >= '2' && c <= '9')
    out += kHundreds[static_cast<size_t>(c - '0')];

  // A blank tens place means a leading group of one digit: "  1" gives "un mil " among the
  // thousands and "un millón " among the millions.
  if (d == ' ') {  // a one-digit group
    if (ud < 0) return out;
    out += kUnits[static_cast<size_t>(ud)];
    out += (group == Group::Millions && ud == 1) ? "millón " : groupWord(group);
    return out;
  }
  if (d == '0') {
    if (ud > 0) out += kUnits[static_cast<size_t>(ud)];
  } else if (d == '1') {
    if (ud == 0)
      out += "diez ";
    else if (ud <= 5)
      out += kTeens[static_cast<size_t>(ud)];
    else
      out += std::string("dieci") + accented(ud);
  } else if (d == '2') {
    out += ud == 0 ? std::string("veinte ") : std::string("veinti") + accented(ud);
  } else {
    out += kTens[static_cast<size_t>(d - '0')];
    // From thirty on, the unit is joined with "y": "234" gives "doscientos treinta y cuatro ".
    if (ud > 0) out += std::string("y ") + kUnits[static_cast<size_t>(ud)];
  }
  out += groupWord(group);
  return out;
}

}  // namespace

std::string ZNTOSTR(const core::Decimal& amount, std::string_view currency) {
  const core::Decimal cents = amount.round(2);
  if (cents.isNegative())
    throw core::Error("No se puede escribir con letra una cantidad negativa (" + cents.toString() + ")",
                      "Importe con letra", {cents.toString()});
  if (cents >= core::Decimal::fromText("1000000000000"))
    throw core::Error("La cantidad " + cents.toString() +
                          " es demasiado grande para escribirla con letra (máximo 999,999,999,999.99)",
                      "Importe con letra", {cents.toString()});
  // "      1234.50": twelve integer places, two decimals.
  const std::string field = cents.toField(15, 2);
  // Characters 13 and 14 are the cents: for 1234.50 the field is eight blanks then "1234.50", so
  // cc is "50".
  const std::string cc = field.substr(13, 2);
  const bool dollars = currency == "D" || currency == "d";
  const std::string tail =
      dollars ? "Dolares de los Estados Unidos de América " + cc + "/100 USD" : "pesos " + cc + "/100 m.n.";
  const std::string_view integer = std::string_view(field).substr(0, 12);
  // An integer part of zero writes "Cero" with the cents: 0.50 gives "( Cero pesos 50/100 m.n. )".
  if (cents.truncate(0).isZero()) return "( Cero " + tail + " )";
  // Thousands of millions: "un mil millones", "dos mil quinientos millones".
  const std::string_view thousandMillions = integer.substr(0, 3);
  std::string words;
  // When the first group has a digit, it and the millions group share one "millones":
  // 1,000,000,000 gives "un mil millones ". Otherwise the millions group alone carries its word,
  // singular for one.
  if (thousandMillions.find_first_not_of(" 0") != std::string_view::npos)
    words = groupWords(thousandMillions, Group::Thousands) + groupWords(integer.substr(3, 3), Group::Units) +
            "millones ";
  else
    words = groupWords(integer.substr(3, 3), Group::Millions);
  words +=
      groupWords(integer.substr(6, 3), Group::Thousands) + groupWords(integer.substr(9, 3), Group::Units);
  return "( " + words + tail + " )";
}

}  // namespace noravik::foundation

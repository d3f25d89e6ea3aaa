/*
 * Turns the concept table into the text lines the capture dialogs list. It reads back each line's
 * key and sign to compute the new balance, and maps document kinds to and from their letter codes.
 */
#include "receivables/capture_rules.h"

#include "data/row_fields.h"
#include "receivables/trimmed.h"

namespace noravik::receivables {

namespace {

std::vector<std::string> lines(data::TDBFDataSet& c, bool creditsOnly) {
  std::vector<std::string> out;
  c.OrdSetFocus("CuenxCob", {}, false);
  for (c.GoTop(); !c.Eof(); c.Skip()) {
    if (!data::logicalField(c, "PUBLICO")) continue;
    const std::string sign = data::textField(c, "MOVTO");
    if (creditsOnly && sign != "A") continue;
    std::string description = trimmed(data::textField(c, "DESCRIP"));
    // Pads or cuts the description to exactly 20 characters, so a line reads "01: " plus 20
    // characters plus "-A", with the sign at the end.
    description.resize(20, ' ');
    out.push_back(data::textField(c, "CLAVE") + ": " + description + "-" + sign);
  }
  return out;
}

}  // namespace

std::vector<std::string> conceptLines(data::TDBFDataSet& concepto) {
  return lines(concepto, false);
}

std::vector<std::string> creditConceptLines(data::TDBFDataSet& concepto) {
  return lines(concepto, true);
}

std::string lineKey(const std::string& line) {
  return line.substr(0, 2);
}

char lineSign(const std::string& line) {
  return line.empty() ? ' ' : line.back();
}

int kindIndex(const std::string& tipo) {
  if (tipo == "n") return 1;
  if (tipo == "f") return 2;
  // Any code other than "n" or "f" maps to 3, and kindOfIndex maps 3 or any other index back to
  // "d".
  return 3;
}

std::string kindOfIndex(int index) {
  return index == 1 ? "n" : (index == 2 ? "f" : "d");
}

core::Decimal newBalance(int kind, const std::string& line, const core::Decimal& saldo,
                         const core::Decimal& monto) {
  // Example: saldo 100 and monto 30 give 130 on a line ending in "C" and 70 on any other sign. A
  // kind-3 line with key "01" gives 30.
  if (kind == 3 && lineKey(line) == "01") return monto;
  return lineSign(line) == 'C' ? saldo + monto : saldo - monto;
}

}  // namespace noravik::receivables

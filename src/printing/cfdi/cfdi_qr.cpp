/*
 * Builds the text encoded in a CFDI's QR code from the UUID, both RFCs, the total and the seal.
 * Every input is first trimmed of spaces, tabs and line breaks, and an "&" in either RFC is
 * escaped. The total is normalized through core::Decimal when it parses. The 3.3/4.0 form appends
 * a query to kCfdiVerificationUrl; the 3.2 form writes a fixed-width total and carries no page
 * address or seal.
 */
#include "printing/cfdi/cfdi_qr.h"

#include "platform/core/decimal.h"
#include "printing/forms/print_records.h"

namespace noravik::printing {
namespace {

std::string rfcText(std::string_view rfc) {
  std::string out;
  for (char c : rfc) {
    if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

std::string trimmed(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(a, b - a + 1));
}

}  // namespace

std::string qrTotal(std::string_view total) {
  std::string t = trimmed(total);
  // Example: "1160" becomes "1160.000000", then loses its zeros to "1160.", then gains one back as
  // "1160.0". Text that does not parse keeps its own form, so "abc" becomes "abc.0".
  if (auto d = core::Decimal::parse(t)) t = d->toFixed(6);
  if (t.empty()) t = "0";
  if (t.find('.') == std::string::npos) return t + ".0";
  while (t.back() == '0') t.pop_back();
  if (t.back() == '.') t += '0';
  return t;
}

std::string cfdiQrQuery(std::string_view uuid, std::string_view issuerRfc, std::string_view receiverRfc,
                        std::string_view total, std::string_view seal) {
  const std::string s = trimmed(seal);
  // A seal of eight characters or fewer is taken whole; an empty seal leaves "fe=" with nothing
  // after it.
  const std::string fe = s.size() > 8 ? s.substr(s.size() - 8) : s;
  return "id=" + trimmed(uuid) + "&re=" + rfcText(trimmed(issuerRfc)) +
         "&rr=" + rfcText(trimmed(receiverRfc)) + "&tt=" + qrTotal(total) + "&fe=" + fe;
}

std::string cfdiQrText(std::string_view uuid, std::string_view issuerRfc, std::string_view receiverRfc,
                       std::string_view total, std::string_view seal) {
  return std::string(kCfdiVerificationUrl) + "?" + cfdiQrQuery(uuid, issuerRfc, receiverRfc, total, seal);
}

std::string cfdiQrText32(std::string_view uuid, std::string_view issuerRfc, std::string_view receiverRfc,
                         std::string_view total) {
  std::string tt = trimmed(total);
  const auto d = core::Decimal::parse(tt);
  // The absolute value is written, so "-1160" gives "1160.000000". A total that does not parse
  // becomes zero.
  tt = (d ? d->abs() : core::Decimal()).toFixed(6);
  // Pads on the left to 17 characters, which is ten integer digits, the point and six decimals.
  // Example: "0.000000" gets nine zeros, giving "0000000000.000000". Totals with more than ten
  // integer digits stay longer.
  if (tt.size() < 17) tt.insert(0, 17 - tt.size(), '0');
  return "?re=" + rfcText(trimmed(issuerRfc)) + "&rr=" + rfcText(trimmed(receiverRfc)) + "&tt=" + tt +
         "&id=" + trimmed(uuid);
}

}  // namespace noravik::printing

/*
 * Turns a bank's SPEI transfer receipt (XML text, or a file of at most 1 MiB) into a SpeiTransfer
 * and then copies it onto a payment. readSpei parses the text, finds the SPEI_Tercero element and
 * reads each attribute into an optional. A missing value stays empty. A malformed date, time or
 * amount is also left empty, but it is listed in `refused` rather than failing the read. Bank RFCs
 * come from a BankRfcLookup, which catalogBankRfc builds over the SAT bank catalog. applySpei then
 * overwrites only the fields the transfer actually gave.
 */
#include "payments/spei_import.h"

#include <fstream>
#include <sstream>

#include "data/catsat_store.h"
#include "platform/core/error.h"
#include "platform/xslt/xml_document.h"

namespace noravik::payments {

using core::Decimal;

namespace {

constexpr const char* kContext = "Recuperando Datos SPEI";
constexpr const char* kNoSpei = "El archivo no es un comprobante de transferencia SPEI.";

// Empty text is refused, so an empty part of a date or time never counts as a number.
bool allDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// "yyyy-mm-dd" of a day that exists.
std::optional<core::Date> isoDate(const std::string& s) {
  // The shape is checked first (four, two and two digits split by dashes), so the stoi calls below
  // only ever see digits; ymd.ok() then drops days that do not exist, such as a 30th of February.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !allDigits(s.substr(0, 4)) ||
      !allDigits(s.substr(5, 2)) || !allDigits(s.substr(8, 2)))
    return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(std::stoi(s.substr(0, 4))),
                                        std::chrono::month(static_cast<unsigned>(std::stoi(s.substr(5, 2)))),
                                        std::chrono::day(static_cast<unsigned>(std::stoi(s.substr(8, 2))))};
  if (!ymd.ok()) return std::nullopt;
  return core::Date(ymd);
}

// "hh:mm:ss" with an optional fraction, which is cut.
std::optional<std::string> clockTime(std::string s) {
  // A fraction is cut before the shape check, so "12:30:45.250" becomes "12:30:45"; a dot followed
  // by nothing, or by anything but digits, refuses the value.
  if (const size_t dot = s.find('.'); dot != std::string::npos) {
    if (!allDigits(std::string_view(s).substr(dot + 1))) return std::nullopt;
    s.resize(dot);
  }
  // Hours above 23 and minutes or seconds above 59 are refused, so a leap second "60" does not
  // pass.
  if (s.size() != 8 || s[2] != ':' || s[5] != ':' || !allDigits(s.substr(0, 2)) ||
      !allDigits(s.substr(3, 2)) || !allDigits(s.substr(6, 2)) || std::stoi(s.substr(0, 2)) > 23 ||
      std::stoi(s.substr(3, 2)) > 59 || std::stoi(s.substr(6, 2)) > 59)
    return std::nullopt;
  return s;
}

}  // namespace

BankRfcLookup catalogBankRfc(std::shared_ptr<data::CatalogStore> catalogs) {
  // The shared_ptr is captured by value, so the catalog lives as long as any copy of the lookup; a
  // null catalog or an empty name answers "" without a query.
  return [catalogs](const std::string& bankName) -> std::string {
    if (!catalogs || bankName.empty()) return {};
    try {
      // At most one row is asked for, holding only the RFC column and matched on descripcion; a
      // missing row or a non-text first cell also gives "".
      const data::CatalogRows rows = catalogs->select(
          "catBanco.txt", {"RFC"}, {{"descripcion", data::CatalogFilter::Op::Equal, bankName}}, 1);
      if (rows.rows.empty() || !rows.rows.front().front().isText()) return {};
      return rows.rows.front().front().asText();
    } catch (const std::exception&) {
      return {};  // without the catalog the RFC stays empty
    }
  };
}

SpeiTransfer readSpei(std::string_view text, const BankRfcLookup& bankRfc) {
  xslt::ParseError error;
  const auto doc = xslt::XmlDocument::parse(text, error);
  if (!doc) throw core::Error(kNoSpei, kContext, {error.message});
  const xml::Element root = doc->root();
  // The receipt may be the root itself or sit under another root, as long as a SPEI_Tercero
  // element is found.
  const xml::Element tercero = root.localName() == "SPEI_Tercero" ? root : root.findFirst("SPEI_Tercero");
  if (!tercero) throw core::Error(kNoSpei, kContext);

  SpeiTransfer t;
  // Answers nothing for a null element too, so Concepto and MontoPago below read as absent when
  // there is no Beneficiario.
  auto attribute = [](const xml::Element& e, const char* name) -> std::optional<std::string> {
    if (!e || !e.hasUnqualifiedAttribute(name)) return std::nullopt;
    return e.unqualifiedAttribute(name);
  };
  t.sello = attribute(tercero, "sello");
  t.numeroCertificado = attribute(tercero, "numeroCertificado");
  t.cadenaCDA = attribute(tercero, "cadenaCDA");
  // A malformed date or time does not fail the read: the field stays empty and the raw value goes
  // into `refused` as "Atributo: valor".
  if (auto f = attribute(tercero, "FechaOperacion")) {
    t.fechaOperacion = isoDate(*f);
    if (!t.fechaOperacion) t.refused.push_back("FechaOperacion: " + *f);
  }
  if (auto h = attribute(tercero, "Hora")) {
    t.hora = clockTime(*h);
    if (!t.hora) t.refused.push_back("Hora: " + *h);
  }
  t.claveSpei = attribute(tercero, "ClaveSPEI");

  // The party is set only when the element has both an RFC attribute and its bank name, while the
  // account is read even without them; an empty lookup gives an empty bank RFC.
  auto party = [&](const char* element, const char* bankAttribute, std::optional<SpeiParty>& out,
                   std::optional<std::string>& cuenta) {
    const xml::Element e = tercero.findFirst(element);
    if (!e) return;
    if (attribute(e, "RFC"))
      if (auto banco = attribute(e, bankAttribute)) out = SpeiParty{*banco, bankRfc ? bankRfc(*banco) : ""};
    cuenta = attribute(e, "Cuenta");
  };
  party("Beneficiario", "BancoReceptor", t.beneficiario, t.ctaBeneficiario);
  party("Ordenante", "BancoEmisor", t.ordenante, t.ctaOrdenante);
  // Concept and amount are read from the beneficiary element, not from SPEI_Tercero.
  const xml::Element beneficiario = tercero.findFirst("Beneficiario");
  t.concepto = attribute(beneficiario, "Concepto");
  if (auto m = attribute(beneficiario, "MontoPago")) {
    t.monto = Decimal::parse(*m);
    if (!t.monto) t.refused.push_back("MontoPago: " + *m);
  }
  return t;
}

SpeiTransfer readSpeiFile(const std::filesystem::path& file, const BankRfcLookup& bankRfc) {
  std::error_code ec;
  // An unreadable size, or a file over 1024 * 1024 bytes, is refused with the file's name before
  // anything is read.
  const auto size = std::filesystem::file_size(file, ec);
  // A transfer receipt is a few kilobytes.
  if (ec || size > 1024 * 1024) throw core::Error(kNoSpei, kContext, {file.filename().string()});
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  // A failed read other than reaching end of file refuses the file; otherwise the whole text is
  // parsed as readSpei does.
  if (!in && !in.eof()) throw core::Error(kNoSpei, kContext, {file.filename().string()});
  return readSpei(buffer.str(), bankRfc);
}

namespace {

// A party's bank RFC, bank and account, each where the receipt has it.
void applyParty(const std::optional<SpeiParty>& party, const std::optional<std::string>& account,
                std::string& rfcBanco, std::string& banco, std::string& cuenta) {
  // Bank name and bank RFC move together: the party sets both, or neither changes.
  if (party) {
    rfcBanco = party->rfcBanco;
    banco = party->banco;
  }
  if (account) cuenta = *account;
}

}  // namespace

// Beneficiary values fill the CtaBen fields and ordering-party values fill the CtaOrd ones, each
// field changing only when the transfer holds its value. The key, concept and amount go only to
// `shown`, never into the payment.
void applySpei(const SpeiTransfer& t, Payment& p, SpeiShown& shown) {
  BankData& b = p.banco;
  if (t.sello) b.selloPago = *t.sello;
  if (t.numeroCertificado) b.certPago = *t.numeroCertificado;
  if (t.cadenaCDA) b.cadPago = *t.cadenaCDA;
  if (t.fechaOperacion) p.fecha = *t.fechaOperacion;
  if (t.hora) p.hora = *t.hora;
  if (t.claveSpei) shown.claveSpei = *t.claveSpei;
  applyParty(t.beneficiario, t.ctaBeneficiario, b.rfcEmisorCtaBen, b.bancoBeneficiario, b.ctaBeneficiario);
  if (t.concepto) shown.concepto = *t.concepto;
  if (t.monto) shown.monto = *t.monto;
  applyParty(t.ordenante, t.ctaOrdenante, b.rfcEmisorCtaOrd, b.bancoOrdenante, b.ctaOrdenante);
}

}  // namespace noravik::payments

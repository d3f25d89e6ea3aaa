#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "payments/receipt_model.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

namespace noravik::data {
class CatalogStore;
}

// The SPEI transfer receipt (the bank's CEP XML) read into a payment.
namespace noravik::payments {

// The RFC of a bank by its name ("" when the catalog does not know it).
using BankRfcLookup = std::function<std::string(const std::string& bankName)>;
// The lookup over the SAT bank catalog ("catBanco": descripcion, RFC), names compared ignoring case.
BankRfcLookup catalogBankRfc(std::shared_ptr<data::CatalogStore> catalogs);

// A party of the transfer: its bank's name and the bank's RFC (never the party's own RFC, which may be a
// person's, a CURP or "ND": the payment's RFC fields hold the bank's).
struct SpeiParty {
  std::string banco, rfcBanco;
};

// What the file gave, value by value; a value the file lacks (or holds in an impossible form) is
// empty and leaves its field as it was.
struct SpeiTransfer {
  std::optional<std::string> sello, numeroCertificado, cadenaCDA;
  std::optional<core::Date> fechaOperacion;
  std::optional<std::string> hora;  // "hh:mm:ss" (a fraction of a second is cut)
  std::optional<std::string> claveSpei;
  std::optional<SpeiParty> beneficiario, ordenante;  // read only with the party's RFC
  std::optional<std::string> ctaBeneficiario, concepto, ctaOrdenante;
  std::optional<core::Decimal> monto;
  std::vector<std::string> refused;  // values in an impossible form, as "Atributo: valor"
};

// What the payment page only shows of a transfer.
struct SpeiShown {
  std::string claveSpei, concepto;
  core::Decimal monto;
};

// Reads a transfer receipt: no document type declaration, no entity and no network; a text that is
// not such a receipt throws core::Error with the message to show.
SpeiTransfer readSpei(std::string_view text, const BankRfcLookup& bankRfc);
SpeiTransfer readSpeiFile(const std::filesystem::path& file, const BankRfcLookup& bankRfc);

// Puts what the transfer gave into the payment and what is only shown into `shown`.
void applySpei(const SpeiTransfer& t, Payment& p, SpeiShown& shown);

}  // namespace noravik::payments

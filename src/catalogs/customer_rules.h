#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset_dbf.h"
#include "platform/core/value.h"

// The customer editor's rules that need no window: RFC and e-mail checks, cleaning of typed text and
// the fields only the program writes.
namespace noravik::catalogs {

inline constexpr const char* kRfcInvalid =
    "Estructura del R.F.C. es Inválida (XXXX999999XXX).\r\nSi Deja el Dato en Blanco o RFC Inválido no "
    "Podrá Generar Facturas.";

// The customer's ledger: balances and purchase totals kept by the receivables and the sales, never
// typed, pasted or imported.
const std::vector<std::string>& customerLedgerFields();

// The RFC without blanks and "-".
std::string rfcCleaned(std::string_view rfc);
// Whether the whole (trimmed) RFC has the SAT structure: 3 or 4 letters (Ñ and & included), 6
// digits and a 3-character homoclave.
bool rfcStructureValid(std::string_view rfc);
// The RFCs of the general public and of foreign customers, which many customers share.
bool rfcIsGeneric(std::string_view rfc);
// The key of another customer (not record `except`) with that RFC in the "RFC" order, each form in
// `forms` sought as given; nothing when none. The data set's state is restored.
std::optional<std::string> rfcHolder(data::TDBFDataSet& ds, const std::vector<std::string>& forms,
                                     uint32_t except);
std::string rfcExistsText(std::string_view rfc);

// Whether the SAT catalog `file` of DIR_CATSAT ("catRegimenFiscal.txt") has `key` in its key column
// (its first). A catalog not installed, or one that cannot be read, lets every key through.
bool satCatalogHas(const char* file, std::string_view key);

// The key as the SAT catalog `file` writes it when the catalog has it, letter case ignored ("g03" ->
// "G03"); a catalog not installed gives the key in capitals, and a key it lacks comes back as given.
std::string satCatalogKey(const char* file, std::string_view key);

// What keeps a customer out of the table, as a reason in lower case ("sin nombre", "el régimen
// fiscal \"999\" no está en el catálogo del SAT"), or an empty text: no name, or a regime or CFDI use
// that the SAT's catalog does not have. Empty codes pass: they are chosen later.
std::string customerRefusal(std::string_view nombre, std::string_view regimen, std::string_view usoCfdi);
// The same as the customer page says it, a sentence ending in "\r\nCorrija y Reintente.".
std::string customerRefusalText(std::string_view nombre, std::string_view regimen, std::string_view usoCfdi);

// What an electronic invoice asks of its customer, as the customer's row keeps it.
struct InvoiceCustomer {
  std::string rfc, nombre, direccion, numExterior, colonia, ciudad, estado, pais, codPostal;
  std::string regimen{};
};
// The first of those data that is empty, in the order the invoice asks for them (the regime last):
// its field ("RFC", "NOMBRE", "DIRECCION", "NOEXTERIOR", "COLONIA", "CIUDAD", "ESTADO", "PAIS",
// "CODPOSTAL", "REGFISCAL") and the sentence that says so ("Dato Colonia No debe estar Vacío.").
struct MissingDatum {
  std::string field;
  std::string message;
};
std::optional<MissingDatum> invoiceDatumMissing(const InvoiceCustomer& c);
// The regime's key as stored, "601" or "601-General de Ley...": its key.
std::string regimenKey(std::string_view regimen);

// An e-mail address as the list accepts it (letter case ignored).
bool emailValid(std::string_view address);
// Why an address typed in "Correo:" and not added to the list cannot be kept.
std::string typedMailRefusal(std::string_view address);
// CORREOS split at "," (blank entries dropped) and joined back.
std::vector<std::string> emailsSplit(std::string_view correos);
std::string emailsJoined(const std::vector<std::string>& addresses);

// Line breaks out, runs of blanks reduced to one, both ends trimmed.
std::string spacesCleaned(std::string_view text);

// "Pegar Datos Registro": a copied customer record (field by field, in the table's order) into the
// current row or edit buffer, except the key, the name and the ledger.
void pasteCustomer(data::TDBFDataSet& ds, const std::vector<core::Value>& record);

}  // namespace noravik::catalogs

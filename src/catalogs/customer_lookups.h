#pragma once

#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset_dbf.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

namespace noravik::catalogs {

// A text setting, empty when missing.
std::string appdataText(std::string_view name);

// ---- names ----

// The customer's name for a key, with "<key>-" before it when `withKey`. When `kind` is given and the
// key is the counter-sale customer (`CONFIG_ClaveMostrador`), the name typed on that document comes
// from `mostrado` (warehouse `cAlmacenClave` + kind + `serieFolio`), cut to `width` when one is given,
// else trimmed; otherwise the customer's NOMBRE, trimmed. A key found nowhere gives the prefix alone.
// Both data sets are left exactly as they were: order, scope, filter and row.
std::string CLIENTE_SEEK(data::TDBFDataSet& clientes, data::TDBFDataSet* mostrado, std::string_view key,
                         bool withKey = true, std::string_view kind = {}, std::string_view serieFolio = {},
                         int width = 0);
// The same on data sets the caller has ordered for it: `mostrado` is sought by kind + serie + folio
// in its active order, and names keep their blanks.
std::string BUSCACLIENTE(std::string_view key, data::TDBFDataSet& clientes, bool withKey = true,
                         data::TDBFDataSet* mostrado = nullptr, std::string_view kind = {},
                         std::string_view serieFolio = {});

// The keys of the customers whose NOMBRE contains `text` (letter case ignored), joined by "$", for
// the registers' filter by customer; a number is its key zero-filled instead. The data set keeps its
// order and row.
std::string NOMBRECLAVESLISTA(data::TDBFDataSet& clientes, std::string_view text);

// The current customer's e-mail addresses: CORREOS split at ",", trimmed, without empty ones and
// repeats, in their order.
std::vector<std::string> CLIENTECORREOS(const data::TDBFDataSet& clientes);

// ---- calculated grid texts of the current customer ----
std::string RFCURP(const data::TDBFDataSet& clientes);        // RFC / CURP
std::string CLIEREPEMA(const data::TDBFDataSet& clientes);    // name / representative / e-mails
std::string TELPARRESCEL(const data::TDBFDataSet& clientes);  // office / home / fax telephones
std::string DIRCOLCDEDO(const data::TDBFDataSet& clientes);   // street / colonia / place, state, country
std::string CREDITOS(const data::TDBFDataSet& clientes);      // limit and days, or "Sin Autorizar"
// Adds the grid columns above to a customers data set as calculated fields (cNomRepeMa, cTelPRC,
// cDirColCEdo, nCreditos, cRFCURP), once.
void addCustomerGridFields(data::TDBFDataSet& clientes);

// ---- purchases from the invoices ----

// What the customer `clave` was invoiced in the month and in the year of `day` (up to that day's
// month's end and the year's end), in pesos: the invoices' totals times their exchange rate, those
// cancelled or being cancelled left out. `facturas` is read by its "Cliente" order; its position is
// kept.
struct CustomerPurchases {
  core::Decimal month, year;
};
CustomerPurchases customerPurchases(data::TDBFDataSet& facturas, const std::string& clave, const core::Date& day);
// Adds nCompraMes and nCompraAnio to a customers data set: the purchases of the current customer in
// the working date's month and year, read from `facturas`.
void addCustomerPurchaseFields(data::TDBFDataSet& clientes, std::shared_ptr<data::TDBFDataSet> facturas);

// ---- purchase accumulators ----

// Posts (`add`) or takes back one document's total in the customer's month row (CREDITO for
// condition "R", CONTADO for "C") and in the customer's MENSUAL, ANUAL and ULTFCOMPRA: a sale of a
// later year starts ANUAL again, one of a later month moves MENSUAL into ANUAL first. `clientes`
// must stand on the customer. Throws core::Error when a row cannot be locked.
void PROVCLIEXCV(data::TDBFDataSet& meses, data::TDBFDataSet& clientes, const std::string& clave,
                 const core::Decimal& amount, const std::string& condicion, const core::Date& fecha,
                 bool add);
// A cancelled sale leaves the current customer's ANUAL and MENSUAL.
void CLIERESTAVENTA(data::TDBFDataSet& clientes, const core::Decimal& amount, const std::string& condicion,
                    const core::Date& fecha);
// A sale whose cancellation was undone comes back into the current customer's ANUAL and MENSUAL.
void CLIESUMAVENTA(data::TDBFDataSet& clientes, const core::Decimal& amount, const core::Date& fecha);

// ---- products ----

// The product look-up the sales editors mount: this edition has no product catalog, so every code is
// "not found".
struct ArticuloEncontrado {
  std::string codigo, descripcion;
};
std::optional<ArticuloEncontrado> ARTI_SEEK(std::string_view codigo, bool soft = false);

}  // namespace noravik::catalogs

#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/datasource_dbf.h"
#include "invoices/invoice_helpers.h"
#include "invoices/invoice_print.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

// The register's less used actions on one invoice (or a set of them), without windows. Each takes the
// company's data source and the invoice's series and folio; questions and inputs come through the
// caller's functions, and every write is one transaction under the record's lock.
namespace noravik::invoices {

// A yes/no question; none: the system question hook (default "no").
using Question = std::function<bool(const std::string& text)>;
// An input box preloaded with the current text; nothing when cancelled.
using TextInput = std::function<std::optional<std::string>(const std::string& current)>;

// Toggles the invoice's PROTOCOLO flag once the user agrees; answers the flag as stored afterwards.
// Throws core::Error when the invoice is missing or the row cannot be written.
bool PonProtocolo(const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                  const std::string& folio, const Question& ask = {});

// The walk-in customer's name of the invoice ("Mostrador"), changed to what the input answers.
// False when the invoice has no walk-in row or the input was cancelled.
bool CambiaMostrador(const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                     const std::string& folio, const TextInput& input);

// The invoice's HORA := `hora` ("hh:mm" or "hh:mm:ss", stored as "hh:mm:ss"). Throws core::Error
// "La hora no es válida." for anything else.
void GrabaHora(const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
               const std::string& folio, const std::string& hora);

// Sums over the invoice's lines: quantity x price, and the IVA, IEPS and ISH of each line's amount.
struct TotalesPartidas {
  core::Decimal importe, iva, ieps, ish;
};
TotalesPartidas CalculaTotal(const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                             const std::string& folio);

// A credit CFDI invoice's SALDO := TOTAL minus what the active payment receipts relating its UUID paid.
// Answers the new balance; nothing (and no write) for a cash invoice, one that is not a CFDI, or one
// without a UUID.
std::optional<core::Decimal> VerifiCFDPago(const std::shared_ptr<data::TDataSource>& source,
                                           const std::string& serie, const std::string& folio);

// ---- the earlier print ----

// The register's print (DocPrint) in an earlier form: the same steps through `printer` (the gate and
// the stamp, the print and the PDF, the mail of a first print, the printed and mailed marks), on the
// printer of LPT_Factura and the first format of FORMS_Factura ("FacturaCFDi40.z" when it names none) as
// the settings hold them now, whatever `printer` was set to. The printer's settings are left as they
// were.
InvoicePrintResult DOCPRINTFACTURAS(InvoicePrinter& printer, const std::string& serie,
                                    const std::string& folio, bool desdePago = false, bool multiples = false);

// ---- rebuilding lost lines ----

struct RecuperaOptions {
  std::shared_ptr<data::TDataSource> temp;  // the folder of "FPartida.dbf"; none: only the XML
  std::filesystem::path dirXml;             // DIR_XML; empty: the setting
  std::string rfc;                          // the company's RFC; empty: EMPRESA_RFC
  ArticleLookup articulos;
  ProgressText progress;
};
enum class Recuperacion {
  ConPartidas,  // the invoice has lines: left alone
  Temporal,     // rebuilt from the temporary lines
  Xml,          // rebuilt from its stamped XML
  SinDatos,     // nothing found to rebuild from
  NoExiste,     // the invoice is not stored
  EnCurso,      // another rebuild is running
};
struct RecuperaResult {
  std::string serie, folio;
  Recuperacion como = Recuperacion::SinDatos;
  size_t partidas = 0;
};
// For each invoice without lines: its rows of the temporary "FPartida.dbf", else those of its stamped
// XML ("Fact_" + series + folio + ".XML" in the XML folder, else "Recuperados/" + RFC + series + folio
// + "*.XML"). Not re-entered while running.
std::vector<RecuperaResult> RecuperaPartidas(const std::shared_ptr<data::TDataSource>& source,
                                             const std::vector<std::pair<std::string, std::string>>& facturas,
                                             const RecuperaOptions& options = {});

// ---- cash cut and articles sold ----

struct CorteCajaOptions {
  core::Date fecha;
  std::optional<core::Date> fechaFin;  // a range
  bool desglosarEfectivo = false;      // each cash payment on a row of its own
};
struct CorteCajaFila {
  core::Date fecha;
  std::string concepto;   // the payment-form key ("01")
  std::string formaPago;  // its name
  std::string serie, folio, documento, autoriza;
  core::Decimal monto, recibido, cambio, total;
};
// The invoices' cash-register rows of the date or range by day and payment form; the cash rows of a
// day merged into one unless they are broken down. `formaPago` names a key (none: the SAT catalog,
// else the stored text).
std::vector<CorteCajaFila> corteCajaFilas(
    const std::shared_ptr<data::TDataSource>& source, const CorteCajaOptions& options,
    const std::function<std::string(const std::string&)>& formaPago = {});
// "Corte de Caja: " + date, or "Corte de Caja: de " + date + " al " + end date.
std::string corteCajaTitulo(const CorteCajaOptions& options);

struct ArticuloVendido {
  std::string codigo, descrip, unidad;
  core::Decimal cantidad, precio, importe;
};
// One row per article code over the lines of the active invoices of the date or range, by code: the
// summed quantity, the price of its first line and their product.
std::vector<ArticuloVendido> articulosVendidos(const std::shared_ptr<data::TDataSource>& source,
                                               const core::Date& fecha,
                                               const std::optional<core::Date>& fechaFin = std::nullopt);
std::string articulosVendidosTitulo(const core::Date& fecha, const std::optional<core::Date>& fechaFin);

}  // namespace noravik::invoices

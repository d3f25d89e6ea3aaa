#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cfdi_services/cfdi_source.h"
#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/value.h"

// Helpers of the invoice module that other folders and the register's actions share: keys, print
// addresses, the read-only view from the customer statement, lines rebuilt from a stamped XML and the
// split of a document into invoices of a limited amount.
namespace noravik::invoices {

// ---- keys ----

// A series as the tags compare it: padded with blanks to the company's series width.
std::string serieKey(const std::string& serie);
// A folio as the tags compare it: a folio of digits zero-filled to the folio width, any other padded
// with blanks.
std::string folioKey(const std::string& folio);

// The company's invoices table stood on one invoice ("Folios" order); nullptr when it is not there.
std::shared_ptr<data::TDBFDataSet> openInvoice(const std::shared_ptr<data::TDataSource>& source,
                                               const std::string& serie, const std::string& folio);

// Writes fields of the data set's current row in one transaction of `source`, under the row's lock;
// `fields` works the values out from the row as read under that lock. Throws core::Error.
using FieldValues = std::vector<std::pair<std::string, core::Value>>;
void writeLocked(data::TDataSource& source, data::TDBFDataSet& ds,
                 const std::function<FieldValues()>& fields);

// An invoice as the CFDI services read it (its row, CFDDocs row, customers, lines), with the
// company's own naming and filing of its files ("Fact_" prefix). Nothing when the invoice is missing.
std::unique_ptr<cfdi_services::CfdiSource> invoiceCfdiSource(const std::shared_ptr<data::TDataSource>& source,
                                                             const std::string& serie,
                                                             const std::string& folio);

// ---- print addresses ----

// The branch into the print data: with electronic invoicing on, oXML's `cLugarDeExpedicion` (the
// branch's postal code for CFDI 4.0 and 3.3, else its city and state); with `lSucursal` the branch's
// own data into oAlmacen. Members whose field the table lacks stay unset.
void DATALMACEN(core::Object& oAlmacen, const data::TDBFDataSet& almacen, core::Object& oXML,
                bool lSucursal = false);
// The address members of DATALMACEN from any address row.
void REPDATOSCLIEXDIR(core::Object& o, const data::TDBFDataSet& row);
// With electronic invoicing on, the issuer's address from the company settings into `o`: a walk-in
// customer prints with the issuer's address.
void DATPARAMS(core::Object& o);

// ---- the read-only view from the customer statement ----

// What the invoice page shows at the top of an invoice opened from the statement.
struct KardexFactura {
  std::string serie, folio;
  core::Date fecha;
  std::string hora;
  bool cancelada = false;    // "Cancelado" label shown
  int condicion = 0;         // radio position: 1 cash, 2 credit (0: neither)
  bool ivaIncluido = false;  // "I.V.A. Incluido": DESGLOSIVA "N"
  core::Decimal ivaTasa;     // the invoice's IVA rate
  std::string cliente;
};
// The invoice of a statement's folio key (series and folio as stored, side by side); nothing when
// the key is not an invoice.
std::optional<KardexFactura> kardexFactura(const std::shared_ptr<data::TDataSource>& source,
                                           const std::string& serieFolio);

// ---- lines from a stamped XML ----

// What the article catalog gives a rebuilt line.
struct ArticuloPartida {
  std::string descrip, unimedida, unimedcve, cveproser;
  core::Decimal costo, iva, iepstasa, ish;
  bool exento = false;
};
// Looks an article up by its code padded to 15; nothing when the catalog lacks it.
using ArticleLookup = std::function<std::optional<ArticuloPartida>(const std::string& codigo)>;
// The busy box's text: "Recuperando XML Partidas" and the file name, then per line the file name,
// "*" and the article code.
using ProgressText = std::function<void(const std::string& text)>;

struct XmlLinesResult {
  bool ok = false;  // the voucher carried a series or a folio
  std::string serie, folio;
  size_t lines = 0;   // lines appended
  std::string error;  // why nothing was appended although the voucher had a key
};
// Appends the voucher's concepts as lines of the invoice that the voucher itself names (its Serie and
// Folio, padded as stored), in one transaction. An article the catalog lacks takes its description,
// unit and SAT keys from the voucher. A voucher whose invoice is not stored appends nothing.
XmlLinesResult RECUPERAPARTIDASDEXML(const std::shared_ptr<data::TDataSource>& source,
                                     const std::filesystem::path& xmlFile,
                                     const ArticleLookup& articulos = {}, const ProgressText& progress = {});

// ---- an invoice from a quotation or a sales note ----

// The source document: its header row (positioned on it), its lines table and the kind ('C' a
// quotation, 'N' a sales note), on the invoices' data source. The lines are found by ALMACEN + SERIE
// + FOLIO; a note's cash-register rows are its CajaPago rows of kind "n".
struct DocumentoOrigen {
  char tipo = 'C';
  std::shared_ptr<data::TDBFDataSet> encabezado;
  std::shared_ptr<data::TDBFDataSet> partidas;
};
struct FacturaGenerada {
  std::string serie, folio;
  std::string mensaje;  // "Se Generó la Factura con Folio:" and the folio
};
// Draws the next invoice folio inside the caller's transaction; throws core::Error when it cannot.
using FolioDraw = std::function<std::string(data::TDataSource& source)>;
// The next folio of the parameters row (FOLFACTURA), under the table's file lock held to the end of
// the transaction, zero-filled, skipping folios already in the invoices table.
std::string folioFacturaSiguiente(data::TDataSource& source);

// Turns the document into an invoice in one transaction: the invoice and CFDI rows copied from it,
// its lines, (for a note) its cash-register rows and its tax rows, and the document marked as
// invoiced. Throws core::Error ("Error al Generar Folio de Factura" when no folio can be drawn);
// nothing is written then.
FacturaGenerada FACTURADOC(const std::shared_ptr<data::TDataSource>& source, const DocumentoOrigen& origen,
                           const core::Date& fechaTrabajo, const FolioDraw& folio = {});

// ---- a document split into invoices of a limited amount ----

struct LineaMonto {
  core::Decimal precio, descuento, cantidad;
  core::Decimal traslados, retenciones;  // the line's tax rows
};
struct FacturaPlaneada {
  core::Decimal monto;
  std::vector<size_t> lineas;  // positions in the document
};
// The line's amount: r((price - discount) x quantity, 2) + r(transfers - retentions, 2).
core::Decimal montoLinea(const LineaMonto& l);
// Invoices filled in line order: a line above the limit goes alone into an empty invoice, others join
// the current invoice while its sum stays within the limit; a new one is opened when none fits.
std::vector<FacturaPlaneada> FACTURADOC2MIL(const std::vector<LineaMonto>& lineas,
                                            const core::Decimal& limite = core::Decimal(2000));
// The plan as the list box shows it: {"Factura n", amount} numbered from 2, then {"Total ", total}.
core::Value planRows(const std::vector<FacturaPlaneada>& plan, const core::Decimal& total);

}  // namespace noravik::invoices

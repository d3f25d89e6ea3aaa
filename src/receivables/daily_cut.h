#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/dataset_dbf.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

namespace noravik::receivables {

// What the daily cut dialog ("Cortes") hands to the register that prints the cut. The controls
// that change nothing in a cut ("Horario:", "Caja", "Vendedor", "Departamento:") are not here.
struct CutOptions {
  std::string cTipoDoc = "f";
  std::string titulo;          // "Título del Corte"
  core::Date fecha;            // "Inicial:"
  bool ciclo = false;          // "Final:" ticked: a range
  core::Date fechaFin;         // "Final:"
  bool separarFechas = false;  // "Separar por Días"
  bool pautado = false;        // "Simular Pautado"
  bool soloTotales = false;    // "Sólo Totales"
  bool preview = true;         // "Vista Preliminar"
  bool porFormato = false;     // "Archivo del Corte:" ticked
  std::string formato;         // the print format's file name
  bool sinNotaVenta = true;    // "Excluir de Nota Venta"
  // The dates the cut covers: the start alone unless "Final:" is ticked.
  std::pair<core::Date, core::Date> range() const { return {fecha, ciclo ? fechaFin : fecha}; }
};

// A register that prints daily cuts: the dialog calls it back through this interface.
class CutRegister {
 public:
  virtual ~CutRegister() = default;
  // The cut through the chosen print format ("Archivo del Corte:" ticked).
  virtual void DiarioVentaFormato(const CutOptions& cut) = 0;
  // The fixed-layout cut.
  virtual void DiarioVentaFijo(const CutOptions& cut) = 0;
};

// "&Aceptar" of the cut dialog: the register's format cut when "Archivo del Corte:" is ticked, else
// its fixed cut.
void acceptCut(const CutOptions& cut, CutRegister& owner);

// The common set-up of the cut, collection and statement reports.
struct ReportSetup {
  std::string printer;               // first item of LPT_CORTES; empty: the default printer
  std::vector<std::string> headers;  // header lines
  std::vector<std::string> titles;   // title lines (the folio title)
  bool summary = false;
  bool preview = true;
  std::string subtotalCaption = "Subtotales:";
  std::string totalCaption = "Sumas Totales:";
};
// What a caller offers to the set-up: each part only when the caller has it.
struct ReportCaller {
  std::optional<std::string> titulo;                        // the caller's title control
  std::optional<std::pair<core::Date, core::Date>> fechas;  // start and end of its date controls
  std::optional<bool> ciclo;                                // its "Final:" / "Rango" tick
  std::optional<bool> soloTotales;
  std::optional<bool> preview;
};
// `lptCortes`: the setting LPT_CORTES (";"-separated; empty when missing).
ReportSetup REPORTEXCORTES(const ReportCaller& caller, const std::string& lptCortes,
                           const std::string& title = {}, const std::string& folioTitle = {});

// The long date of the set-up's second header line, "dd de mmmmmmmmmm de yyyy".
std::string longDate(const core::Date& d);

// ---- the fixed-layout daily cut ----

// One document of the fixed daily cut.
struct CutRow {
  std::string serie, folio, cliente, nombre, status, condicion;
  core::Date fecha;
  core::Decimal subtotal, iva, total;
};
struct CutTotals {
  core::Decimal subtotal, iva, total, contado, credito, cancelado;
  int documentos = 0, cancelados = 0;
};
// The documents of the range for the fixed cut ("FA" invoices, "NC" credit notes), in date order;
// the "Fecha" order of `docs` is walked with a scope over the range. Cancelled documents count
// apart and add nothing to the totals.
std::vector<CutRow> DIARIOCORTEFIJO(data::TDBFDataSet& docs, const std::string& kind, const CutOptions& cut,
                                    CutTotals* totals = nullptr);

// ---- printer and format of the registers ----

// The printer setting's new value after the picker accepted: printer + ";" + "Sí"/"No" + ";" + copies.
struct PrinterChoice {
  std::string printer;
  bool preview = false;
  int copies = 1;
};
// "Change printer" of a register over the setting `setting` (LPT_Factura ...): nothing at all
// without right 278 unless a supervisor; otherwise the picker (preset with the current value) and,
// when accepted, the new value stored. Answers whether the setting changed.
bool CAMBIARIMPRESORA(const std::string& setting, bool granted,
                      const std::function<std::optional<PrinterChoice>(const std::string& current)>& picker,
                      const std::function<std::string(const std::string&)>& get,
                      const std::function<void(const std::string&, const std::string&)>& set);
// "Change format": right 279; the chosen format's name, trimmed.
bool CAMBIAFORMATO(const std::string& setting, bool granted,
                   const std::function<std::optional<std::string>(const std::string& current)>& picker,
                   const std::function<std::string(const std::string&)>& get,
                   const std::function<void(const std::string&, const std::string&)>& set);
inline constexpr int kRightChangePrinter = 278;
inline constexpr int kRightChangeFormat = 279;

// ---- Excel template tags ----

// The tags of an Excel template; a tag set twice keeps the last value.
class ExcelTags {
 public:
  void set(const std::string& tag, const std::string& value) { tags_[tag] = value; }
  const std::map<std::string, std::string>& tags() const { return tags_; }
  std::string get(const std::string& tag) const {
    const auto f = tags_.find(tag);
    return f == tags_.end() ? std::string() : f->second;
  }

 private:
  std::map<std::string, std::string> tags_;
};
// The customer's tags from its row; its postal code as "cliente.codigopostal".
void XLSCLIENTEDATOS(ExcelTags& tags, const data::TDBFDataSet& cliente);
// The document's tags; `totalLetras` is the total in words. The CFDI tags of a 3.2 document are
// out of this edition's documents (all are 3.3 or later) and are not offered.
void XLSDOCTODATOS(ExcelTags& tags, const data::TDBFDataSet& documento, const std::string& totalLetras);
// The issuer's tags from the company settings (name to value).
void XLSEMPRESADATOS(ExcelTags& tags, const std::function<std::string(const std::string&)>& setting);

}  // namespace noravik::receivables

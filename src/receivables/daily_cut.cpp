/*
 * Holds the helpers of the daily cut and the report exports. They send a cut to its fixed or
 * format-based printing, and build a report's setup from its caller options. They gather a date
 * range of invoices or credit notes with their totals, and store printer and format choices
 * through a picker, getter and setter that the caller supplies. They also fill spreadsheet tags
 * from customer, document and company data.
 */
#include "receivables/daily_cut.h"

#include "data/row_fields.h"
#include "foundation/text/chars.h"
#include "foundation/text/dates.h"
#include "foundation/text/picture.h"
#include "platform/core/error.h"
#include "receivables/trimmed.h"

namespace noravik::receivables {

using core::Date;
using core::Decimal;
using core::Value;
using data::TDBFDataSet;

namespace {

// Takes the text before the first ';' and trims it. A list with no ';' is used whole, so
// "Laser;Sí;1" gives "Laser".
std::string firstItem(const std::string& list) {
  return trimmed(list.substr(0, list.find(';')));
}

}  // namespace

// porFormato sends the cut to the owner's format-based printing; otherwise the fixed layout is
// used.
void acceptCut(const CutOptions& cut, CutRegister& owner) {
  if (cut.porFormato)
    owner.DiarioVentaFormato(cut);
  else
    owner.DiarioVentaFijo(cut);
}

std::string longDate(const Date& d) {
  return foundation::ZDTOSTR(d, foundation::kDefaultDatePattern);
}

ReportSetup REPORTEXCORTES(const ReportCaller& caller, const std::string& lptCortes, const std::string& title,
                           const std::string& folioTitle) {
  ReportSetup s;
  // Only the printer part of the stored setting is used. Preview comes from the caller instead.
  s.printer = firstItem(lptCortes);
  // A non-empty title replaces the caller's, but a heading line is added only when the caller has
  // a title at all.
  if (caller.titulo) s.headers.push_back(trimmed(title.empty() ? *caller.titulo : title));
  if (!folioTitle.empty()) s.titles.push_back(folioTitle);
  // The presence of ciclo, not its value, lets the dates line in. Its value then picks between a
  // from-to line and the start date alone.
  if (caller.ciclo && caller.fechas)
    s.headers.push_back(*caller.ciclo ? "de " + longDate(caller.fechas->first) + " al " +
                                            longDate(caller.fechas->second)
                                      : longDate(caller.fechas->first));
  if (caller.soloTotales) s.summary = *caller.soloTotales;
  // Preview is on when the caller leaves it unset.
  s.preview = caller.preview.value_or(true);
  return s;
}

std::vector<CutRow> DIARIOCORTEFIJO(TDBFDataSet& docs, const std::string& kind, const CutOptions& cut,
                                    CutTotals* totals) {
  // Only invoices ("FA") and credit notes ("NC") are accepted. They differ in which field holds
  // the payment condition.
  if (kind != "FA" && kind != "NC") throw core::Error("Tipo de corte desconocido: " + kind, "Corte Diario");
  const auto [from, to] = cut.range();
  // An empty start date, or an end before the start, throws before the table is touched.
  if (from.isEmpty() || to < from)
    throw core::Error("El rango de fechas del corte no es válido.", "Corte Diario");
  CutTotals sum;
  std::vector<CutRow> rows;
  docs.OrdSetFocus("Fecha", {}, false);
  // The order's key starts with the date: the scope covers the range, whatever follows it.
  docs.SetScope(Value(from.dtos()), Value(to.dtos() + "\xff"));
  for (docs.GoTop(); !docs.Eof(); docs.Skip()) {
    CutRow r;
    r.serie = data::textField(docs, "SERIE");
    r.folio = data::textField(docs, "FOLIO");
    r.cliente = data::textField(docs, "CLIENTE");
    r.status = data::textField(docs, "STATUS");
    r.condicion = kind == "FA" ? data::textField(docs, "CONDICION") : data::textField(docs, "DOCTOCONDI");
    r.fecha = data::dateField(docs, "FECHA");
    r.subtotal = data::numberField(docs, "SUBTOTAL");
    r.iva = data::numberField(docs, "IVA");
    r.total = data::numberField(docs, "TOTAL");
    // Cancelled documents count only toward the cancelled number and amount, never toward the
    // sales sums.
    if (r.status == "C") {
      ++sum.cancelados;
      sum.cancelado += r.total;
    } else {
      ++sum.documentos;
      sum.subtotal += r.subtotal;
      sum.iva += r.iva;
      sum.total += r.total;
      (r.condicion == "C" ? sum.contado : sum.credito) += r.total;
    }
    rows.push_back(std::move(r));
  }
  docs.ClearScope();
  // The totals are optional, and a null pointer only skips writing them.
  if (totals) *totals = sum;
  return rows;
}

bool CAMBIARIMPRESORA(const std::string& setting, bool granted,
                      const std::function<std::optional<PrinterChoice>(const std::string&)>& picker,
                      const std::function<std::string(const std::string&)>& get,
                      const std::function<void(const std::string&, const std::string&)>& set) {
  // Returns false and writes nothing when the right is missing or the picker returns nothing.
  if (!granted) return false;
  const auto chosen = picker(get(setting));
  // The value is stored as printer, then Sí or No, then copies, separated by ';'. For example,
  // "Laser" with preview and 2 copies stores "Laser;Sí;2".
  if (!chosen) return false;
  set(setting,
      chosen->printer + ";" + (chosen->preview ? "Sí" : "No") + ";" + std::to_string(chosen->copies));
  return true;
}

bool CAMBIAFORMATO(const std::string& setting, bool granted,
                   const std::function<std::optional<std::string>(const std::string&)>& picker,
                   const std::function<std::string(const std::string&)>& get,
                   const std::function<void(const std::string&, const std::string&)>& set) {
  if (!granted) return false;
  const auto chosen = picker(get(setting));
  // The chosen file name is stored trimmed.
  if (!chosen) return false;
  set(setting, trimmed(*chosen));
  return true;
}

void XLSCLIENTEDATOS(ExcelTags& tags, const TDBFDataSet& c) {
  auto field = [&](const char* f) { return trimmed(data::textField(c, f)); };
  tags.set("cliente.clave", field("CLAVE"));
  tags.set("cliente.nombre", field("NOMBRE"));
  tags.set("cliente.direccion", field("DIRECCION"));
  // Uses the combined CIUDADEDO field when the table has one; otherwise joins CIUDAD and ESTADO
  // with ", ".
  tags.set("cliente.ciudadestado",
           c.IsField("CIUDADEDO") ? field("CIUDADEDO") : field("CIUDAD") + ", " + field("ESTADO"));
  tags.set("cliente.codigopostal", field("CODPOSTAL"));
  tags.set("cliente.rfc", field("RFC"));
  tags.set("cliente.correos", field("CORREOS"));
  tags.set("cliente.colonia", field("COLONIA"));
  tags.set("cliente.localidad", field("LOCALIDAD"));
  tags.set("cliente.ciudad", field("CIUDAD"));
  tags.set("cliente.estado", field("ESTADO"));
  tags.set("cliente.pais", field("PAIS"));
  tags.set("cliente.referencia", field("REFERENCIA"));
  tags.set("cliente.numexterior", field("NOEXTERIOR"));
  tags.set("cliente.numinterior", field("NOINTERIOR"));
  std::string phones;
  // Each non-empty phone is appended after a ", " separator, and empty ones are skipped.
  for (const char* f : {"TELOFICINA", "TELRESIDEN", "TEL_FAX", "CELULAR"})
    if (const std::string p = field(f); !p.empty()) phones += ", " + p;
  tags.set("cliente.telefonos", phones);
}

void XLSDOCTODATOS(ExcelTags& tags, const TDBFDataSet& d, const std::string& totalLetras) {
  auto amount = [&](const char* f) {
    // Amounts use a picture with thousands separators and two decimals, and the result is trimmed
    // where it is used.
    return foundation::ZTRANSFORM(Value(data::numberField(d, f)), "999,999,999.99");
  };
  // The folio tag joins the trimmed series and number with nothing between them.
  tags.set("docto.folio", trimmed(data::textField(d, "SERIE")) + trimmed(data::textField(d, "FOLIO")));
  tags.set("docto.fecha", data::dateField(d, "FECHA").toString());
  // Any condition other than "C" is shown as Crédito.
  tags.set("docto.condicion", data::textField(d, "CONDICION") == "C" ? "Contado" : "Crédito");
  tags.set("docto.comentario", trimmed(data::textField(d, "COMENTARIO")));
  tags.set("docto.subtotal", trimmed(amount("SUBTOTAL")));
  tags.set("docto.iva", trimmed(amount("IVA")));
  tags.set("docto.total", trimmed(amount("TOTAL")));
  tags.set("docto.total.letras", totalLetras);
}

void XLSEMPRESADATOS(ExcelTags& tags, const std::function<std::string(const std::string&)>& setting) {
  auto s = [&](const char* name) { return trimmed(setting(name)); };
  tags.set("empresa.ecorreo", s("EMPRESA_eCorreo"));
  tags.set("empresa.paginaweb", s("EMPRESA_URL"));
  const std::string regimen = s("EMPRESA_RegimenFiscal");
  // An empty regime falls back to the literal "Regimen Fiscal".
  tags.set("empresa.regimenfiscal", regimen.empty() ? "Regimen Fiscal" : regimen);
  // City and state are joined with a comma and no space, unlike the customer's city and state.
  tags.set("cfdi.lugarexpedicion", s("EMPRESA_Ciudad") + "," + s("EMPRESA_Estado"));
  tags.set("empresa.direccion", s("EMPRESA_Direccion"));
  tags.set("empresa.colonia", s("EMPRESA_Colonia"));
  tags.set("empresa.localidad", s("EMPRESA_Localidad"));
  tags.set("empresa.ciudad", s("EMPRESA_Ciudad"));
  tags.set("empresa.estado", s("EMPRESA_Estado"));
  tags.set("empresa.pais", s("EMPRESA_Pais"));
  tags.set("empresa.numexterior", s("EMPRESA_NumExterior"));
  tags.set("empresa.numinterior", s("EMPRESA_NumInterior"));
  tags.set("empresa.codigopostal", s("EMPRESA_CodigoPostal"));
}

}  // namespace noravik::receivables

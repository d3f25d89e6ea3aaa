/*
 * Checks that a stamped voucher matches its stored document and records the voucher's stamp on it.
 * Each comparison writes one verdict line per field into a ReporteComparacion. runComparison uses
 * the caller's report or a local one, turns exceptions into a failed verdict, and writes a local
 * report to a new temporary file when the check fails. The 3.3/4.0 path reads capitalised
 * attributes and checks the header, then the receiver. The former-scheme path reads lowercase
 * attributes and also checks each Concepto against the document's lines. recordStamp copies the
 * version and the TimbreFiscalDigital fields into the header and the CFD row inside one
 * transaction.
 */
#include "cfdi_services/comparacion_xml.h"

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <vector>

#include "cfdi_services/carpetas_cfdi.h"
#include "cfdi_services/comprobante_xml.h"
#include "cfdi_xml/build_support.h"
#include "cfdi_xml/cfdi40_builder.h"
#include "data/dataset_dbf.h"
#include "foundation/logs/debug.h"
#include "platform/core/decimal.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;
using namespace cfdi_xml::fields;
using core::Decimal;

namespace {

const char* verdict(bool ok) {
  return ok ? "Ok" : "Error";
}

std::optional<Decimal> number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  try {
    // Text that does not parse gives nullopt, so a malformed attribute fails its comparison
    // instead of throwing.
    return Decimal::fromText(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Totals agree to the cent (the voucher writes two decimals, the header may keep more).
bool sameTotal(const std::optional<std::string>& text, const Decimal& stored) {
  const auto value = number(text);
  // For example, a voucher total of "116.00" against a stored 116.004 differs by 0.004 and passes,
  // while 116.02 fails; a missing attribute always fails.
  return value && (*value - stored).abs() <= Decimal::fromText("0.01");
}

std::string fechaHora(const data::TDBFDataSet* header) {
  const core::Date d = fieldDate(header, "FECHA");
  // An empty date gives empty text; otherwise the result is the ISO date, "T" and the trimmed HORA
  // field.
  if (d.isEmpty()) return {};
  return d.toIso() + "T" + fieldTrim(header, "HORA");
}

// The receiver the voucher of that version names: the company on a transfer it receives itself.
std::string rfcCliente(cfdi_xml::CfdiDocumentSource& d, const std::string& version = "4.0") {
  // Any version other than "4.0", an empty one included, passes true to rfcReceptor.
  return cfdi_xml::rfcReceptor(d, version != "4.0");
}

// One labelled line whose verdict decides; an absent attribute adds no verdict and passes.
bool compareText(ReporteComparacion& r, const char* label, const std::optional<std::string>& value,
                 const std::string& expected, bool decisive) {
  if (!value) {
    // The bare label records that the attribute was absent.
    r.linea(label);
    return true;
  }
  const bool ok = *value == expected;
  r.linea(std::string(label) + " " + verdict(ok));
  // A mismatch that does not decide still writes "Error" but returns true.
  return ok || !decisive;
}

std::string firstLetter(const std::string& text) {
  // Only the first character is uppercased, so "ingreso" and "Ingreso" both give "I".
  return text.empty() ? std::string() : core::asciiUpper(text.substr(0, 1));
}

// Runs a comparison into `given`, or into a report of its own that is written when the comparison
// fails; an exception fails it, with its text as the report's last line.
bool runComparison(ReporteComparacion* given, const std::function<bool(ReporteComparacion&)>& compare) {
  ReporteComparacion local;
  ReporteComparacion& r = given ? *given : local;
  bool ok = false;
  try {
    ok = compare(r);
  } catch (const std::exception& e) {
    r.linea(std::string("Error: ") + e.what());
    ok = false;
  }
  // Only a local report is written here; a report the caller gives stays with the caller.
  if (!given && !ok) local.grabar();
  return ok;
}

struct Linea {
  std::string codigo;
  Decimal cantidad;
  Decimal precio;
};

std::vector<Linea> lineasDelDocumento(cfdi_xml::CfdiDocumentSource& d) {
  std::vector<Linea> out;
  data::TDBFDataSet* header = d.oDataSet.get();
  data::TDBFDataSet* partidas = d.oDBFPartidas.get();
  if (!partidas || !partidas->lOpen()) return out;
  // Without an explicit key, the lines are found by the raw ALMACEN, SERIE and FOLIO fields
  // concatenated.
  const std::string key = d.cLlavePartidas.empty() ? fieldRaw(header, "ALMACEN") + fieldRaw(header, "SERIE") +
                                                         fieldRaw(header, "FOLIO")
                                                   : d.cLlavePartidas;
  const bool desglosa = fieldTrim(header, "DESGLOSIVA") == "S";
  const Decimal tasa = fieldNumber(header, "IVATASA");
  cfdi_xml::forEachKey(partidas, "Folios", key, [&] {
    Decimal precio = fieldNumber(partidas, "PRECIO");
    // When the header does not break out VAT, the price is grossed up: 100 at a rate of 0.16
    // becomes 116.
    if (!desglosa) precio = precio * (Decimal(1) + tasa);
    out.push_back({fieldTrim(partidas, "CODIGO"), fieldNumber(partidas, "CANTIDAD"), precio});
  });
  return out;
}

bool edit(data::TDBFDataSet& ds, const std::vector<std::pair<std::string, core::Value>>& fields) {
  // If Edit fails nothing is written; fields the table lacks are skipped silently.
  if (!ds.Edit()) return false;
  for (const auto& [name, value] : fields)
    if (ds.IsField(name)) ds.FieldPut(name, value);
  return ds.Update(true);
}

void recordStamp(CfdiSource& doc, const xml::Document& xml, const char* versionAttribute) {
  cfdi_xml::CfdiDocumentSource& d = doc.documento();
  const xml::Element comp = comprobante(xml);
  if (!comp) throw core::Error("El XML no contiene un Comprobante.");
  const std::optional<std::string> version = comp.attribute(versionAttribute);
  const xml::Element tfd = stampOf(comp);

  std::vector<std::pair<std::string, core::Value>> header, cfd;
  if (version) {
    header.emplace_back("CFDVERSION", *version);
    cfd.emplace_back("CFDVERSION", *version);
  }
  if (tfd) {
    const std::string fecha = tfd.unqualifiedAttribute("FechaTimbrado");
    // The first ten characters are parsed as an ISO date; if they do not parse, an empty Date is
    // stored.
    const auto date = core::Date::fromIso(fecha.substr(0, 10));
    cfd.emplace_back("FOLFISCAL", tfd.unqualifiedAttribute("UUID"));
    cfd.emplace_back("TIMBRAFECH", date ? core::Value(*date) : core::Value(core::Date()));
    // Characters 11 to 18 are the time after the "T"; a value of 11 characters or fewer gives an
    // empty time.
    cfd.emplace_back("TIMBRAHORA", fecha.size() > 11 ? fecha.substr(11, 8) : std::string());
  }

  // The header is edited before the CFD row, and a dataset that is absent is skipped rather than
  // treated as an error.
  enTransaccion(doc, [&] {
    if (!header.empty() && d.oDataSet && !edit(*d.oDataSet, header))
      throw core::Error("No se pudo grabar la versión del CFDi en el documento.");
    if (!cfd.empty() && d.oDBFCFDDocumentos && !edit(*d.oDBFCFDDocumentos, cfd))
      throw core::Error("No se pudo grabar el timbre del CFDi en el documento.");
  });
}

}  // namespace

fs::path ReporteComparacion::grabar() {
  try {
    fs::path folder = carpetaTemporal();
    fs::path file;
    // Exclusive creation yields a new unique name on every call, so no earlier report is
    // overwritten.
    const int fd = core::createExclusiveFile(folder, "Recuperado", ".zRcp", 0644, file);
    size_t done = 0;
    // The loop continues after partial writes until every byte is out.
    while (done < texto.size()) {
      const ssize_t n = ::write(fd, texto.data() + done, texto.size() - done);
      // A zero-byte write also counts as failure, which keeps the loop from spinning; the partial
      // file is removed.
      if (n <= 0) {
        const int err = errno;
        ::close(fd);
        fs::remove(file);
        throw core::Error("No se pudo grabar " + file.string() + ": " + core::systemErrorText(err));
      }
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    archivo = file;
    return file;
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Reporte de comparación de XML: ") + e.what());
    // On failure `archivo` keeps the previous file's path.
    return {};
  }
}

bool versionComparaCfdi33() {
  const std::string v = core::asciiUpper(cfdi_xml::setting("CFD_VersionXML"));
  // The comparison is case-insensitive, so "cfdv3.3" qualifies as well.
  return v == "CFDV4.0" || v == "CFDV3.3";
}

bool COMPARAXMLCOMPROBANTE(CfdiSource& doc, const xml::Document& xml, ReporteComparacion& r) {
  r.linea("Verificando XML");
  const xml::Element comp = comprobante(xml);
  if (!comp) return false;
  cfdi_xml::CfdiDocumentSource& d = doc.documento();
  const data::TDBFDataSet* header = d.oDataSet.get();
  // With folios assigned by the provider the voucher's series and folio are the provider's.
  const bool folioDecide = !cfdi_xml::settingOn("CFD_FoliosPAC", false);
  bool ok = compareText(r, "Serie:", comp.attribute("Serie"), fieldTrim(header, "SERIE"), folioDecide);
  // compareText is called before `&& ok`, so the Folio line is written even after Serie fails.
  ok = compareText(r, "Folio:", comp.attribute("Folio"), fieldTrim(header, "FOLIO"), folioDecide) && ok;
  // The class's letter may still be its long form ("Ingreso", "egreso", "traspaso").
  const std::string letra = firstLetter(d.cComprobante);
  // TipoDeComprobante must equal the single letter exactly, for example "I".
  const bool tipo = comp.attributeOr("TipoDeComprobante") == letra;
  r.linea(std::string("Comprobante: ") + verdict(tipo));
  // Payment receipts and transfers carry a total of 0 whatever the header holds.
  const bool conTotal = letra == "I" || letra == "E";
  const bool total = !conTotal || sameTotal(comp.attribute("Total"), fieldNumber(header, "TOTAL"));
  r.linea(std::string("Total: ") + verdict(total));
  const bool fecha = comp.attributeOr("Fecha") == fechaHora(header);
  r.linea(std::string("Fecha: ") + verdict(fecha));
  // Every field's line is written before the verdicts are combined, so the report shows all of
  // them.
  return ok && tipo && total && fecha;
}

bool COMPARAXMLRECEPTOR(CfdiSource& doc, const xml::Document& xml, ReporteComparacion& r) {
  const xml::Element comp = comprobante(xml);
  const xml::Element receptor = comp ? childNamed(comp, "Receptor") : xml::Element();
  if (!receptor) {
    r.linea("RFC Receptor: Error");
    return false;
  }
  const std::string rfc = rfcCliente(doc.documento(), comp.attributeOr("Version"));
  // An empty customer RFC never matches, even against an empty Rfc attribute.
  const bool ok = !rfc.empty() && receptor.attributeOr("Rfc") == rfc;
  r.linea(std::string("RFC Receptor: ") + verdict(ok));
  return ok;
}

bool COMPARAXMLVSDBF33(CfdiSource& doc, const xml::Document& xml, ReporteComparacion* given) {
  return runComparison(given, [&](ReporteComparacion& r) {
    // The receiver is checked only when the header passes.
    return COMPARAXMLCOMPROBANTE(doc, xml, r) && COMPARAXMLRECEPTOR(doc, xml, r);
  });
}

bool COMPARAXMLVSDBF(CfdiSource& doc, const xml::Document& xml, ReporteComparacion* given) {
  return runComparison(given, [&](ReporteComparacion& r) {
    bool ok = false;
    r.linea("Verificando XML");
    const xml::Element comp = comprobante(xml);
    if (comp) {
      cfdi_xml::CfdiDocumentSource& d = doc.documento();
      const data::TDBFDataSet* header = d.oDataSet.get();
      const bool folioDecide = !cfdi_xml::settingOn("CFD_FoliosPAC", false);
      // The former schemes use lowercase attribute names.
      ok = compareText(r, "Serie:", comp.attribute("serie"), fieldTrim(header, "SERIE"), folioDecide);
      ok = compareText(r, "Folio:", comp.attribute("folio"), fieldTrim(header, "FOLIO"), folioDecide) && ok;
      // "ingreso", "egreso", "traslado" against the class's letter.
      const bool tipo = firstLetter(comp.attributeOr("tipoDeComprobante")) == firstLetter(d.cComprobante);
      r.linea(std::string("Comprobante: ") + verdict(tipo));
      const bool total = sameTotal(comp.attribute("total"), fieldNumber(header, "TOTAL"));
      r.linea(std::string("Total: ") + verdict(total));
      const bool fecha = comp.attributeOr("fecha") == fechaHora(header);
      r.linea(std::string("Fecha: ") + verdict(fecha));
      ok = ok && tipo && total && fecha;
      // As in COMPARAXMLVSDBF33, the receiver is compared only after the header passes.
      if (ok) {
        const xml::Element receptor = childNamed(comp, "Receptor");
        const std::string rfc = rfcCliente(d, comp.attributeOr("version"));
        ok = receptor && !rfc.empty() && receptor.attributeOr("rfc") == rfc;
        r.linea(std::string("RFC Receptor: ") + verdict(ok));
      }
      if (ok) {
        const std::vector<Linea> lineas = lineasDelDocumento(d);
        const xml::Element conceptos = childNamed(comp, "Conceptos");
        // Without Conceptos no line is checked and `ok` stays true; children other than Concepto
        // are skipped.
        for (const xml::Element& c : conceptos ? conceptos.children() : std::vector<xml::Element>{}) {
          // The loop stops after the first mismatched concept, whose line has already been
          // written.
          if (!ok) break;
          if (c.localName() != "Concepto") continue;
          const std::string codigo = c.attributeOr("noIdentificacion");
          std::string line = "Codigo: " + codigo + " | ";
          const auto it =
              std::find_if(lineas.begin(), lineas.end(), [&](const Linea& l) { return l.codigo == codigo; });
          if (it == lineas.end()) {
            r.linea(line + "No lo contiene.");
            ok = false;
            break;
          }
          const auto cantidad = number(c.attribute("cantidad"));
          line += "Cantidad: " + cfdi_xml::num6s(it->cantidad) + "-" + c.attributeOr("cantidad") + " | ";
          // Quantities must be exactly equal, whereas prices are compared as two-decimal text, so
          // 115.999 and 116.00 both read "116.00".
          ok = cantidad && *cantidad == it->cantidad;
          const auto unitario = number(c.attribute("valorUnitario"));
          const std::string ours = cfdi_xml::num2(it->precio.round(2));
          const std::string theirs = unitario ? cfdi_xml::num2(unitario->round(2)) : std::string();
          line += "Precio: " + ours + "-" + theirs;
          ok = ok && ours == theirs;
          r.linea(line);
        }
      }
    }
    return ok;
  });
}

void GRABADATOSCFD33(CfdiSource& doc, const xml::Document& xml) {
  recordStamp(doc, xml, "Version");
}

void GRABADATOSCFD(CfdiSource& doc, const xml::Document& xml) {
  recordStamp(doc, xml, "version");
}

}  // namespace noravik::cfdi_services

/*
 * Checks the tax engine of a sales document against a table of numeric edge cases. Each case
 * builds its lines from text figures, sets the discount type, the taxes-included flag and the
 * multi-tax setting, and runs CalculaTotal. It then compares each named figure with the expected
 * value. Every case, its inputs, its expectations and the engine's full output are written to a
 * JSON file, and a Python checker recomputes them, so the test also fails when the checker's exit
 * code is not 0.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>
#include <string>
#include <vector>

#include "foundation/settings/appdata.h"
#include "platform/core/error.h"
#include "sales/sales_document.h"
#include "sales_testing.h"
#include "test_support.h"

namespace noravik::sales {
namespace {

using core::Decimal;

using testing::dec;

using TaxEngine = testing::SalesTest;

// A line as the cases write it: rates as the grid shows them (IVA, ISH and retentions in percent,
// IEPS as a fraction).
struct LineIn {
  // Defaults describe a plain line at 16 percent IVA with nothing else, so a case writes only the
  // fields that differ.
  std::string codigo, cantidad, precio, descuento = "0", iva = "16", ieps = "0", ish = "0", retIva = "0",
                                        retIsr = "0", cuota = "0";
  bool exento = false;
  std::string costo = "0";
};

SalesLine makeLine(const LineIn& in) {
  // PARTIDANUEVA starts the line from its quantity, and the fields set after it override its
  // defaults.
  SalesLine l = PARTIDANUEVA(dec(in.cantidad));
  l.codigo = in.codigo;
  l.precio = dec(in.precio);
  l.descuento = dec(in.descuento);
  l.tasaIVA = dec(in.iva);
  l.tasaIEPS = dec(in.ieps);
  l.tasaISH = dec(in.ish);
  l.tasaRetIVA = dec(in.retIva);
  l.tasaRetISR = dec(in.retIsr);
  l.cuotaIEPS = dec(in.cuota);
  l.exento = in.exento;
  l.costo = dec(in.costo);
  return l;
}

// `tipoDescuento` 1 reads a discount as a percent and 2 as an amount per unit, as the discount
// cases show: 3.3 percent of 33.33 gives 1.1, and 1.5 on each of 3 units gives 4.5.
struct Case {
  std::string name;
  std::vector<LineIn> lines;
  // Figures to check: totals by name ("total", "iva", ...), "line1.eN" for the first line and
  // "tax:<T|R> <key> <monto|base>" for an entry of the document table.
  std::map<std::string, std::string> expect;
  int tipoDescuento = 1;
  bool inc = false;
  // Each case writes `multi` into the DEFAULT_MultiImpuestos setting before its document is built.
  bool multi = true;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"dos por cien con IVA 16",
       {{"A", "2", "100"}},
       {{"line1.e15", "200"},
        {"line1.e23", "32"},
        {"tax:T 002T0.160000 monto", "32"},
        {"tax:T 002T0.160000 base", "200"},
        {"subtotal", "200"},
        {"iva", "32"},
        {"total", "232"}}},
      {"descuento del diez por ciento",
       {{"A", "2", "100", "10"}},
       {{"line1.e26", "20"},
        {"iva", "28.8"},
        {"subtotal", "200"},
        {"descuentos", "20"},
        {"subtotalNeto", "180"},
        {"total", "208.8"}}},
      {"exenta y dos líneas al 16 comparten una entrada",
       {{"A", "1", "100"}, {"B", "1", "50"}, {"C", "1", "30", "0", "0", "0", "0", "0", "0", "0", true}},
       {{"tax:T 002T0.160000 monto", "24"},
        {"tax:T 002T0.160000 base", "150"},
        {"tax:T 002E0.000000 monto", "0"},
        {"tax:T 002E0.000000 base", "30"},
        {"ventaExenta", "30"},
        {"iva", "24"},
        {"total", "204"}}},
      {"retenciones de IVA 10.6667 e ISR 10",
       {{"A", "1", "1000", "0", "16", "0", "0", "10.6667", "10"}},
       {{"tax:R 002T0.106667 monto", "106.667"},
        {"tax:R 001T0.100000 monto", "100"},
        {"ivaRetenido", "106.67"},
        {"isrRetenido", "100"},
        {"total", "953.33"}}},
      {"retención a la tasa del traslado queda aparte",
       {{"A", "1", "100", "0", "16", "0", "0", "16"}},
       {{"tax:T 002T0.160000 monto", "16"}, {"tax:R 002T0.160000 monto", "16"}, {"total", "100"}}},
      {"renglón sin código no cuenta",
       {{"A", "1", "100"}, {"", "5", "999"}},
       {{"subtotal", "100"}, {"total", "116"}}},
      {"medio por 0.29 no pierde centavos",
       {{"A", "0.5", "0.29"}},
       {{"line1.e15", "0.145"}, {"subtotal", "0.15"}, {"iva", "0.02"}, {"total", "0.17"}}},
      {"cada entrada se redondea en el total",
       {{"A", "1", "10.03"}, {"B", "1", "10.03", "0", "8"}},
       {{"iva", "2.41"}, {"total", "22.46"}}},
      {"IVA retenido por línea y por entrada",
       {{"A", "1", "0.145", "0", "16", "0", "0", "10.6667"},
        {"B", "1", "0.145", "0", "16", "0", "0", "10.6667"}},
       {{"line1.e29", "0.015467"},
        {"ivaRetenido", "0.04"},
        {"tax:R 002T0.106667 monto", "0.030934"},
        {"total", "0.31"}}},
      {"descuento por unidad",
       {{"A", "3", "10", "1.5"}},
       {{"line1.e26", "4.5"}, {"subtotalNeto", "25.5"}, {"total", "29.58"}},
       2},
      {"descuento en porcentaje a centavos",
       {{"A", "1", "33.33", "3.3"}},
       {{"line1.e26", "1.1"}, {"subtotalNeto", "32.23"}}},
      {"cuota de IEPS fuera de la base",
       {{"A", "10", "20", "0", "16", "0", "0", "0", "0", "0.5"}},
       {{"line1.e24", "5"}, {"line1.e23", "31.2"}, {"total", "231.2"}}},
      {"IEPS e ISH",
       {{"A", "1", "100", "0", "16", "0.08", "3"}},
       {{"line1.e30", "8"}, {"line1.e27", "3"}, {"ieps", "8"}, {"ish", "3"}, {"total", "127"}}},
      {"redondeos a medio centavo",
       {{"A", "1", "1.005", "0", "0"}, {"B", "1", "2.675", "0", "0"}},
       {{"subtotal", "3.68"}, {"tax:T 002T0.000000 base", "3.68"}}},
      {"negativo redondea lejos del cero", {{"A", "-1", "0.145", "0", "0"}}, {{"subtotal", "-0.15"}}},
      {"impuestos incluidos no se suman otra vez",
       {{"A", "1", "100"}},
       {{"line1.e14", "116"}, {"line1.e15", "116"}, {"subtotal", "116"}, {"total", "116"}},
       1,
       true},
      {"un solo impuesto suma los campos",
       {{"A", "1", "100", "0", "16", "0.08"}},
       {{"iva", "16"}, {"ieps", "8"}, {"total", "124"}},
       1,
       false,
       false},
      {"un solo impuesto con impuestos incluidos", {{"A", "1", "100"}}, {{"total", "116"}}, 1, true, false},
  };
  return all;
}

QString q(const Decimal& d) {
  return QString::fromStdString(d.toString());
}

// The totals a case may name, in one place for the checks and the checker's file.
std::vector<std::pair<std::string, Decimal>> totalFigures(const SalesDocument& doc) {
  const SalesTotals& t = doc.totals;
  return {{"subtotal", t.subtotal},
          {"descuentos", t.descuentos},
          {"subtotalNeto", t.subtotalNeto},
          {"iva", t.iva},
          {"ieps", t.ieps},
          {"ish", t.ish},
          {"isrRetenido", t.isrRetenido},
          {"ivaRetenido", t.ivaRetenido},
          {"total", t.total},
          {"ventaExenta", doc.nVentaExenta}};
}

// The eN names match the field numbers `get` takes in `figure`, so the expectations and the dump
// use the same names.
QJsonObject engineJson(const SalesDocument& doc) {
  QJsonObject o;
  for (const auto& [name, value] : totalFigures(doc)) o[QString::fromStdString(name)] = q(value);
  QJsonArray lines;
  for (const SalesLine& l : doc.aPartidas)
    lines.append(QJsonObject{{"e14", q(l.precioNeto)},
                             {"e15", q(l.importe)},
                             {"e23", q(l.montoIVA)},
                             {"e24", q(l.montoCuotaIEPS)},
                             {"e26", q(l.montoDescuento)},
                             {"e27", q(l.montoISH)},
                             {"e28", q(l.montoRetISR)},
                             {"e29", q(l.montoRetIVA)},
                             {"e30", q(l.montoIEPS)}});
  o["lines"] = lines;
  QJsonArray taxes;
  for (const TaxEntry& e : doc.aImpuestos.entries())
    taxes.append(QJsonObject{{"trasRet", QString(QChar(e.trasRet))},
                             {"clave", QString::fromStdString(e.clave)},
                             {"factor", QString(QChar(e.factor))},
                             {"tasa", q(e.tasa)},
                             {"base", q(e.base)},
                             {"monto", q(e.monto)}});
  o["taxes"] = taxes;
  return o;
}

// The name is matched against the totals first. After that, "line1.eN" reads field N of the first
// line, and "tax:K key part" looks up the entry of kind K and key `key`, returning its monto or
// its base.
Decimal figure(const SalesDocument& doc, const std::string& name) {
  for (const auto& [total, value] : totalFigures(doc))
    if (total == name) return value;
  if (name.rfind("line1.e", 0) == 0) return doc.aPartidas.front().get(std::stoi(name.substr(7))).asNumber();
  if (name.rfind("tax:", 0) == 0) {
    const char kind = name[4];
    // The key runs from after "tax:K " to the next space: "tax:T 002T0.160000 base" gives kind T
    // and key 002T0.160000.
    const std::string key = name.substr(6, name.find(' ', 6) - 6);
    const TaxEntry* e = doc.aImpuestos.find(kind, key);
    // A misspelt name throws instead of comparing against zero.
    if (!e) throw core::Error("no tax entry " + name);
    return name.ends_with("monto") ? e->monto : e->base;
  }
  throw core::Error("unknown figure " + name);
}

// Every numeric edge case, computed by the engine, compared with its figures, and recomputed by the
// independent checker, which also applies the SAT's bounds and total rule.
TEST_F(TaxEngine, NumericEdgeCasesAgreeWithTheirFiguresAndTheIndependentChecker) {
  QJsonArray dump;
  for (const Case& c : cases()) {
    // Every case sets the setting itself, so none inherits it from the case before.
    foundation::ZSETAPPDATA("DEFAULT_MultiImpuestos", c.multi);
    SalesDocument doc;
    doc.nTipoDescuento = c.tipoDescuento;
    doc.lIncImpuestos = c.inc;
    QJsonArray linesIn;
    for (const LineIn& in : c.lines) {
      doc.aPartidas.push_back(makeLine(in));
      linesIn.append(QJsonObject{{"codigo", QString::fromStdString(in.codigo)},
                                 {"cantidad", QString::fromStdString(in.cantidad)},
                                 {"precio", QString::fromStdString(in.precio)},
                                 {"descuento", QString::fromStdString(in.descuento)},
                                 {"iva", QString::fromStdString(in.iva)},
                                 {"ieps", QString::fromStdString(in.ieps)},
                                 {"ish", QString::fromStdString(in.ish)},
                                 {"retIva", QString::fromStdString(in.retIva)},
                                 {"retIsr", QString::fromStdString(in.retIsr)},
                                 {"cuota", QString::fromStdString(in.cuota)},
                                 {"exento", in.exento},
                                 {"costo", QString::fromStdString(in.costo)}});
    }
    doc.CalculaTotal();
    QJsonObject expect;
    for (const auto& [name, value] : c.expect) {
      // The message repeats the computed figure, so a mismatch shows the case, the name and both
      // values.
      EXPECT_EQ(figure(doc, name), dec(value))
          << c.name << ": " << name << " = " << figure(doc, name).toString();
      expect[QString::fromStdString(name)] = QString::fromStdString(value);
    }
    dump.append(QJsonObject{{"name", QString::fromStdString(c.name)},
                            {"settings", QJsonObject{{"multi", c.multi}, {"version", "CFDV4.0"}}},
                            {"doc", QJsonObject{{"tipoDescuento", c.tipoDescuento}, {"inc", c.inc}}},
                            {"lines", linesIn},
                            {"expect", expect},
                            {"engine", engineJson(doc)}});
  }
  noravik::testing::TempDir dir;
  const auto file = dir / "cases.json";
  noravik::testing::writeFile(file, QJsonDocument(dump).toJson().toStdString());
  // The checker reads the file written just above and fails with a non-zero exit code, and its
  // output is shown with the failure.
  const auto result = noravik::testing::runCommand(
      {noravik::testing::systemPython(),
       (noravik::testing::sourceDir() / "tests" / "sales" / "tax_checker.py").string(), file.string()});
  EXPECT_EQ(result.exitCode, 0) << result.output;
}

}  // namespace
}  // namespace noravik::sales

/*
 * Checks, filters and stores the fiscal legends of an invoice. The check and leyendasAGrabar both
 * judge a legend by its trimmed text, so a row the check flags is one the save would drop. A save
 * deletes the document's rows and appends the kept legends, trimmed, in one transaction.
 */
#include "complements/leyendas.h"

#include "data/row_fields.h"
#include "foundation/text/chars.h"

namespace noravik::complements {

namespace {

std::string trim(const std::string& s) {
  return std::string(foundation::trimBlanks(s));
}

}  // namespace

std::string leyendasValiDatos(const std::vector<Leyenda>& leyendas) {
  std::string out;
  int n = 0;
  for (const Leyenda& l : leyendas) {
    // n counts every row, blank ones too, so the number in the message is the row's 1-based
    // position in the list.
    ++n;
    if (trim(l.texto).empty() && (!trim(l.norma).empty() || !trim(l.disposicion).empty()))
      out += "La Leyenda " + std::to_string(n) + " no tiene Texto\r\n";
  }
  return out;
}

std::vector<Leyenda> leyendasAGrabar(const std::vector<Leyenda>& leyendas) {
  std::vector<Leyenda> out;
  for (const Leyenda& l : leyendas)
    if (!trim(l.texto).empty()) out.push_back({trim(l.texto), trim(l.norma), trim(l.disposicion)});
  return out;
}

std::vector<Leyenda> leerLeyendas(data::TDBFDataSet& ds, const DocumentoClave& clave) {
  std::vector<Leyenda> out;
  forEachRowOf(ds, clave, [&] {
    out.push_back(
        {data::textField(ds, "TEXTO"), data::textField(ds, "NORMA"), data::textField(ds, "DISPFISCAL")});
  });
  return out;
}

void grabarLeyendas(data::TDBFDataSet& ds, const DocumentoClave& clave,
                    const std::vector<Leyenda>& leyendas) {
  // Filtering happens before the transaction opens, so only writes run inside it.
  const std::vector<Leyenda> rows = leyendasAGrabar(leyendas);
  inTransaction(ds, [&] {
    deleteRowsOf(ds, clave);
    for (const Leyenda& l : rows)
      appendRow(ds, clave, [&](data::TDBFDataSet& row) {
        row.FieldPut("TEXTO", l.texto);
        row.FieldPut("NORMA", l.norma);
        row.FieldPut("DISPFISCAL", l.disposicion);
      });
  });
}

}  // namespace noravik::complements

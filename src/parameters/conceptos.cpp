/*
 * Makes sure the three inventory concepts in kConceptos exist as kind "I" rows of the Concepto
 * table. The table is opened through its own data source and locked as a whole file before it is
 * scanned. The missing concepts are then appended in one transaction. Errors from the table are
 * caught, any open transaction is rolled back, and the error text is returned.
 */
#include "parameters/conceptos.h"

#include <memory>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "data/structure_tables.h"
#include "foundation/text/chars.h"
#include "foundation/text/trimmed.h"
#include "platform/core/error.h"
#include "platform/dbf/table.h"

namespace noravik::parameters {

namespace {

struct Concepto {
  const char* clave;
  const char* descrip;
  const char* movto;
  bool publico;
};

// Each entry gives the key, the description, the movement ("E" or "S") and the PUBLICO flag
// written for it.
constexpr Concepto kConceptos[] = {{"25", "ENTRADA DE SUCURSAL", "E", true},
                                   {"95", "SALIDA A SUCURSAL", "S", true},
                                   {"93", "ENTREGA PROGRAMADA", "S", false}};

using foundation::trimmed;

}  // namespace

ConceptosAgregados ACTUALIZACONCEPTOS(const std::filesystem::path& dataFolder) {
  ConceptosAgregados out;
  // A missing table is not an error: the answer is zero added and an empty error.
  if (!data::findTableFile(dataFolder, "Concepto")) return out;
  auto source = std::make_shared<data::TDataSource>(dataFolder);
  auto ds = data::TDBFDataSet::make(source, "Concepto");
  try {
    ds->Open();
    dbf::Table& t = ds->table();
    // Retries the file lock every 100 ms for up to 10 seconds.
    const dbf::WaitPolicy wait{std::chrono::seconds(10), std::chrono::milliseconds(100), {}, {}};
    if (dbf::waitFor(wait, [&] { return t.tryLockFile(); }) != dbf::WaitResult::Acquired) {
      out.error = "La tabla de conceptos está bloqueada por otra estación.";
      return out;
    }
    const int tipo = t.requireField("TIPO"), clave = t.requireField("CLAVE");
    std::vector<const Concepto*> missing;
    for (const Concepto& c : kConceptos) {
      bool found = false;
      const uint32_t n = t.recordCount();
      // Records are numbered from 1; deleted records don't count, so a concept found only in a
      // deleted row is added again.
      for (uint32_t r = 1; r <= n && !found; ++r) {
        t.goTo(r);
        // Both fields are compared trimmed, so padded stored values such as "25 " still match.
        found = !t.deleted() && trimmed(t.rawField(tipo)) == "I" && trimmed(t.rawField(clave)) == c.clave;
      }
      if (!found) missing.push_back(&c);
    }
    if (!missing.empty()) {
      source->BeginTrans();
      for (const Concepto* c : missing) {
        t.append();
        t.setValue("TIPO", std::string("I"));
        t.setValue("CLAVE", std::string(c->clave));
        t.setValue("DESCRIP", std::string(c->descrip));
        t.setValue("MOVTO", std::string(c->movto));
        t.setValue("MODIFICA", false);
        t.setValue("PUBLICO", c->publico);
        t.setValue("STATUS", std::string("A"));
        t.flushRecord();
      }
      source->CommitTrans();
      // The count is set only after the commit.
      out.added = static_cast<int>(missing.size());
    }
    t.unlockAll();
  } catch (const core::Error& e) {
    if (source->inTransaction()) source->RollBackTrans();
    out.error = e.description();
    // On error the count goes back to 0, matching the header's promise that nothing was added.
    out.added = 0;
  }
  return out;
}

}  // namespace noravik::parameters

/*
 * Implements the document picker. Initialize saves the data set's order, scope and filter, clears
 * scope and filter, applies the optional scope, adds the computed NOMCLIENTE and CCONDICION
 * fields, and then builds the read-only columns. restore() hands the saved state back once,
 * guarded by saved_. Both done() and the destructor call it, so the state is given back whichever
 * way the dialog closes.
 */
#include "sales/consulta_docs.h"

#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/dates.h"
#include "sales/row_fields.h"

namespace noravik::sales {

TConsultaDocs::TConsultaDocs(QWidget* parent) : ui::zFormQuery(parent) {
  setWindowTitle(QStringLiteral("Consulta de Documentos"));
  lChangeTag = false;
}

TConsultaDocs::~TConsultaDocs() {
  // Covers a dialog that is destroyed without reaching done(). If done() already ran, saved_ is
  // false and nothing is restored twice.
  restore();
}

void TConsultaDocs::Initialize(QWidget* oParent) {
  oDataSet->SaveState();
  // Set right after SaveState, so that each SaveState pairs with exactly one RestoreState.
  saved_ = true;
  oDataSet->ClearScope();
  oDataSet->ClearFilter();
  if (!cDataSetScope.empty())
    oDataSet->SetScope(core::Value(cDataSetScope), core::Value(cDataSetScope2.value_or(cDataSetScope)));
  if (!cRelation1.empty() && oDBFClientes && !oDataSet->IsField("NOMCLIENTE")) {
    // "(" key ")" name, read from the customers without moving them for good.
    std::weak_ptr<data::TDBFDataSet> clientes = oDBFClientes;
    const std::string relation = cRelation1;
    oDataSet->AddUserField("NOMCLIENTE", [clientes, relation](data::TDBFDataSet& docs) {
      const std::string key = textField(docs, relation);
      auto c = clientes.lock();
      if (!c) return core::Value("(" + key + ")");
      data::ScopedDataSetState keep(*c);
      c->ClearScope();
      c->OrdSetFocus("Clave", {}, false);
      // A key with no matching customer still shows as "(key)" with an empty name.
      const std::string name = c->Seek(core::Value(key)) ? textField(*c, "NOMBRE") : std::string();
      return core::Value("(" + key + ")" + name);
    });
  }
  if (!oDataSet->IsField("CCONDICION"))
    oDataSet->AddUserField("CCONDICION", [](data::TDBFDataSet& docs) {
      // Only "R" reads as "Crédito". Any other value, including an empty one, reads as "Contado".
      return core::Value(std::string(textField(docs, "CONDICION") == "R" ? "Crédito" : "Contado"));
    });
  // The computed fields are added before the base set-up and before the columns that name them.
  ui::zFormQuery::Initialize(oParent);
  NEWCOL(QStringLiteral("St"), 24, "STATUS");
  NEWCOL(QStringLiteral("Serie"), 50, "SERIE");
  NEWCOL(QStringLiteral("Folio"), 80, "FOLIO");
  NEWCOL(QStringLiteral("Cond."), 70, "CCONDICION");
  NEWCOL(QStringLiteral("Fecha"), 90, "FECHA");
  // The name column appears whenever the field exists, whether it is computed here or belongs to
  // the data set itself.
  if (oDataSet->IsField("NOMCLIENTE")) NEWCOL(QStringLiteral("Nombre"), 260, "NOMCLIENTE");
  NEWCOL(QStringLiteral("Total"), 110, "TOTAL").cPicture = "999,999,999.99";
  oDBBrowse1->lAllowEdit = false;
  oDBBrowse1->GoTop();
}

void TConsultaDocs::restore() {
  if (!saved_ || !oDataSet) return;
  saved_ = false;
  oDataSet->RestoreState();
}

void TConsultaDocs::done(int result) {
  // The caller reads the chosen row: it stays on it, with the order, scope and filter given back.
  const uint32_t recno = oDataSet ? oDataSet->RecNo() : 0;
  ui::zFormQuery::done(result);
  restore();
  // The row is only re-sought for an accepted pick (result 1) with a real record; a cancel leaves
  // the restored position.
  if (oDataSet && recno && result == 1) oDataSet->Goto(recno);
}

}  // namespace noravik::sales

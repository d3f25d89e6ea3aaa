#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analyses/cut_range.h"
#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

namespace noravik::analyses {

// The tables the analyses read, each opened on first use on the caller's data source. The work the
// analyses did in shared temporary tables is done here in rows of this process.
class AnalysisTables {
 public:
  explicit AnalysisTables(std::shared_ptr<data::TDataSource> source);
  // The table, open and standing nowhere in particular; throws core::Error when it cannot be opened.
  data::TDBFDataSet& table(const std::string& name);
  const std::shared_ptr<data::TDataSource>& source() const { return source_; }

  struct Customer {
    std::string nombre, rfc, status;
    int diasCredito = 0;
  };
  // The customers by key (every status), read once.
  const std::map<std::string, Customer>& customers();
  // The receivable concepts by key: trimmed description and status, read once.
  struct Concept {
    std::string descrip, status;
  };
  const std::map<std::string, Concept>& concepts();
  // Branch names by key, read once.
  const std::map<std::string, std::string>& branches();
  // Widths of the stored keys: customers and folios.
  int customerKeyWidth();
  int folioWidth();

 private:
  std::shared_ptr<data::TDataSource> source_;
  std::map<std::string, std::shared_ptr<data::TDBFDataSet>> open_;
  std::optional<std::map<std::string, Customer>> customers_;
  std::optional<std::map<std::string, Concept>> concepts_;
  std::optional<std::map<std::string, std::string>> branches_;
};

// ---- the receivables journal ("Diario de CxC") ----

// Concepts the journal never lists: sales, cancellations, credit notes and their reversals.
inline const std::set<std::string> kJournalLeftOut = {"01", "51", "65", "52", "91", "11"};

struct JournalRow {
  std::string folioMovto, concepto, conceptoTexto;  // conceptoTexto: key + " " + description
  std::string almacen, serie, folio;
  std::string cliente, clienteTexto;  // key + " " + name
  int diasCredito = 0;
  core::Date aplica;
  core::Decimal monto;
};
// The movements applied in the range, but for the concepts left out, in movement-folio order.
std::vector<JournalRow> journalRows(AnalysisTables& t, const CutRange& range);

// One row of the journal by due dates: the bucket and the branch.
struct DueBucketRow {
  std::string dias;                   // "30", "60", "90", "91"
  std::string almacen, almacenTexto;  // branch + " " + name, 20 characters
  long retraso = 0;                   // days late of the last document added
  core::Decimal monto, saldo;
};
// The open documents (balance above 0 to the centavo) at least one day late on `workingDate`,
// summed by bucket and branch, in bucket then branch order.
std::vector<DueBucketRow> dueBucketRows(AnalysisTables& t, const core::Date& workingDate);

// ---- the movement query ("Consulta de Movimientos de Cuentas por Cobrar") ----

struct MovementQuery {
  std::string numero;               // "Núm. Movimiento:"; empty: by dates
  CutRange range;                   // "Inicial:" / "Final:"
  bool vencidos = false;            // "Documentos. Vencidos": due from the start to the working date
  bool incluirVentas = false;       // the hidden "Incluír Ventas (01, 52, 11)"
  std::set<std::string> conceptos;  // the ticked concepts
  core::Date workingDate;
};
struct MovementRow {
  std::string folioMovto, almacen, serie, folio;
  core::Date aplica, vence;
  std::string concepto, cliente;  // "(" + key + ") - " + description or name, cut
  core::Decimal monto;
};
// The concept tree's items: key + "- " + trimmed description of every concept not of status "B".
std::vector<std::pair<std::string, std::string>> conceptItems(AnalysisTables& t);
std::vector<MovementRow> movementRows(AnalysisTables& t, const MovementQuery& q);

// ---- overdue documents and balances by customer ----

struct DocumentKinds {
  bool notas = true;     // "Notas de Venta": receivable documents of kind "n"
  bool facturas = true;  // "Facturas": kind "f"
};
// One document row of the "Documentos" modes.
struct DocumentRow {
  std::string cliente, nombre, almacen, folio;
  core::Decimal monto, saldo;
  core::Date vence;
};
// "Monto Global" of the overdue analysis: the balances by days late.
struct OverdueCustomerRow {
  std::string cliente, nombre;
  std::array<core::Decimal, 4> buckets;  // 1-30, 31-60, 61-90, 91 or more days late
};
struct OverdueAnalysis {
  std::vector<OverdueCustomerRow> customers;  // then the totals row
  std::vector<DocumentRow> documents;
  OverdueCustomerRow totals;  // empty key, "Totales"
};
// Every active customer (or only `cliente`), every document of the kinds with a balance above 0 (to
// the centavo) due on or before the working date. A document due that very day makes its
// customer's row but adds to no bucket.
OverdueAnalysis overdueByCustomer(AnalysisTables& t, const DocumentKinds& kinds,
                                  const std::optional<std::string>& cliente, const core::Date& workingDate);

// "Documentos Vencidos" by month: the documents applied in `month` of the working year.
struct MonthBalanceRow {
  std::string cliente, nombre;
  core::Decimal saldo;
};
struct MonthBalances {
  std::vector<MonthBalanceRow> customers;
  std::vector<DocumentRow> documents;  // key and name only on a customer's first document
  core::Decimal total;
};
MonthBalances balancesByMonth(AnalysisTables& t, const DocumentKinds& kinds, int month,
                              const core::Date& workingDate);

}  // namespace noravik::analyses

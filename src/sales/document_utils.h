#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset_dbf.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/value.h"
#include "platform/expr/syntax.h"

namespace noravik::sales {

// A date tab of a document register: what the register applies when the tab is chosen.
struct DateTab {
  std::string caption;
  int picture = 1;  // 1-based, into kDateTabPictures
  std::string tag;
  std::optional<core::Value> scope;
  expr::NodePtr filter;  // built from literal nodes; null for none
};

// The pictures the tab strip registers first, in this order.
inline const std::vector<std::string> kDateTabPictures = {"DataSource16", "Recycle16", "CalendarioDia16",
                                                          "CalendarioMensual16", "CalendarioAnual16"};

// The date tabs of a register over `oDocs` (tags "Folios" and "Fecha", key DToS(date) first) as of the
// working date: "Todos", "Hoy", the earlier days of the month that have documents (with `lTodos`), the
// months of the year down to January that have documents (not in January), the working year and each
// earlier year that has documents. The data set's order, scope, filter and position are kept.
std::vector<DateTab> TABINDEXS(data::TDBFDataSet& oDocs, const core::Date& workingDate, bool lTodos = true,
                               std::string_view cFieldDate = "Fecha");

// The scope a date tab stands for on the "Fecha" order (its date key: "yyyy", "yyyymm" or
// "yyyymmdd"), from its scope or the date text its filter compares; nothing for the "Todos" tab.
std::optional<core::Value> dateTabScope(const DateTab& tab);

// The current invoice series: the series table's "FA" row (the data set the caller scoped to it)
// with `CFD_FoliosSAT` "Si", else `Params.SERIE`.
std::string SERIEACTUAL(const data::TDBFDataSet& oParams, const data::TDBFDataSet* oSeriesFA);

// A payment of the document: amount, payment-form key and name, account.
struct FormaPago {
  core::Decimal monto;
  std::string forma;
  std::string cuenta;
};
// The payments of the cash-register rows `oCajaPago` shows (scoped to the document), largest first;
// `nombreForma` names a payment-form key from the SAT catalog. Without rows: one row of amount 0 and
// form " " (CFDI 4.0 and 3.3) or "99" (older versions).
std::vector<FormaPago> AFORMASPAGO(data::TDBFDataSet& oCajaPago, std::string_view versionXML,
                                   const std::function<std::string(const std::string&)>& nombreForma);

}  // namespace noravik::sales

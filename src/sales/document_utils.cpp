/*
 * Builds the date tabs of a document register, reads back the scope key a tab stands for, picks
 * the current invoice series, and lists a document's payments. TABINDEXS soft-seeks DToS prefixes
 * on the "Fecha" order to decide which day, month and year tabs to offer. Day tabs and month tabs
 * carry a filter expression, while year tabs carry a scope value, and dateTabScope recovers the
 * key from either one. SERIEACTUAL and AFORMASPAGO read data sets that the caller has already
 * positioned or scoped.
 */
#include "sales/document_utils.h"

#include <algorithm>

#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/dates.h"
#include "platform/expr/syntax.h"
#include "sales/row_fields.h"

namespace noravik::sales {

using core::Date;
using core::Value;

namespace {

// Whether a document's date starts with `prefix` ("yyyy", "yyyymm" or "yyyymmdd"), on the "Fecha" order.
bool hasDocuments(data::TDBFDataSet& ds, std::string_view field, const std::string& prefix) {
  // A soft seek lands on the first key at or after the prefix. Only when that record's date text
  // begins with the prefix does the period have documents. Eof means no key lies at or after the
  // prefix.
  ds.Seek(Value(prefix), /*soft=*/true);
  if (ds.Eof()) return false;
  const Value v = ds.FieldGet(field);
  return v.isDate() && v.asDate().dtos().starts_with(prefix);
}

expr::NodePtr dayFilter(std::string_view field, const Date& day) {
  return expr::binary(expr::Op::ExactEqual, expr::call("DtoS", {expr::field(std::string(field))}),
                      expr::literal(day.dtos()));
}

expr::NodePtr monthFilter(std::string_view field, const std::string& yyyymm) {
  return expr::binary(expr::Op::ExactEqual,
                      expr::call("SubStr", {expr::call("DtoS", {expr::field(std::string(field))}),
                                            expr::literal(1), expr::literal(6)}),
                      expr::literal(yyyymm));
}

}  // namespace

std::vector<DateTab> TABINDEXS(data::TDBFDataSet& oDocs, const Date& working, bool lTodos,
                               std::string_view cFieldDate) {
  std::vector<DateTab> tabs;
  tabs.push_back({"Todos", 1, "Folios", std::nullopt, nullptr});
  // The "Hoy" tab is always added for the working date, without checking whether documents exist.
  tabs.push_back({"Hoy", 3, "Fecha", std::nullopt, dayFilter(cFieldDate, working)});
  data::ScopedDataSetState keep(oDocs);
  oDocs.ClearScope();
  oDocs.ClearFilter();
  oDocs.OrdSetFocus("Fecha");
  if (lTodos)
    for (int d = working.day() - 1; d >= 1; --d) {
      const Date day(working.year(), working.month(), d);
      if (hasDocuments(oDocs, cFieldDate, day.dtos()))
        tabs.push_back({foundation::ZNTOCDAY(day), 3, "Fecha", std::nullopt, dayFilter(cFieldDate, day)});
    }
  // In January no month tabs are added. Otherwise the loop starts at the working month itself, so
  // that month is listed when it has documents.
  if (working.month() != 1)
    for (int m = working.month(); m >= 1; --m) {
      const std::string yyyymm = Date(working.year(), m, 1).dtos().substr(0, 6);
      if (hasDocuments(oDocs, cFieldDate, yyyymm))
        tabs.push_back({foundation::ZSTRMONTH(m), 4, "Fecha", std::nullopt, monthFilter(cFieldDate, yyyymm)});
    }
  const auto yearTab = [](int year) {
    const std::string yyyy = std::to_string(year);
    return DateTab{yyyy, 5, "Fecha", Value(yyyy), nullptr};
  };
  tabs.push_back(yearTab(working.year()));
  // Stops at the first earlier year without documents, so a year with no documents also hides
  // every year before it.
  for (int y = working.year() - 1; y > 0 && hasDocuments(oDocs, cFieldDate, std::to_string(y)); --y)
    tabs.push_back(yearTab(y));
  return tabs;
}

std::optional<Value> dateTabScope(const DateTab& tab) {
  if (tab.scope) return tab.scope;
  if (!tab.filter) return std::nullopt;
  // The key is the text between the last two double quotes of the filter's source. That is the
  // compared literal: "yyyymmdd" for day tabs and "yyyymm" for month tabs.
  const std::string source = expr::toSource(*tab.filter);
  const size_t end = source.rfind('"');
  const size_t start = end == std::string::npos ? std::string::npos : source.rfind('"', end - 1);
  if (start == std::string::npos) return std::nullopt;
  return Value(source.substr(start + 1, end - start - 1));
}

std::string SERIEACTUAL(const data::TDBFDataSet& oParams, const data::TDBFDataSet* oSeriesFA) {
  // The series row is used only when `CFD_FoliosSAT` is "Si" and the row exists. Otherwise the
  // parameters' SERIE is used.
  if (foundation::appdataGet<std::string>("CFD_FoliosSAT", "No") == "Si" && oSeriesFA && !oSeriesFA->Eof())
    return textField(*oSeriesFA, "SERIE");
  return textField(oParams, "SERIE");
}

std::vector<FormaPago> AFORMASPAGO(data::TDBFDataSet& oCajaPago, std::string_view versionXML,
                                   const std::function<std::string(const std::string&)>& nombreForma) {
  std::vector<FormaPago> pagos;
  {
    data::ScopedDataSetState keep(oCajaPago);
    for (oCajaPago.GoTop(); !oCajaPago.Eof(); oCajaPago.Skip()) {
      const std::string clave = textField(oCajaPago, "CONCEPTO");
      // The form text is the key, a space and the name. The name is empty when no `nombreForma` is
      // given.
      pagos.push_back({numberField(oCajaPago, "MONTO"), clave + " " + (nombreForma ? nombreForma(clave) : ""),
                       textField(oCajaPago, "DOCUMENTO")});
    }
  }
  if (pagos.empty())
    return {{core::Decimal(), versionXML == "CFDV4.0" || versionXML == "CFDV3.3" ? " " : "99", {}}};
  // The stable sort keeps rows with equal amounts in their table order.
  std::stable_sort(pagos.begin(), pagos.end(),
                   [](const FormaPago& a, const FormaPago& b) { return a.monto > b.monto; });
  return pagos;
}

}  // namespace noravik::sales

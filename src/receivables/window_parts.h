#pragma once

#include <QString>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "foundation/boxes/message_box.h"
#include "receivables/receivables_windows.h"

// What the receivables windows build alike: their amount and date fields, the dates of their grids,
// their guarded postings, and a report's rows handed to the report printer.
namespace noravik::receivables::window_parts {

inline QString q(const std::string& s) {
  return QString::fromStdString(s);
}

ui::TMaskEdit* amount(QWidget* parent, bool readOnly, const char* picture = "99,999,999.99");
ui::TDatePicker* datePicker(QWidget* parent, const core::Date& d);
std::string dateText(const core::Date& d);

// The failures of postings are shown, never swallowed.
template <class F>
bool guarded(const std::string& title, F&& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(e.what(), title);
    return false;
  }
}

// The names and credit days of the customers, for the reports' group headers.
std::map<std::string, ReportLayout::Customer> customerCaptions(data::TDBFDataSet& clientes,
                                                               const std::vector<std::string>& claves);

// A report's rows put in a work table and handed to the report printer; without rows, or without a
// printer, it says so and answers false.
bool printRows(const ReportSetup& setup, const ReportLayout& layout, const std::vector<ReportRow>& rows,
               const std::string& job);

// The printer setting of the cuts and the receivables' reports.
std::string lptCortes();

}  // namespace noravik::receivables::window_parts

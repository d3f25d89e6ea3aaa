#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "receivables/receivables_windows.h"
#include "ui/treport.h"

namespace noravik::receivables {

// The receivables' reports on the report engine: the statement and the collection report (movement
// folio, folio, concept, document, dates, days late, amount totalled, balance), the overdue report
// (customer or document, days late, amount and balance totalled, by ageing bucket) and the selective
// collection, with the groups their dialogs ask for and the set-up's headers, titles and options.
// "Simular Pautado": the light grey of the rows' rules (a Windows BGR integer).
inline constexpr print::Bgr kPautadoColor = 12632256;
ui::TReport receivablesReport(const ReportSetup& setup, const ReportLayout& layout, const std::string& job);
// A report of the job with the set-up's headers, titles, captions and summary, turning to landscape
// when it is wider than the paper.
ui::TReport setUpReport(const ReportSetup& setup, const std::string& job);

// The work table's rows as the report walks them: the overdue rows in the order they were written
// (bucket order), the others in the table's order (customer, folio, date).
std::vector<ui::ReportRow> receivablesRecords(data::TMemDataSet& table, const ReportLayout& layout);

// The report as a PDF file (replaced only once complete); false when there is nothing to print.
bool writeReceivablesPdf(const ReportSetup& setup, const ReportLayout& layout, data::TMemDataSet& table,
                         const std::string& job, const std::filesystem::path& file);

// The printer the windows hand their reports to: the report on the set-up's printer, shown in the
// preview (which prints and writes PDF files) when the set-up asks for it, else printed.
void printReceivablesReport(const ReportSetup& setup, const ReportLayout& layout, data::TMemDataSet& table,
                            const std::string& job);

}  // namespace noravik::receivables

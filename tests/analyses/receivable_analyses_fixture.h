/*
 * AnalysesTest extends the ledger fixture with AnalysisTables, which are built over the source
 * after the ledger's setup and dropped before its teardown. document, movement and sale each write
 * one row, with series A, into CxCDocs, CuenxCob and Facturas. python runs analyses_check.py on
 * the same folder. centavos turns amounts into whole centavos, so they can be compared with that
 * script's lines.
 */
#pragma once

// An installed company with customers, receivable documents, movements and invoices written
// straight into the tables, and the independent recomputation of the analyses.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "analyses/receivable_analyses.h"
#include "receivables/ledger_fixture.h"

namespace noravik::analyses::testing {

using core::Date;
using receivables::testing::dec;

class AnalysesTest : public receivables::testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    // Built only after LedgerTest::SetUp, because the tables are read from its source.
    tables = std::make_unique<AnalysisTables>(source);
  }
  void TearDown() override {
    // Released before the ledger teardown, which removes what the tables are built over.
    tables.reset();
    LedgerTest::TearDown();
  }

  // A receivable document with its balance as given.
  void document(const std::string& tipo, const std::string& folio, const std::string& cliente, Date aplica,
                Date vence, const char* monto, const char* saldo, const std::string& almacen = "001") {
    add("CxCDocs", {{"TIPO", tipo},
                    {"SERIE", "A"},
                    {"FOLIO", folio},
                    {"CLIENTE", cliente},
                    {"ALMACEN", almacen},
                    {"APLICA", aplica},
                    {"VENCE", vence},
                    {"MONTO", dec(monto)},
                    {"SALDO", dec(saldo)}});
  }
  void movement(const std::string& folioMovto, const std::string& concepto, const std::string& cliente,
                Date aplica, const char* monto, Date vence = Date()) {
    // Every movement hangs on invoice A-000100 of branch 001 with MOVTO "A". When no due date is
    // given, the empty default Date makes VENCE equal APLICA.
    add("CuenxCob", {{"TIPO", "f"},
                     {"SERIE", "A"},
                     {"FOLIO", "000100"},
                     {"ALMACEN", "001"},
                     {"CLIENTE", cliente},
                     {"FOLIOMOVTO", folioMovto},
                     {"CONCEPTO", concepto},
                     {"MOVTO", "A"},
                     {"APLICA", aplica},
                     {"VENCE", vence.isEmpty() ? aplica : vence},
                     {"MONTO", dec(monto)}});
  }
  void sale(const std::string& folio, const std::string& cliente, Date fecha, const char* total,
            const char* status = "A", const std::string& almacen = "001") {
    // Every sale has condition "C"; its status defaults to "A".
    add("Facturas", {{"ALMACEN", almacen},
                     {"SERIE", "A"},
                     {"FOLIO", folio},
                     {"CLIENTE", cliente},
                     {"FECHA", fecha},
                     {"CONDICION", "C"},
                     {"STATUS", status},
                     {"TOTAL", dec(total)}});
  }

  // The lines of the independent recomputation.
  std::vector<std::string> python(const std::vector<std::string>& args) {
    // The command runs the script with the mode, then the company folder, then the remaining
    // arguments; at(0) throws on an empty list.
    std::vector<std::string> command{
        noravik::testing::systemPython(),
        (noravik::testing::sourceDir() / "tests/analyses/analyses_check.py").string(), args.at(0),
        dir.path().string()};
    command.insert(command.end(), args.begin() + 1, args.end());
    const auto r = noravik::testing::runCommand(command);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> lines;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(line);
    return lines;
  }
  // Example: 100.25 becomes 10025, and 1501.00 becomes 150100, with no decimal point, ready for
  // comparison as text.
  static std::string centavos(const core::Decimal& d) { return (d * core::Decimal(100)).round(0).toString(); }

  std::unique_ptr<AnalysisTables> tables;
};

}  // namespace noravik::analyses::testing

#include "cfdi_services/reporte_mensual.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "cfdi_source_fixture.h"
#include "platform/core/error.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using cfdi_xml::testing::CfdiFolder;
using cfdi_xml::testing::Documento;

class ReporteMensual : public ::testing::Test {
 protected:
  // A stored document, cancelled on `cancelada` when given.
  void add(const char* tipo, const char* folio, const char* fecha, const char* cancelada = nullptr) {
    Documento d;
    d.tipo = tipo;
    d.folio = folio;
    d.fechaIso = fecha;
    folder.write(d);
    if (!cancelada) return;
    auto header = folder.source(d).oDataSet;
    ASSERT_TRUE(header->Edit());
    header->FieldPut("STATUS", std::string("C"));
    header->FieldPut("FCANCELADA", *core::Date::fromIso(cancelada));
    ASSERT_TRUE(header->Update());
  }

  CfdiFolder folder;
};

TEST_F(ReporteMensual, TheMonthGivesALinePerDocumentAndASecondForOnesCancelledInIt) {
  add("I", "000001", "2021-06-03", "2021-06-20");  // issued and cancelled in the month
  add("I", "000002", "2021-05-28", "2021-06-02");  // issued before, cancelled in the month
  add("I", "000003", "2021-05-10", "2021-05-11");  // all of it the month before
  add("I", "000004", "2021-06-15");                // active
  add("I", "000005", "2021-07-01");                // the month after
  add("E", "000006", "2021-06-16");                // a credit note

  ReporteMensualFE report;
  report.Buscar(6, 2021, folder.table("Facturas").get(), folder.table("NotaCred").get(),
                folder.table("Clientes").get());
  EXPECT_EQ(report.texto(),
            "|URE180429TM6|A|6||16/06/2021 10:30:00|116.00|0.00|1|E||||\r\n"
            "|URE180429TM6|A|2||28/05/2021 10:30:00|116.00|0.00|0|I||||\r\n"
            "|URE180429TM6|A|1||03/06/2021 10:30:00|116.00|0.00|1|I||||\r\n"
            "|URE180429TM6|A|1||03/06/2021 10:30:00|116.00|0.00|0|I||||\r\n"
            "|URE180429TM6|A|4||15/06/2021 10:30:00|116.00|0.00|1|I||||\r\n");

  const fs::path file = report.Exportar(folder.dir.path(), " eku9003173c9 ", 6, 2021);
  EXPECT_EQ(file.filename(), "1EKU9003173C9062021.TXT");
  const std::string awk = "awk -F'|' 'NF != 14 { bad = 1 } END { exit bad }' '" + file.string() + "'";
  EXPECT_EQ(std::system(awk.c_str()), 0);  // 12 fields between the bars on every line

  // A second search starts from an empty table; without credit notes only invoices come.
  report.Buscar(6, 2021, folder.table("Facturas").get(), nullptr, folder.table("Clientes").get());
  EXPECT_EQ(report.tabla().RecCount(), 3u);
}

TEST_F(ReporteMensual, ARunsWorkingTableIsItsOwnAndAnEmptyRfcIsRefused) {
  ReporteMensualFE one, two;
  EXPECT_NE(one.tabla().table().path(), two.tabla().table().path());
  EXPECT_THROW(one.Exportar(folder.dir.path(), "  ", 6, 2021), core::Error);
}

}  // namespace
}  // namespace noravik::cfdi_services

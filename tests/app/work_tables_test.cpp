// The work tables of the invoice register's daily cut and of the monthly fiscal report, run through the
// program's own windows over a new company with hundreds of invoices: a work table is the process's
// own and goes with it, so nothing of it is ever synced to disk.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <map>
#include <string>

#include "cfdi_services/reporte_mensual_window.h"
#include "data/dataset_open.h"
#include "data/datasource_dbf.h"
#include "file_backends.h"
#include "foundation/boxes/answers.h"
#include "foundation/boxes/wait_box.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/numbers.h"
#include "invoices/facturas_register.h"
#include "invoices/invoice_cut.h"
#include "program_fixture.h"
#include "receivables/receivables_windows.h"
#include "shell/kvo_principal.h"

namespace noravik::app {
namespace {

namespace fs = std::filesystem;
using core::Date;
using core::Value;

// Counts the disk syncs of the work tables ("Temp..." of the cut, "ZMEM..." of the reports), their
// memo files and indexes included.
class WorkTableSyncs : public dbf::FileBackend {
 public:
  int open(const char* path, int flags, mode_t mode) override {
    const int fd = FileBackend::open(path, flags, mode);
    if (fd >= 0) names_[fd] = fs::path(path).filename().string();
    return fd;
  }
  int fsync(int fd) override {
    const std::string& name = names_[fd];
    if (name.rfind("Temp", 0) == 0 || name.rfind("ZMEM", 0) == 0) ++syncs;
    return FileBackend::fsync(fd);
  }
  int syncs = 0;

 private:
  std::map<int, std::string> names_;
};

constexpr int kInvoices = 300;
const Date kDay(2026, 6, 10);

class WorkTables : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(program.prepared, shell::StartupSequence::Prepared::Installed);
    foundation::ZSETAPPDATA("CFD_FacturaElectronica", "No");
    foundation::ZSETAPPDATA("dFechadeTrabajo", kDay);
    program.logIn("CORTES", 5, {116, invoices::kRightInvoiceCut});
    ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
    auto facturas = data::ZDBUSE("Facturas", true, data::registeredDataSource(data::DataSourceRole::Data));
    ASSERT_TRUE(facturas);
    for (int i = 1; i <= kInvoices; ++i) {
      ASSERT_TRUE(facturas->AddNew());
      facturas->FieldPut("SERIE", Value("A"));
      facturas->FieldPut("FOLIO", Value(foundation::ZFILLZERO(core::Decimal(i), 6)));
      facturas->FieldPut("CLIENTE", Value("00001"));
      facturas->FieldPut("FECHA", Value(kDay));
      facturas->FieldPut("STATUS", Value(i % 25 ? "A" : "C"));
      if (i % 25 == 0) facturas->FieldPut("FCANCELADA", Value(kDay));
      facturas->FieldPut("CONDICION", Value(i % 2 ? "C" : "R"));
      facturas->FieldPut("TOTAL", Value(core::Decimal(116)));
      ASSERT_TRUE(facturas->Update(true));
    }
    facturas->Close();
    main = std::make_unique<shell::KvoPrincipal>(program.registry, *program.session);
    main->resize(1366, 768);
    main->show();
  }
  void TearDown() override {
    if (main) main->oMdi->closeAllSubWindows();
  }

  testing::InstalledProgram program;
  std::unique_ptr<shell::KvoPrincipal> main;
  WorkTableSyncs counter;
};

TEST_F(WorkTables, TheDailyCutOfHundredsOfInvoicesSyncsNothingOfItsWorkTable) {
  auto* facturas = qobject_cast<invoices::TFacturas*>(main->Launch("TFacturas"));
  ASSERT_NE(facturas, nullptr);
  ASSERT_TRUE(facturas->OnCorteDiario);
  auto boxes = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
    return foundation::MsgAnswer{1, {}};
  });
  noravik::testing::BackendScope scope(&counter);  // before the cut makes its work table
  bool accepted = false, previewed = false;
  // The dialog is accepted as it opens (the working day, the fixed cut); the preview that follows is
  // closed.
  QTimer clerk;
  clerk.setInterval(5);
  QObject::connect(&clerk, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal == foundation::busyWindow()) return;  // the cut at work
    if (auto* cut = qobject_cast<receivables::TCortes*>(modal)) {
      if (accepted) return;
      accepted = true;
      // Outside this timer's call: the timer goes on to close the preview the cut opens.
      QTimer::singleShot(0, cut->oAceptar, &QAbstractButton::click);
    } else if (modal && accepted) {
      previewed = true;
      if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
      else
        modal->close();
    }
  });
  clerk.start();
  facturas->OnCorteDiario(*facturas);
  clerk.stop();
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(previewed) << "the cut was shown";
  EXPECT_TRUE(boxes.asked().empty());
  EXPECT_EQ(counter.syncs, 0);
}

TEST_F(WorkTables, TheMonthlyReportOfHundredsOfInvoicesSyncsNothingOfItsWorkTable) {
  noravik::testing::BackendScope scope(&counter);  // the window makes its work table as it opens
  auto* report = qobject_cast<cfdi_services::TRepMensualFE*>(main->Launch("TRepMensualFE"));
  ASSERT_NE(report, nullptr);
  report->oMes->setCurrentIndex(kDay.month() - 1);
  report->oAno->setValue(kDay.year());
  report->oBuscar->click();
  report->oBrowse->GoBottom();
  EXPECT_EQ(report->oBrowse->browseModel()->totalRows(), kInvoices);
  EXPECT_EQ(counter.syncs, 0);
}

}  // namespace
}  // namespace noravik::app

// The data folder failing under a running program, as a clerk meets it: the share goes read-only or
// goes away while the invoice register is open, and "Nuevo" says what happened in words, naming the
// table, instead of only that the table could not be opened, or a system error's number.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "app/guarded_application.h"
#include "file_backends.h"
#include "invoices/factura_page.h"
#include "page_desk.h"
#include "ui/docs_maintenance.h"

namespace noravik::app {
namespace {

namespace fs = std::filesystem;
using testing::PageDesk;

// The data folder as the system answers for it once its medium went read-only (every opening for
// writing refused with EROFS) or once the share went away (every opening refused with ENOTCONN).
class FailingDataFolder : public dbf::FileBackend {
 public:
  FailingDataFolder(fs::path folder, int err) : folder_(std::move(folder)), err_(err) {}
  int open(const char* path, int flags, mode_t mode) override {
    const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) != 0;
    if (std::string(path).starts_with(folder_.string()) && (err_ != EROFS || writes)) {
      errno = err_;
      return -1;
    }
    return FileBackend::open(path, flags, mode);
  }

 private:
  fs::path folder_;
  int err_;
};

TEST(DataFolderLost, NewInvoiceSaysWhyItsTablesCannotBeOpened) {
  const struct {
    int err;
    const char* said;
  } cases[] = {
      {EROFS, "No se pudo abrir la tabla Params: la carpeta de datos es de solo lectura"},
      {ENOTCONN, "No se pudo abrir la tabla Params: se perdió la conexión con la carpeta de datos"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    PageDesk desk;
    ASSERT_TRUE(desk.ready());
    auto* facturas = qobject_cast<ui::ZDocsMaintenance*>(desk.window.Launch("TFacturas"));
    ASSERT_NE(facturas, nullptr);
    desk.boxes.clear();
    {
      FailingDataFolder failing(desk.source()->cConnect, c.err);
      noravik::testing::BackendScope scope(&failing);
      // An error that escapes the window goes where the program's application sends it (its box).
      try {
        facturas->oOptionList1->Click(QStringLiteral("Nuevo"));
        QApplication::processEvents();
      } catch (...) {
        reportUncaught(std::current_exception(), "TFacturas");
      }
    }
    std::string all;
    for (const std::string& b : desk.boxes) all += b + "\n";
    EXPECT_NE(all.find(c.said), std::string::npos) << all;
    EXPECT_EQ(all.find("error del sistema"), std::string::npos) << all;
  }
}

}  // namespace
}  // namespace noravik::app

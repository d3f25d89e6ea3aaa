// The printer window on the X server of DISPLAY, driven as a user drives it: the user scope, the
// invoice row set to the default printer without preview and two copies, then "Aceptar".
// Arguments: the system folder, the users folder.
#include <QApplication>
#include <QTest>
#include <filesystem>

#include "printing/windows/assignment_windows.h"
#include "ui/user_rights.h"

namespace {

class Rights : public noravik::ui::UserRights {
 public:
  std::string userName() const override { return "ANA"; }
  int level() const override { return 2; }
  bool isSupervisor() const override { return false; }
  bool itemEnabled(int right) const override { return right == 278; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  QApplication app(argc, argv);
  noravik::ui::installUserRights(std::make_shared<Rights>());
  noravik::printing::AssignmentFolders folders;
  folders.systemFolder = argv[1];
  folders.mainIni = folders.systemFolder / "Noravik.Ini";
  folders.usersFolder = argv[2];
  folders.user = "ANA";
  noravik::printing::TParamsLPT window(folders, nullptr, {"HP"});
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 3;
  QTest::mouseClick(window.oUser, Qt::LeftButton);
  if (window.scope() != noravik::printing::Scope::User) return 4;
  const int row = window.rowOf("Factura");
  QLineEdit* printer = window.printerEdit(row);
  printer->selectAll();
  QTest::keyClicks(printer, "Default");
  window.previewList(row)->setCurrentIndex(1);
  window.copiesField(row)->setValue(2);
  QTest::mouseClick(window.oOk, Qt::LeftButton);
  return window.result() == QDialog::Accepted ? 0 : 5;
}

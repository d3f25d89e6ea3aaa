#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <optional>
#include <string>
#include <vector>

#include "printing/printer_assignment.h"
#include "ui/tform.h"

namespace noravik::ui {
class WindowRegistry;
}

namespace noravik::printing {

// "Seleccionar Impresora": one printer, or several on the rows that allow it.
class TAsignPrinter : public ui::TForm {
  Q_OBJECT
 public:
  explicit TAsignPrinter(QWidget* parent = nullptr, std::vector<std::string> installed = {});

  std::string cPrinter;     // the current value: printer(s) ";" preview ";" copies
  std::string cPrinterSel;  // the chosen printers joined by ","
  bool lMultiple = false;
  bool lShowOptions = true;  // "Vista Previa" and "Copias:"

  QListWidget* oPrinters;
  QCheckBox* oPreview;
  QSpinBox* oCopies;
  QPushButton* oOk;
  QPushButton* oCancel;

  // Fills the list and takes the state of `cPrinter`; then Activate().
  void Setup();
  // The state as a register keeps it: printer ";" "Sí"/"No" ";" copies.
  std::string registerValue() const;
  // cPrinterSel from the list (done when the window closes).
  void Collect();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void done(int result) override;

 private:
  std::vector<std::string> installed_;
};

// "Seleccionar Formato de Impresión": one print-format file of the formats folder.
class TAsignFormat : public ui::TForm {
  Q_OBJECT
 public:
  explicit TAsignFormat(std::filesystem::path formatsFolder, QWidget* parent = nullptr);

  std::string cFileFormat;  // in: the current value; out: the chosen file name
  QListWidget* oFormats;
  QPushButton* oOk;
  QPushButton* oCancel;

  void Setup();
  // cFileFormat from the list (done when the window closes accepted).
  void Collect();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void done(int result) override;

 private:
  std::filesystem::path folder_;
};

// From a document register's status bar: the printer (right 278 or a supervisor) and the format
// (right 279 or a supervisor). Nothing when the user may not or cancels.
std::optional<std::string> chooseRegisterPrinter(QWidget* parent, const std::string& current,
                                                 std::vector<std::string> installed = {});
std::optional<std::string> chooseRegisterFormat(QWidget* parent, const std::filesystem::path& formatsFolder,
                                                const std::string& current);

// The common part of the printer and format windows: the heading, the scope controls and the
// buttons.
class TAssignmentWindow : public ui::TForm {
  Q_OBJECT
 public:
  TAssignmentWindow(AssignmentFolders folders, const char* section, const char* heading, QWidget* parent);

  QTabWidget* oPages;
  QCheckBox* oGeneral;  // "Aplicar Cambios Globales"
  QCheckBox* oBranch;   // "Aplicar Cambios a Sucursal:"
  QComboBox* oBranches;
  QCheckBox* oUser;  // "Aplicar Cambios a Usuario:"
  QComboBox* oUsers;
  QPushButton* oOk;      // "Aceptar"
  QPushButton* oCancel;  // "Cancelar"

  Scope scope() const { return scope_; }
  void SelectScope(Scope scope);
  // "Aceptar": writes the changes to the selected scope's file and closes.
  void Save();
  bool changed() const { return changed_; }

 protected:
  // Builds the scope controls under the pages and selects the starting scope.
  void startScopes();
  std::filesystem::path scopeFile() const;
  std::string scopeUser() const;
  // Shows the rows of the scope's section (and the other pages).
  virtual void showScope() = 0;
  // Writes every value to the ini file.
  virtual void writeTo(const std::filesystem::path& file) = 0;
  void markChanged() { changed_ = true; }

  AssignmentFolders folders_;
  const char* section_;
  bool loading_ = false;

 private:
  Scope scope_ = Scope::General;
  bool changed_ = false;
};

// "Asignación de Impresoras".
class TParamsLPT : public TAssignmentWindow {
  Q_OBJECT
 public:
  explicit TParamsLPT(AssignmentFolders folders = AssignmentFolders::current(), QWidget* parent = nullptr,
                      std::vector<std::string> installedPrinters = {});

  QTableWidget* oGrid;
  // The rows shown (printerRows() less those the user may not see).
  const std::vector<PrinterRow>& rows() const { return rows_; }
  int rowOf(const std::string& key) const;
  QLineEdit* printerEdit(int row) const;
  QToolButton* printerButton(int row) const;
  QComboBox* previewList(int row) const;
  QSpinBox* copiesField(int row) const;

  // Font pages: name lists and number fields by key, one set for sheets and one for tickets.
  QComboBox* fontName(bool ticket, const std::string& key) const;
  QSpinBox* fontSize(bool ticket, const std::string& key) const;
  QCheckBox* oCutTicket;   // "Cortar Ticket al Finalizar"
  QCheckBox* oOpenDrawer;  // "Abrir Cajón de Dinero"

  // The printer button of a row: the picker, for users with right 278 and supervisors.
  void ChoosePrinter(int row);

 protected:
  void showScope() override;
  void writeTo(const std::filesystem::path& file) override;

 private:
  QWidget* fontPage(bool ticket);
  std::vector<PrinterRow> rows_;
  std::vector<std::string> installed_;
  std::map<std::string, QComboBox*> fontNames_[2];
  std::map<std::string, QSpinBox*> fontSizes_[2];
};

// The format window: one print-format file per document kind.
class TParamsFormatos : public TAssignmentWindow {
  Q_OBJECT
 public:
  explicit TParamsFormatos(AssignmentFolders folders = AssignmentFolders::current(),
                           QWidget* parent = nullptr);

  QTableWidget* oGrid;
  const std::vector<FormatRow>& rows() const { return rows_; }
  int rowOf(const std::string& key) const;
  QComboBox* formatList(int row) const;

 protected:
  void showScope() override;
  void writeTo(const std::filesystem::path& file) override;

 private:
  std::vector<FormatRow> rows_;
  std::vector<bool> explicit_;  // the row's name is the file's or the user's, not the shown default
};

// The printer window ("TParamsLPT", right 278) and the format window ("TParamsFormatos", right 279).
void registerPrintingWindows(ui::WindowRegistry& registry);

// The busy window of a format's compilation and definition pass, on the program's busy window.
void installFormatWaitBox();

}  // namespace noravik::printing

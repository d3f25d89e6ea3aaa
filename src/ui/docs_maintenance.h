#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>
#include <QTabWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/maintenance.h"

namespace noravik::ui {

class TArrayBrowse;

inline constexpr const char* kAskCancelSelected = "¿ Desea Cancelar los Documentos Seleccionados ?";
inline constexpr const char* kAskCancelDocument = "¿ Desea Cancelar el Documento: \r\n";
inline constexpr const char* kNoPrinterSetting =
    "Utilice la opción de Impresoras para específicar la que desea Utilizar en éste Módulo";
inline constexpr const char* kNoFormatSetting =
    "Utilice la opción de Formátos para específicar el que desea Utilizar en éste Módulo";
inline constexpr const char* kFormatEditRefused =
    "No tiene derecho para modificar los formatos de impresión.";
// The right that lets a user change print formats.
inline constexpr int kRightEditFormats = 279;

// A page opened in a folder (a register's editor pages among them): it opens as a further tab, owns
// the objects put in aComponents, and closes with Ctrl+F4.
class ZFolderPage : public QWidget {
  Q_OBJECT
 public:
  explicit ZFolderPage(QWidget* parent = nullptr);
  ~ZFolderPage() override;

  QPointer<QWidget> oParent2;  // the window (or page) that opened this one
  int nTooltipIcon = 0;
  std::string XHtmlHelp;
  std::vector<QPointer<QObject>> aComponents;
  bool lOpen = false;

  std::function<void(ZFolderPage&)> OnInitialize;
  std::function<void(ZFolderPage&)> OnSave;
  std::function<void(ZFolderPage&)> OnSetFocus;
  std::function<void(ZFolderPage&, QTabWidget& folder)> OnPostCreate;
  std::function<void(ZFolderPage&, int width, int height)> OnSize;
  // May set `close` false to keep the page.
  std::function<void(ZFolderPage&, bool& close)> OnClose;

  // The page's controls; each page provides its own.
  virtual void CreateForm(bool) {}

  // Creation inside a folder, as a tab with that caption; the page becomes the current tab.
  void New(QTabWidget* folder, const QString& caption = {});
  void Select();
  // Removes the tab (unless OnClose keeps it) and ends the page; true when it closed.
  Q_INVOKABLE bool Close();
  void InsertComponent(QObject* component);
  void RemoveComponent(QObject* component);
  // Ends every component, the last first, and the page.
  void Free();
  void ComponentsEnable();
  void ComponentsDisable();
  QTabWidget* Folder() const { return folder_; }
  // What the page shows (its controls and the cells of its grids) becomes what it opened with: New
  // takes it once the page is made, and a page that then loads a stored document takes it again.
  void KeepAsOpened();
  // Something was typed or chosen in the page since it opened: work a close would throw away.
  bool Changed() const;
  // The MDI window the page opened in grows, inside the main window's area, by what the page's
  // controls ask for (`wants`) beyond `room` (the folder's page area before it opened).
  void growWindow(const QSize& room, const QSize& wants);
  // Where the page's controls scroll when its window cannot show them whole (a page opened in a
  // folder); null before.
  QPointer<QScrollArea> oScroll;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Moves the page's controls, with their layout, into oScroll.
  void scrollable();
  // The control that has the keyboard when it is one of the page's own (the page included), else null.
  QWidget* focusHere() const;
  QPointer<QTabWidget> folder_;
  QPointer<QWidget> lastFocus_;
  std::optional<QStringList> opened_;
};

// The plain-text editor of a print format.
class TTextEditor : public TForm {
  Q_OBJECT
 public:
  TTextEditor(const QString& caption, const QString& text, QWidget* parent = nullptr);
  QPlainTextEdit* oText = nullptr;
};

// The base of every document register: the documents of the working period in the maintenance frame,
// the document actions chosen by its switches, the detail grid of the selected document, the printer
// and format panels, and the editor pages that open as tabs sharing the register's data sets.
class ZDocsMaintenance : public ZMaintenance {
  Q_OBJECT
 public:
  explicit ZDocsMaintenance(QWidget* parent = nullptr);

  bool lSendMail = false;
  bool lSendExcel = false;
  bool lDocNew = true;
  bool lDocCancel = true;
  bool lDocEdit = false;
  bool lDocQuery = true;
  bool lDocPrint = true;

  TDBBrowse* oDBBrowse2 = nullptr;  // the lines of the selected document (a kind that has them)
  // The compiled print format, dropped whenever the printer or format changes.
  std::shared_ptr<const void> oPrgFormato;

  TOptionItem* oMnntoNewItem = nullptr;
  TOptionItem* oMnntoCancelItem = nullptr;
  TOptionItem* oMnntoQueryItem = nullptr;
  TOptionItem* oMnntoEditItem = nullptr;
  TOptionItem* oMnntoRePrintItem = nullptr;
  TOptionItem* oMnntoDoc2ExcelItem = nullptr;
  TOptionItem* oMnntoDoc2eMailItem = nullptr;

  // The kind's cancellation of the current row, with the code OnPreCancel gave.
  std::function<void(ZDocsMaintenance&, int code)> OnCancel;
  // Answers 0 or 2 to go on with a row; any other code keeps it.
  std::function<int(ZDocsMaintenance&)> OnPreCancel;
  std::function<void(ZDocsMaintenance&, ZFolderPage&)> OnSelectPage;
  std::function<int(ZDocsMaintenance&, int key, Qt::KeyboardModifiers)> OnBrowseKeyDown;

  // The document actions each kind provides.
  virtual void DocNew() {}
  virtual void DocQuery() {}
  virtual void DocEdit() {}
  virtual void DocReprint() {}
  virtual void Doc2eMail() {}
  virtual void Doc2Excel() {}
  // Prints a document just saved through the register's printer and format.
  virtual void DocPrint(const std::string& folio) { (void)folio; }

  void Initialize(QWidget* parent) override;
  void BrowseCreate(TDBBrowse& grid) override;
  bool BrowseKeyDown(TDBBrowse& grid, int key, Qt::KeyboardModifiers mods) override;

  // A clone of a table the kind needs, held for the register's life and shared with its pages.
  std::shared_ptr<data::TDBFDataSet> AddClone(const data::TDBFDataSet& table);
  // Adds the detail grid under the list.
  TDBBrowse* AddDetailGrid(std::shared_ptr<data::TDBFDataSet> lines);
  // Adds a read-only pane of rows under the list (the selected document's lines or paid documents),
  // named `name`, with columns of (header, numeric picture; empty for a text column), empty at first.
  TArrayBrowse* AddDetailPane(const QString& name,
                              const std::vector<std::pair<const char*, const char*>>& columns);
  // The detail grid's menu ("Copiar Códigos"), for a kind that binds it to the grid.
  QMenu* DetailContextMenu();
  // The CODIGO of every row the detail grid shows, in its order and without padding, into the
  // settings' code clipboard ("aClipBoardCodes"); answers how many. Lines without CODIGO copy nothing.
  int CopyCodes();
  // Opens an editor page as a further tab of the register's folder.
  void OpenPage(ZFolderPage* page, const QString& caption = {});

  // Cancels the current document or, when it is active and several are selected, the selected ones.
  void DocCancel();

  // The series and folio of the current row, as stored; empty at the end of the list.
  std::string CurrentSerie() const;
  std::string CurrentFolio() const;
  // The current document as the base's questions name it: trimmed warehouse, series and folio.
  std::string GetDataRow() override;
  // The find box: on the "Folios" order the current row's series and the typed folio zero-filled to
  // the folio's width, on any other order the typed text in capitals; stands on the next row when
  // there is no such one. False when not found.
  bool PreSeek(const QString& text);
  // A user of the general level, who only looks at the documents.
  static bool GeneralLevel();
  // The series and folio (as stored) of the selected rows in their order, or of the current row when
  // none is selected; the list stays on the current row.
  std::vector<std::pair<std::string, std::string>> SelectedKeys();

  // Shows the kind's printer and format settings in their panels; a setting that cannot be read
  // tells the user which option sets it (the register opens anyway).
  void ShowKindSettings(const std::optional<std::string>& printer, const std::optional<std::string>& format);

  void StatusBarPrintChange();
  void StatusBarFormatChange();
  // Opens the format file named in the format panel in the plain-text editor: right 279 or a
  // supervisor, a plain name inside the formats folder, written back in one replace.
  bool StatusBarFormatEdit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Closing the register closes its editor pages first, the last opened first: a page that keeps its
  // unsaved document keeps the register open on it. Then the register lets go of its views.
  void closeEvent(QCloseEvent* event) override;

 private:
  std::string statusOfCurrent() const;
};

// The file of that name (letter case ignored) inside `folder`; nothing for a name that is not one
// plain file name or that the folder lacks.
std::optional<std::filesystem::path> fileInFolder(const std::filesystem::path& folder,
                                                  const std::string& name);

}  // namespace noravik::ui

#pragma once

#include <QDialog>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "ui/tprinter.h"

class QComboBox;
class QLabel;
class QPrinter;
class QPrintPreviewWidget;
class QAction;
class QToolButton;

namespace noravik::ui {

// The preview of recorded pages: page buttons, zoom list, PDF, print (with its menu of all pages,
// this page, a range and the system dialog for users with right 230) and close.
class PrintPreviewWindow : public QDialog {
  Q_OBJECT
 public:
  // Entries of the zoom list: seven factors, then whole page, page width and all pages.
  static const QStringList& zoomItems();
  // A print range the user may ask for: within 1 to the page count and not reversed.
  static bool acceptRange(int from, int to, int pageCount);

  PrintPreviewWindow(TPrinter printer, QWidget* parent = nullptr);
  ~PrintPreviewWindow() override;

  int pageCount() const;
  int currentPage() const { return page_; }
  void SetPage(int n);
  void setZoomIndex(int index);
  void ZoomIn();
  void ZoomOut();
  // `kAll`: all pages; above 0: that page; `kRange`: a range asked from the user; `kSystemDialog`: the
  // system's print dialog; any other negative number -n: all pages on the n-th installed printer.
  // False when nothing was printed.
  static constexpr int kAll = std::numeric_limits<int>::min(), kRange = 0, kSystemDialog = -999;
  bool Print(int what = kAll);
  // Prints pages `from` to `to`; a range outside the document or reversed beeps and prints nothing.
  bool printRange(int from, int to);
  // Writes the pages to `file`, asking for the name when it is empty.
  bool GenPDF(const QString& file = {});
  // The range dialog's answer, or nothing when cancelled.
  std::optional<std::pair<int, int>> GetRange();

  // What the mail button does; the mail windows install it at start. Without it, or with the setting
  // lMailButton off, the button stays hidden.
  using MailHandler = std::function<void(PrintPreviewWindow& preview)>;
  static void setMailHandler(MailHandler handler);
  const TPrinter& printer() const { return printer_; }

  QToolButton* printButton() const { return printButton_; }
  QAction* mailAction() const { return mailAction_; }
  QComboBox* zoomList() const { return zoom_; }
  QPrintPreviewWidget* view() const { return view_; }

 private:
  void UpdateBar();
  void paintPages(QPrinter* printer);

  TPrinter printer_;
  std::unique_ptr<QPrinter> previewPrinter_;
  QPrintPreviewWidget* view_ = nullptr;
  QComboBox* zoom_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  QAction *first_ = nullptr, *previous_ = nullptr, *next_ = nullptr, *last_ = nullptr;
  QAction* pdfAction_ = nullptr;
  QAction* mailAction_ = nullptr;
  QToolButton* printButton_ = nullptr;
  int page_ = 1;
};

}  // namespace noravik::ui

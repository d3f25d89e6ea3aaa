/*
 * Shows a TPrinter's recorded pages in a QPrintPreviewWidget, which calls paintPages through
 * paintRequested when it needs the pages. It keeps page_ and the tool bar in step through
 * previewChanged and UpdateBar. The zoom list's index picks either a fixed factor or a fit mode in
 * setZoomIndex, which ZoomIn and ZoomOut also go through. Every print path ends in printRange, or
 * in printPages on a copy of the printer, with the page range checked by acceptRange first. GenPDF
 * writes the same pages to a file instead, and the mail handler is one static function shared by
 * every preview window.
 */
#include "ui/print_preview.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/settings/appdata.h"
#include "platform/print/painter.h"
#include "platform/print/pdf_file.h"
#include "ui/user_rights.h"

namespace noravik::ui {

namespace {

// Indexes in zoomItems of the three fit entries; indexes 0 to 6 are the numeric factors, largest
// first, and ZoomIn and ZoomOut rely on that order.
constexpr int kFitPage = 7, kFitWidth = 8, kAllPages = 9;

// Held in a function-local static, so every preview shares one handler. The constructor reads it
// to decide whether the mail button shows, so a handler set later only shows its button in windows
// built after it.
PrintPreviewWindow::MailHandler& mailHandler() {
  static PrintPreviewWindow::MailHandler handler;
  return handler;
}

}  // namespace

const QStringList& PrintPreviewWindow::zoomItems() {
  static const QStringList items = {"500",
                                    "200",
                                    "150",
                                    "100",
                                    "50",
                                    "25",
                                    "10",
                                    "Página completa",
                                    "Ancho de página",
                                    "Todas las páginas"};
  return items;
}

// Example: with 4 pages, 2 to 4 passes while 3 to 2 and 2 to 5 fail. With no pages every range
// fails, since `to` cannot be at most 0 while `from` is at least 1 and not above `to`.
bool PrintPreviewWindow::acceptRange(int from, int to, int pageCount) {
  return from >= 1 && to <= pageCount && from <= to;
}

PrintPreviewWindow::PrintPreviewWindow(TPrinter printer, QWidget* parent)
    : QDialog(parent), printer_(std::move(printer)) {
  setWindowTitle(QString::fromStdString(printer_.title));
  resize(800, 600);
  // Screen resolution and full page make the preview's paint rectangle the whole sheet in screen
  // pixels. The first page's size is set here because paintPages changes the size only before each
  // later page.
  previewPrinter_ = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
  previewPrinter_->setFullPage(true);
  if (!printer_.pages.pages.empty())
    previewPrinter_->setPageLayout(
        QPageLayout(print::qtPageSize(printer_.pages.pages.front()), QPageLayout::Portrait, QMarginsF()));

  auto* bar = new QToolBar(this);
  bar->setIconSize(QSize(24, 24));
  QStyle* st = style();
  first_ = bar->addAction(st->standardIcon(QStyle::SP_MediaSkipBackward), "Primera página",
                          [this] { SetPage(1); });
  previous_ = bar->addAction(st->standardIcon(QStyle::SP_MediaSeekBackward), "Página anterior",
                             [this] { SetPage(page_ - 1); });
  next_ = bar->addAction(st->standardIcon(QStyle::SP_MediaSeekForward), "Página siguiente",
                         [this] { SetPage(page_ + 1); });
  last_ = bar->addAction(st->standardIcon(QStyle::SP_MediaSkipForward), "Última página",
                         [this] { SetPage(pageCount()); });
  bar->addSeparator();
  pdfAction_ =
      bar->addAction(st->standardIcon(QStyle::SP_DialogSaveButton), "Generar PDF", [this] { GenPDF(); });
  mailAction_ = bar->addAction(st->standardIcon(QStyle::SP_DirLinkIcon), "Enviar por correo");
  // Shown only when a handler exists and the lMailButton setting is on; the click checks the
  // handler again before calling it.
  mailAction_->setVisible(mailHandler() && foundation::appdataGet<bool>("lMailButton", false));
  connect(mailAction_, &QAction::triggered, this, [this] {
    if (mailHandler()) mailHandler()(*this);
  });
  bar->addSeparator();
  printButton_ = new QToolButton(bar);
  printButton_->setIcon(st->standardIcon(QStyle::SP_FileIcon));
  printButton_->setToolTip("Imprimir");
  printButton_->setText("Imprimir");
  connect(printButton_, &QToolButton::clicked, this, [this] { Print(kAll); });
  // Without right 230 the button has no menu and a click prints every page. With it, the click
  // still prints all pages and the arrow opens the other choices.
  if (rightGranted(230)) {
    auto* menu = new QMenu(printButton_);
    menu->addAction("Todas las páginas", [this] { Print(kAll); });
    menu->addAction("Página actual", [this] { Print(page_); });
    menu->addAction("Rango de páginas...", [this] { Print(kRange); });
    menu->addSeparator();
    menu->addAction("Seleccionar impresora...", [this] { Print(kSystemDialog); });
    printButton_->setMenu(menu);
    printButton_->setPopupMode(QToolButton::MenuButtonPopup);
  }
  bar->addWidget(printButton_);
  bar->addAction(st->standardIcon(QStyle::SP_DialogCloseButton), "Cerrar", [this] { close(); });
  bar->addSeparator();
  zoom_ = new QComboBox(bar);
  zoom_->addItems(zoomItems());
  bar->addWidget(zoom_);
  pageLabel_ = new QLabel(bar);
  bar->addWidget(pageLabel_);

  view_ = new QPrintPreviewWidget(previewPrinter_.get(), this);
  connect(view_, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* p) { paintPages(p); });
  connect(view_, &QPrintPreviewWidget::previewChanged, this, [this] {
    // The clamp keeps page_ at least 1, so an empty document reads page 1 of 0 with every page
    // button off.
    page_ = std::clamp(view_->currentPage(), 1, std::max(1, pageCount()));
    UpdateBar();
  });
  connect(zoom_, &QComboBox::currentIndexChanged, this, [this](int i) { setZoomIndex(i); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(view_, 1);
  // The list shows page width, and the view is fitted to the width before the first UpdateBar.
  zoom_->setCurrentIndex(kFitWidth);
  setZoomIndex(kFitWidth);
  UpdateBar();
}

PrintPreviewWindow::~PrintPreviewWindow() = default;

void PrintPreviewWindow::setMailHandler(MailHandler handler) {
  mailHandler() = std::move(handler);
}

int PrintPreviewWindow::pageCount() const {
  return static_cast<int>(printer_.pages.pages.size());
}

// Each recorded page is fitted into the full sheet rectangle in the given printer's pixels, so
// pages of differing sizes each fill their own sheet.
void PrintPreviewWindow::paintPages(QPrinter* printer) {
  QPainter painter(printer);
  bool firstPage = true;
  for (const print::Page& page : printer_.pages.pages) {
    // The first page already has its size from the printer's layout; each later page sets its size
    // before newPage starts it.
    if (!firstPage) {
      printer->setPageSize(print::qtPageSize(page));
      printer->newPage();
    }
    firstPage = false;
    print::paintPageFitted(painter, page, printer->pageLayout().fullRectPixels(printer->resolution()), true);
  }
}

void PrintPreviewWindow::SetPage(int n) {
  // Out-of-range pages are ignored, so Previous on page 1 (asking for 0) and Next on the last page
  // do nothing.
  if (n < 1 || n > pageCount()) return;
  page_ = n;
  view_->setCurrentPage(n);
  UpdateBar();
}

void PrintPreviewWindow::setZoomIndex(int index) {
  // When the index is set from code, the signal blocker stops the combo's own currentIndexChanged
  // from calling back into this method.
  if (index < 0 || index >= zoomItems().size()) return;
  if (zoom_->currentIndex() != index) {
    QSignalBlocker block(zoom_);
    zoom_->setCurrentIndex(index);
  }
  view_->setViewMode(index == kAllPages ? QPrintPreviewWidget::AllPagesView
                                        : QPrintPreviewWidget::SinglePageView);
  if (index == kFitPage) {
    view_->fitInView();
  } else if (index == kFitWidth) {
    view_->fitToWidth();
  } else if (index == kAllPages) {
    view_->fitInView();
  } else {
    view_->setZoomMode(QPrintPreviewWidget::CustomZoom);
    // Example: the entry "150" gives a zoom factor of 1.5.
    view_->setZoomFactor(zoomItems()[index].toDouble() / 100.0);
  }
}

void PrintPreviewWindow::ZoomIn() {
  const int index = zoom_->currentIndex();
  // From a factor, moves one entry up the list to a larger factor; at 500 (index 0) nothing
  // changes.
  if (index > 0 && index < kFitPage) {
    setZoomIndex(index - 1);
    return;
  }
  if (index >= kFitPage) {
    // From a fit mode: the smallest listed factor above the current zoom.
    const double now = view_->zoomFactor() * 100;
    // Example: in a fit mode at 73%, the scan checks 10, 25 and 50, then picks 100.
    for (int i = kFitPage - 1; i >= 0; --i)
      if (zoomItems()[i].toDouble() > now) {
        setZoomIndex(i);
        return;
      }
  }
}

void PrintPreviewWindow::ZoomOut() {
  const int index = zoom_->currentIndex();
  // From a factor, moves to the next smaller one; at 10 (index 6) nothing changes.
  if (index >= 0 && index < kFitPage - 1) {
    setZoomIndex(index + 1);
    return;
  }
  if (index >= kFitPage) {
    const double now = view_->zoomFactor() * 100;
    // From a fit mode, picks the largest listed factor below the current zoom. At 73% the scan
    // passes 500, 200, 150 and 100, then picks 50; below 10% nothing changes.
    for (int i = 0; i < kFitPage; ++i)
      if (zoomItems()[i].toDouble() < now) {
        setZoomIndex(i);
        return;
      }
  }
}

void PrintPreviewWindow::UpdateBar() {
  const int count = pageCount();
  // Example: page 3 of 10 enables all four page buttons, while page 10 of 10 leaves only First and
  // Previous on.
  pageLabel_->setText(QString("  Página %1 de %2  ").arg(page_).arg(count));
  first_->setEnabled(page_ > 1);
  previous_->setEnabled(page_ > 1);
  next_->setEnabled(page_ < count);
  last_->setEnabled(page_ < count);
}

bool PrintPreviewWindow::printRange(int from, int to) {
  // printPages alone would clamp a `to` beyond the page count to the last page. Here, any range
  // acceptRange refuses beeps and prints nothing.
  if (!acceptRange(from, to, pageCount())) {
    QApplication::beep();
    return false;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool done = printer_.printPages(from, to);
  QApplication::restoreOverrideCursor();
  return done;
}

std::optional<std::pair<int, int>> PrintPreviewWindow::GetRange() {
  QDialog dialog(this);
  dialog.setWindowTitle("Rango de páginas");
  auto* form = new QFormLayout(&dialog);
  auto* from = new QSpinBox(&dialog);
  auto* to = new QSpinBox(&dialog);
  // Both boxes allow 1 to the page count (at least 1). The dialog does not stop From from going
  // above To; printRange then refuses that range with a beep.
  from->setRange(1, std::max(1, pageCount()));
  to->setRange(1, std::max(1, pageCount()));
  from->setValue(1);
  to->setValue(pageCount());
  form->addRow("Desde:", from);
  form->addRow("Hasta:", to);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  // Cancel, Escape or closing the dialog all give no range.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return std::make_pair(from->value(), to->value());
}

bool PrintPreviewWindow::Print(int what) {
  // kRange is 0, so it must be tested before the what > 0 branch. kSystemDialog (-999) likewise
  // comes before the negative branch, or it would be read as the 999th installed printer.
  if (what == kRange) {
    auto range = GetRange();
    return range && printRange(range->first, range->second);
  }
  if (what == kSystemDialog) {
    // The dialog starts on the preview's printer and offers pages 1 to the count. The user's
    // choices go into a copy, so the preview's own printer name and copies stay as they were.
    QPrinter chosen(QPrinterInfo::printerInfo(QString::fromStdString(printer_.printerName())));
    chosen.setFromTo(1, pageCount());
    QPrintDialog dialog(&chosen, this);
    dialog.setMinMax(1, pageCount());
    if (dialog.exec() != QDialog::Accepted) return false;
    TPrinter copy = printer_;
    copy.PrinterName(chosen.printerName().toStdString());
    copy.copies = chosen.copyCount();
    // fromPage and toPage are 0 when the user chose all pages, which maps to 1 through the page
    // count.
    const int from = chosen.fromPage() > 0 ? chosen.fromPage() : 1;
    const int to = chosen.toPage() > 0 ? chosen.toPage() : pageCount();
    if (!acceptRange(from, to, pageCount())) {
      QApplication::beep();
      return false;
    }
    return copy.printPages(from, to);
  }
  if (what > 0) return printRange(what, what);
  if (what < 0 && what != kAll) {
    const auto printers = TPrinter::installedPrinters();
    // Example: what = -2 gives index 1, the second installed printer; an index past the list
    // prints nothing and answers false.
    const size_t index = static_cast<size_t>(-static_cast<long long>(what)) - 1;
    if (index >= printers.size()) return false;
    TPrinter copy = printer_;
    copy.PrinterName(printers[index]);
    return copy.printPages(1, pageCount());
  }
  // kAll prints the whole document on the preview's printer.
  return printRange(1, pageCount());
}

bool PrintPreviewWindow::GenPDF(const QString& file) {
  QString name = file;
  if (name.isEmpty()) {
    QFileDialog dialog(this, "Guardar PDF", QString(), "Fichero Adobe (*.pdf)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("pdf");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    name = dialog.selectedFiles().front();
  }
  // The progress window, with its cancel button, while the pages go to the file; the preview is
  // disabled meanwhile. A cancelled PDF is discarded: the fresh file goes and an earlier file of that
  // name stays as it was.
  const int count = static_cast<int>(printer_.pages.pages.size());
  QProgressDialog progress(QString::fromStdString(printer_.title), QStringLiteral("Cancelar"), 0, count,
                           this);
  progress.setWindowTitle(QApplication::applicationDisplayName());
  progress.setWindowIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  // Auto reset and auto close are off, so reaching the maximum on the last page does not reset or
  // hide the dialog before the loop reads wasCanceled.
  progress.setAutoReset(false);
  progress.setAutoClose(false);
  progress.setValue(0);
  // The preview is disabled so its buttons cannot start another job while processEvents runs
  // inside the loop; the progress dialog is enabled explicitly so its cancel button stays usable.
  setEnabled(false);
  progress.setEnabled(true);
  QString failure;
  bool cancelled = false;
  try {
    print::PdfFile pdf(name.toStdString(), TPrinter::pdfOptions(printer_.title));
    for (int n = 0; n < count && !cancelled; ++n) {
      pdf.addPage(print::Page(printer_.pages.pages[static_cast<size_t>(n)]));
      progress.setValue(n + 1);
      // processEvents lets the progress repaint and the cancel click arrive between pages. Cancel
      // is read after each page, so at most the page being added still goes in.
      QApplication::processEvents();
      cancelled = progress.wasCanceled();
    }
    if (!cancelled) pdf.finish();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  progress.close();
  setEnabled(true);
  if (cancelled) return false;
  // A failure is shown only when the name came from the file dialog; a caller that passed a file
  // gets false and no message.
  if (!failure.isEmpty() && file.isEmpty()) QMessageBox::warning(this, windowTitle(), failure);
  return failure.isEmpty();
}

}  // namespace noravik::ui

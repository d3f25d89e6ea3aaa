#include "platform/print/pdf_file.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <mutex>

#include "platform/core/durable_file.h"
#include "platform/core/error.h"
#include "platform/print/painter.h"
#include "platform/print/pdf_finish.h"

namespace noravik::print {

namespace fs = std::filesystem;

struct PdfFile::State {
  fs::path drawn;
  std::unique_ptr<QPdfWriter> writer;
  std::unique_ptr<QPainter> painter;
  bool committed = false;
};

namespace {

fs::path freshFileBeside(const fs::path& target, std::string_view suffix) {
  fs::path made;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  int fd = core::createExclusiveFile(folder, "." + target.stem().string() + "-", suffix, 0644, made);
  ::close(fd);
  return made;
}

// Each page's content grows in a buffer of a few hundred kilobytes that is freed when the page ends.
// With the allocator's default thresholds every such buffer is mapped and unmapped again (or the
// heap's top trimmed), and a long document spends most of its time in page faults: big blocks stay
// in the heap instead, for the whole process.
void keepPageBuffersInTheHeap() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  });
}

}  // namespace

PdfFile::PdfFile(fs::path target, PdfOptions options)
    : s_(std::make_unique<State>()), target_(std::move(target)), options_(std::move(options)) {
  keepPageBuffersInTheHeap();
  s_->drawn = freshFileBeside(target_, ".pdf");
  s_->writer = std::make_unique<QPdfWriter>(QString::fromStdString(s_->drawn.string()));
  s_->writer->setResolution(254);
  s_->writer->setTitle(QString::fromStdString(options_.title));
  s_->writer->setCreator(QString::fromStdString(options_.producer));
  s_->writer->setPageMargins(QMarginsF(0, 0, 0, 0));
}

PdfFile::~PdfFile() {
  if (s_->painter && s_->painter->isActive()) s_->painter->end();
  s_->painter.reset();
  s_->writer.reset();
  if (!s_->committed) {
    std::error_code ec;
    fs::remove(s_->drawn, ec);
  }
}

void PdfFile::addPage(Page&& page) {
  const QPageLayout layout(qtPageSize(page), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
  if (!s_->painter) {
    s_->writer->setPageLayout(layout);
    s_->painter = std::make_unique<QPainter>();
    if (!s_->painter->begin(s_->writer.get()))
      throw core::Error("No se pudo escribir el archivo PDF " + target_.string() + ".");
  } else {
    s_->writer->setPageLayout(layout);
    s_->writer->newPage();
  }
  paintPage(*s_->painter, page);
  ++pages_;
}

void PdfFile::finish() {
  if (!s_->painter) addPage(Page{});  // a document always has a page
  s_->painter->end();
  s_->painter.reset();
  s_->writer.reset();
  const fs::path finished = freshFileBeside(target_, ".pdf");
  try {
    detail::finishPdf(s_->drawn.string(), finished.string(),
                      {options_.producer, options_.title, options_.ownerPassword, options_.allowPrint,
                       options_.allowCopy, options_.allowEdit});
  } catch (const std::exception& e) {
    std::error_code ec;
    fs::remove(finished, ec);
    throw core::Error("No se pudo completar el archivo PDF " + target_.string() + ": " + e.what());
  }
  std::error_code ec;
  fs::remove(s_->drawn, ec);
  s_->committed = true;
  try {
    core::commitReplacement(finished, target_);
  } catch (...) {
    fs::remove(finished, ec);
    throw;
  }
}

void writePdf(const DisplayList& list, const fs::path& target, const PdfOptions& options) {
  PdfFile file(target, options);
  for (const Page& page : list.pages) file.addPage(Page(page));
  file.finish();
}

}  // namespace noravik::print

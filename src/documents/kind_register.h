#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "data/datasource_dbf.h"
#include "documents/document_more_dialog.h"
#include "documents/register_windows.h"

// A kind's register put together from the kind's parts, and its opening from the window registry.
namespace noravik::documents {

// The register of a one-step kind from its parts: `Printer` is the kind's printer (mailing through
// the account its document's print kind names), its `Printer::Document` the current row as the CFDI
// services see it, and `MoreData` the dialog of "Más Datos" (made on the register's data, series and
// folio, then CreateForm). The kind gives its tables, list, lines, pages and cancellation.
template <class Printer, class MoreData>
class KindRegister : public OneStepRegister {
 public:
  using OneStepRegister::OneStepRegister;

 protected:
  std::unique_ptr<StoredDocumentPrinter> printer(bool mailDialog) override {
    return printerOn<Printer>(mailDialog);
  }
  RegisterDocument& listDocument() override {
    if (!listDoc_) listDoc_ = std::make_unique<typename Printer::Document>(source_);
    return *listDoc_;
  }
  void showMoreData() override {
    if (!oDataSet || oDataSet->Eof()) return;
    showMoreDataDialog<MoreData>(this, source_, CurrentSerie(), CurrentFolio());
  }

  std::unique_ptr<typename Printer::Document> listDoc_;  // the current row as the CFDI services see it
};

// The register of a one-step kind whose editor page `Page` opens as a tab "<RegisterKind::pagina>:
// <folio>", for a new document and for the current one, and whose cancellation is the one-step one,
// `Cancellation`, on the desktop's services for the document's own CFDI kind.
template <class Printer, class MoreData, class Page, class Cancellation>
class PagedKindRegister : public KindRegister<Printer, MoreData> {
  using Base = KindRegister<Printer, MoreData>;

 public:
  using Base::Base;

  void DocNew() override { Base::template openNewPage<Page>(QString::fromUtf8(this->kind_.pagina)); }
  void DocQuery() override { Base::template openCurrentPage<Page>(QString::fromUtf8(this->kind_.pagina)); }

 protected:
  void cancelCurrent() override {
    const cfdi_services::StoredCfdiKind& kind = this->listDocument().kind();
    Cancellation cancellation(desktopOneStepCancel(this, this->source_, this->oContexto, kind),
                              this->CurrentSerie(), this->CurrentFolio());
    cancellation.Cancelacion();
  }
};

// A register `R` for the window registry, on the program's data: made with the supervisor's
// authorisation `autoriza` the life cycle asks for, set up by `setUp` (when given), then opened in
// `parent`. Nothing without a data source.
template <class R>
R* openRegister(QWidget* parent, const std::function<bool(int right, const std::string& title)>& autoriza,
                const std::function<void(R&)>& setUp = {}) {
  auto source = data::registeredDataSource(data::DataSourceRole::Data);
  if (!source) return nullptr;
  auto* w = new R(source, parent);
  w->OnAutoriza = autoriza;
  if (setUp) setUp(*w);
  w->New(parent);
  return w;
}

}  // namespace noravik::documents

#pragma once

#include <QLabel>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "data/datasource_dbf.h"
#include "platform/core/error.h"
#include "receivables/ledger.h"
#include "ui/array_browse.h"
#include "ui/buttons.h"
#include "ui/docs_maintenance.h"
#include "ui/edits.h"
#include "ui/user_rights.h"

class QKeyEvent;

// What the editor pages of the stored documents (a credit note, a payment receipt, a transfer) share:
// their boxes, the save's state and its key, the question before abandoning, the field of the invoice
// a document starts from, the mark of a cancelled document and the save and close buttons.
namespace noravik::documents {

class DocumentPage : public ui::ZFolderPage {
  Q_OBJECT
 public:
  // `titulo`: the kind's name, the title of the page's boxes ("Traslado").
  DocumentPage(std::shared_ptr<data::TDataSource> source, std::string titulo, QWidget* parent);
  ~DocumentPage() override;

  // The boxes (default: the desktop's).
  std::function<void(const std::string&)> OnAviso;
  std::function<bool(const std::string&)> OnPregunta;
  // The invoice pick-list of a page that starts from an invoice: series and folio, nothing when
  // cancelled (default: the invoices' pick-list).
  std::function<std::optional<std::pair<std::string, std::string>>()> OnBuscaDocumento;

  bool lFolioValido = true, lGrabando = false, lGrabado = false;
  // A query: the stored document is shown and nothing can be changed.
  bool lConsulta = false;

  ui::TNoEdit *oSerie = nullptr, *oFolio = nullptr;
  QLabel* oCancelado = nullptr;
  ui::TButton *oBtnGrabar = nullptr, *oBtnCerrar = nullptr;

  // The save button's state (F12 clicks it when enabled), and the save.
  virtual void BtnGrabarCheckState() = 0;
  virtual void BtnGrabarClick() = 0;
  // Closing with something typed and not saved asks first.
  virtual bool Cierra() = 0;

  void aviso(const std::string& text);
  bool pregunta(const std::string& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

  // Closing: at once for a query, a saved document, or one with nothing `typed` (the kind's own work)
  // and nothing changed since the page opened; else asked.
  bool abandona(bool typed);
  // The field of the invoice the document starts from ("documento"): F3 picks it and `valida` loads
  // it; Enter gives its text to `tecleado`.
  ui::TEditBtn* makeDocumentField(std::function<bool(const std::string&, const std::string&)> valida,
                                  std::function<bool(const std::string&)> tecleado);
  // The mark of a cancelled document, hidden until one is shown.
  QLabel* makeCancelledMark();
  // "&Grabar" (the save) and "&Cerrar".
  void makeSaveButtons();
  // A save that failed: nothing was saved, so the page can save again once the cause is mended
  // (`enable` gives back what the page keeps disabled). A refusal of the kind's `operation` (or of
  // "Grabar") shows its own text, any other error the whole of it.
  void saveFailed(const core::Error& e, const std::string& operation,
                  const std::function<void()>& enable = {});
  // The save of a page's document with its boxes disabled: a committed save shows its folio, hands the
  // saved document to `after` (the register's OnGrabado) and closes the page; a failure goes to
  // saveFailed with `operation` and `enable`.
  template <class Save, class After>
  void saveAndClose(const Save& save, const After& after, const std::string& operation,
                    const std::function<void()>& enable = {}) {
    ComponentsDisable();
    try {
      const auto saved = save();
      lGrabado = true;
      oFolio->setText(QString::fromStdString(saved.folio));
      receivables::ledgerChanged({});
      if (after) after(saved);
      Close();
    } catch (const core::Error& e) {
      saveFailed(e, operation, enable);
    }
  }

  std::shared_ptr<data::TDataSource> source_;

 private:
  std::string titulo_;
};

// The editor page of a kind saved by its store `Store`, a `Draft` saved giving a `Saved`: the store
// over the page's data source, logging the user who saves, and the page's save and after-save.
template <class Store, class Draft, class Saved>
class StorePage : public DocumentPage {
 public:
  // The save (default: the store's); throws with the text to show.
  std::function<Saved(Draft&)> OnGrabar;
  // After a committed save: the register refreshes its list and prints the document (which stamps it).
  std::function<void(const Saved&)> OnGrabado;

 protected:
  // `options`: the store's, the logged-in user filled in as the one who saves.
  template <class Options>
  StorePage(std::shared_ptr<data::TDataSource> source, std::string titulo, QWidget* parent, Options options)
      : DocumentPage(std::move(source), std::move(titulo), parent) {
    if (auto rights = ui::currentUserRights()) options.usuario = rights->userName();
    store_ = std::make_unique<Store>(source_, std::move(options));
    OnGrabar = [this](Draft& d) { return store_->save(d); };
  }

  std::unique_ptr<Store> store_;
};

// A column of a document's lines grid (its index in the line's values, picture "" for text), typed
// into only while `editWhen` says so; none: read-only.
void addLineColumn(ui::TArrayBrowse& grid, const char* caption, int index, const char* picture,
                   std::function<bool()> editWhen = {});

}  // namespace noravik::documents

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cfdi_services/registro_cfdi.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "documents/document_rows.h"
#include "documents/document_save.h"
#include "platform/core/check.h"
#include "platform/core/date.h"

// The base of a kind's store: what the store of every stored document holds and does alike. A kind's
// store derives from it, opens its tables, and writes its own rows through the save run it gets:
//
//   class TransferStore : public documents::CountedStore<SaveStep> { ... };
//   saved = saveDraft(draft, tables, [&](SaveRun<SaveStep>& run) { ... run.step(SaveStep::Folio, ...); });
namespace noravik::documents {

template <class Step, class Options = SaveOptions<Step>>
class DocumentStore {
 public:
  DocumentStore(const DocumentStore&) = delete;
  DocumentStore& operator=(const DocumentStore&) = delete;

 protected:
  // `steps`: the kind's table of step names and error contexts, which outlives the store.
  DocumentStore(std::shared_ptr<data::TDataSource> source, Options options,
                std::span<const StepText<Step>> steps)
      : source_(std::move(source)), options_(std::move(options)), steps_(steps) {}
  ~DocumentStore() = default;

  // Runs `write(run)` as ONE transaction of the store's source in named steps told to the options'
  // observer, and commits it under the table's `Confirmacion` context. `sets` are the data sets whose
  // open edits a failure cancels; `release` lets the hand-made record locks go, after a commit or a
  // failure. Answers what `write` answered; a failure leaves the draft as it came and is thrown again.
  template <class Draft, class Write>
  auto saveDraft(Draft& draft, const std::vector<data::TDBFDataSet*>& sets, Write&& write,
                 const std::function<void()>& release = {}) {
    SaveRun<Step> run(*source_, options_.onStep, steps_);
    return run.save(
        draft, sets, [&] { return write(run); }, release);
  }

  std::shared_ptr<data::TDataSource> source_;
  Options options_;

 private:
  std::span<const StepText<Step>> steps_;
};

// The store of a kind whose folio is one counter of the parameters row (credit notes, payment
// receipts, transfers): the preview of the next folio, and the folio taken inside the save.
template <class Step>
class CountedStore : public DocumentStore<Step> {
 public:
  // The series and folio a new document will take, as the page shows them; the folio is empty when
  // none is left.
  std::pair<std::string, std::string> previewFolio() { return documentFolio(*params_, counter(), false); }

 protected:
  using DocumentStore<Step>::DocumentStore;

  // Where the folios are counted, once the kind's tables are open.
  void countFolios(data::TDBFDataSet& params, const FolioCounter& counter) {
    params_ = &params;
    counter_ = counter;
  }
  // Inside the save's transaction: the counter file-locked, raised past every folio the documents
  // hold and written; `serie` and `folio` get the new one. Throws core::Error when none is left.
  void takeFolio(std::string& serie, std::string& folio) {
    auto taken = documentFolio(*params_, counter(), true);
    serie = std::move(taken.first);
    folio = std::move(taken.second);
  }

 private:
  const FolioCounter& counter() const {
    NORAVIK_CHECK(params_ && counter_.documents, "a store counts its folios once its tables are open");
    return counter_;
  }

  data::TDBFDataSet* params_ = nullptr;
  FolioCounter counter_{};
};

// The CFDI version the company issues (CFD_VersionXML; `unset` when the settings have none).
std::string cfdiVersion(const char* unset = "");
// True for the versions whose documents carry the SAT's keys (3.3 and 4.0).
bool satKeysVersion();

// A currency as a header stores it is the dollar ("USD", "Dolares", "D").
bool dollarCurrency(const std::string& moneda);

// The records `recnos` of `ds` deleted (those already deleted left alone), in the caller's
// transaction. Throws core::Error naming the record that cannot be.
void deleteRows(data::TDBFDataSet& ds, const std::vector<uint32_t>& recnos);

// The date and time of a new document: the working date and the clock's time where the page left
// them empty.
void fillWhen(core::Date& fecha, std::string& hora, const core::Date& working);

// A new document of `kind` for `cliente` that substitutes the stamped one of UUID `sustituye` (left
// alone when empty): `sustituye` becomes that document's UUID as stored. Throws core::Error under
// "Grabar" when it is not one of the customer's active, stamped documents of the kind.
void checkSubstitute(const std::shared_ptr<data::TDataSource>& source,
                     const cfdi_services::StoredCfdiKind& kind, const std::string& cliente,
                     std::string& sustituye);
// The CFDI row of a document that substitutes `sustituye` relates it (relation "04"); nothing when
// it substitutes none.
void relateSubstitute(cfdi_services::CfdiRowData& cfdi, const std::string& sustituye);

}  // namespace noravik::documents

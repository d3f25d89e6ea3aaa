/*
 * Rebuilds one table's compound index at a time. reindexOne opens the table exclusively and builds
 * the new index under a "~nidx_" name beside the target, fed by WatchedReader in steps. It then
 * commits the built file over the old index while the table is still held. The public entry points
 * differ only in how they find the table and fill the progress record. Failures come back as a
 * ReindexResult status and message; only reindexHook turns a failed result into a thrown
 * core::Error.
 */
#include "data/reindex_service.h"

#include <algorithm>
#include <memory>

#include "platform/core/durable_file.h"
#include "platform/core/error.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/table.h"
#include "platform/index/table_index.h"

namespace noravik::data {

namespace fs = std::filesystem;

namespace {

// Prefix of an index being built; a leftover of a killed run is removed by the next re-index.
constexpr const char* kBuildPrefix = "~nidx_";

// Records read between two looks at the cancel request.
constexpr uint32_t kStep = 512;

// Thrown from inside the builder's reads, it unwinds through the index construction to reindexOne,
// which removes the partial file.
struct Cancelled {};

// Reads the table for the index builder, telling progress and stopping on request.
class WatchedReader : public index::TableSource {
 public:
  WatchedReader(dbf::Table& table, const ReindexOptions& options, ReindexProgress& progress)
      : reader_(table), length_(table.recordLength()), options_(options), progress_(progress) {}

  // The builder gets the total that reindexOne set before construction, so the builder and the
  // progress bar agree on the count.
  uint32_t recordCount() override { return progress_.total; }
  uint64_t stamp() override { return reader_.stamp(); }

  // Cancel is checked before each step of at most kStep records. For example, 1200 records are
  // read as 512, 512 and 176, with three checks. done only grows, even if the builder reads an
  // earlier range again.
  void readRecords(uint32_t first, uint32_t n, char* out) override {
    for (uint32_t done = 0; done < n;) {
      if (options_.cancel && options_.cancel()) throw Cancelled{};
      const uint32_t m = std::min(kStep, n - done);
      reader_.readRecords(first + done, m, out + size_t(done) * length_);
      done += m;
      progress_.done = std::max(progress_.done, first + done - 1);
      if (options_.progress) options_.progress(progress_);
    }
  }

 private:
  index::TableReader reader_;
  size_t length_;
  const ReindexOptions& options_;
  ReindexProgress& progress_;
};

// Errors are ignored, so a file that is not there is fine.
void removeQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

ReindexResult resultFor(const zIndex& definition, ReindexStatus status, std::string message = {}) {
  ReindexResult r;
  r.table = definition.cDBF;
  r.description = definition.cDescrip;
  r.status = status;
  r.message = std::move(message);
  return r;
}

std::string describe(const std::exception& e) {
  if (const auto* error = dynamic_cast<const core::Error*>(&e)) return error->description();
  return e.what();
}

bool cancelled(const ReindexOptions& options) {
  // Without a cancel function the run is never cancelled.
  return options.cancel && options.cancel();
}

ReindexResult reindexOne(const fs::path& table, const zIndex& definition, const ReindexOptions& options,
                         ReindexProgress progress) {
  if (cancelled(options)) return resultFor(definition, ReindexStatus::Cancelled, "Proceso cancelado.");
  std::error_code ec;
  // A table that is not there reports Missing rather than Failed, so callers can tell the two
  // apart.
  if (!fs::is_regular_file(table, ec))
    return resultFor(definition, ReindexStatus::Missing, "No existe la tabla " + definition.cDBF + ".");

  // The table is held exclusively from before the old index is touched until the new one is in
  // place: no other handle can be reading the old file when it is replaced.
  std::unique_ptr<dbf::Table> handle;
  try {
    // The cancel function goes into the open's wait policy. When the open fails, cancel is checked
    // again so a cancelled wait reports Cancelled instead of an error.
    dbf::OpenOptions exclusive{dbf::OpenMode::Exclusive, dbf::WaitPolicy::noWait()};
    exclusive.openWait =
        dbf::WaitPolicy{options.openWait, std::chrono::milliseconds(250), options.cancel, {}};
    handle = dbf::Table::open(table, exclusive);
  } catch (const dbf::DbfError& e) {
    if (cancelled(options)) return resultFor(definition, ReindexStatus::Cancelled, "Proceso cancelado.");
    // Another handle holds it (the open names the reason) or the file is no table at all.
    const std::string text = e.description();
    // The status is chosen from the text: a description containing "exclusiva" gives Busy, which
    // makes reindexAction name the open windows; anything else gives Failed.
    const bool busy = text.find("exclusiva") != std::string::npos;
    return resultFor(definition, busy ? ReindexStatus::Busy : ReindexStatus::Failed, text);
  } catch (const std::exception& e) {
    return resultFor(definition, ReindexStatus::Failed, describe(e));
  }

  const fs::path target = indexFileOf(handle->path());
  // The build file sits in the target's own folder under the prefixed name, so the commit stays
  // within one folder. A leftover from a killed run is removed first.
  const fs::path building = target.parent_path() / (kBuildPrefix + target.filename().string());
  removeQuietly(building);

  if (definition.tags.empty()) {
    // A table without tags has no index: a file left from an older definition goes.
    if (fs::exists(target, ec) && !fs::remove(target, ec))
      return resultFor(definition, ReindexStatus::Failed,
                       "No se pudo eliminar el índice " + target.filename().string() + ": " + ec.message());
    try {
      // Syncing the folder makes the removal last; the result is Done with no records or tags.
      core::syncFolder(target.parent_path());
    } catch (const core::Error& e) {
      return resultFor(definition, ReindexStatus::Failed, e.description());
    }
    return resultFor(definition, ReindexStatus::Done);
  }

  ReindexResult result = resultFor(definition, ReindexStatus::Done);
  try {
    // total and done are reset and reported once before building, so the bar starts at zero.
    progress.total = handle->recordCount();
    progress.done = 0;
    if (options.progress) options.progress(progress);
    WatchedReader reader(*handle, options, progress);
    {
      // The inner scope destroys the builder before the permissions and the commit touch its file.
      index::CompoundIndex built(building, index::layoutOf(*handle), tagDefinitions(definition), reader);
      built.flush();
      result.tags = built.tagCount();
    }
    result.records = progress.total;
    // A cancel that arrives after the last read still discards the built index.
    if (cancelled(options)) throw Cancelled{};
    // Every station that may write the table must be able to write its index.
    fs::permissions(building, fs::status(handle->path()).permissions(), ec);
    // The commit happens while the exclusive handle is still open.
    core::commitReplacement(building, target);
  } catch (const Cancelled&) {
    removeQuietly(building);
    return resultFor(definition, ReindexStatus::Cancelled, "Proceso cancelado.");
  } catch (const std::exception& e) {
    removeQuietly(building);
    return resultFor(definition, ReindexStatus::Failed, describe(e));
  } catch (...) {
    removeQuietly(building);
    return resultFor(definition, ReindexStatus::Failed,
                     "No se pudo crear el índice " + target.filename().string() + ".");
  }
  try {
    handle->close();
  } catch (const std::exception&) {
    // Nothing was written through this handle; the new index is in place either way.
  }
  return result;
}

}  // namespace

std::vector<index::TagDefinition> tagDefinitions(const zIndex& definition) {
  std::vector<index::TagDefinition> tags;
  tags.reserve(definition.tags.size());
  for (const IndexTag& t : definition.tags)
    tags.push_back({t.name, t.key, t.condition, t.descending, t.unique});
  return tags;
}

fs::path indexFileOf(const fs::path& table) {
  return index::indexPathFor(table);
}

ReindexResult reindexTable(const fs::path& table, const zIndex& definition, const ReindexOptions& options) {
  ReindexProgress progress;
  progress.table = definition.cDBF;
  return reindexOne(table, definition, options, progress);
}

ReindexResult MKREINDEX(const zIndex& definition, const fs::path& folder, const ReindexOptions& options) {
  const auto table = findTableFile(folder, definition.cDBF);
  // A table that is not found falls back to the cDBF name with .dbf in the folder. reindexOne then
  // reports Missing if that file does not exist.
  return reindexTable(table ? *table : folder / (definition.cDBF + ".dbf"), definition, options);
}

std::vector<ReindexResult> reindexTables(const fs::path& folder, const std::vector<zIndex>& definitions,
                                         const ReindexOptions& options) {
  std::vector<ReindexResult> results;
  results.reserve(definitions.size());
  for (const zIndex& definition : definitions) {
    ReindexProgress progress;
    progress.table = definition.cDBF;
    // Positions are 1-based, for example the third of five reports item 3 of items 5. Every
    // definition is tried, even after earlier ones fail.
    progress.item = static_cast<int>(results.size()) + 1;
    progress.items = static_cast<int>(definitions.size());
    const auto table = findTableFile(folder, definition.cDBF);
    results.push_back(
        reindexOne(table ? *table : folder / (definition.cDBF + ".dbf"), definition, options, progress));
  }
  return results;
}

std::vector<ReindexResult> reindexAll(const fs::path& folder, const ReindexOptions& options) {
  // Same argument order as FormInitialize: parameters off, complete catalogue on.
  return reindexTables(folder, CARGAINDICES(false, true), options);
}

std::string reindexErrorMessage(const std::string& error) {
  return "Se Registró un Error: \r\n" + error +
         "\r\nReportelo a su Administrador de Sistema.\r\nProceso Abortado.";
}

ReindexHook reindexHook(ReindexOptions options) {
  // The options are moved into the hook so it can outlive the caller. A name with no definition is
  // skipped silently; a failed result throws with its message, titled "Reindexar" and carrying the
  // name.
  return [options = std::move(options)](const fs::path& table, const std::string& name) {
    const zIndex* definition = indexDefinition(name);
    if (!definition) return;
    const ReindexResult r = reindexTable(table, *definition, options);
    if (!r.ok()) throw core::Error(r.message, "Reindexar", {name});
  };
}

}  // namespace noravik::data

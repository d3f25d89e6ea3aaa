#include "platform/index/table_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/temporary_file.h"

namespace noravik::index {

std::shared_ptr<const RecordLayout> layoutOf(const dbf::Table& table) {
  std::vector<FieldLayout> fields;
  for (const auto& f : table.fields())
    fields.push_back({f.name, static_cast<char>(f.type), f.offset, f.length, f.decimals});
  return std::make_shared<RecordLayout>(table.name(), std::move(fields), table.recordLength());
}

std::filesystem::path indexPathFor(const std::filesystem::path& tablePath) {
  std::filesystem::path wanted = tablePath;
  wanted.replace_extension(kIndexExtension);
  std::error_code ec;
  if (std::filesystem::exists(wanted, ec)) return wanted;
  const std::string name = core::asciiUpper(wanted.filename().string());
  const auto folder = tablePath.has_parent_path() ? tablePath.parent_path() : std::filesystem::path(".");
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (core::asciiUpper(entry.path().filename().string()) == name) return entry.path();
  return wanted;
}

void TableReader::readRecords(uint32_t first, uint32_t n, char* out) {
  const size_t len = table_.recordLength();
  if (n == 1) {
    table_.readRecord(first, out);
    return;
  }
  // Whole-table scans read ahead; single records are always read fresh.
  table_.setReadAhead(true);
  try {
    for (uint32_t i = 0; i < n; ++i) table_.readRecord(first + i, out + i * len);
  } catch (...) {
    table_.setReadAhead(false);
    throw;
  }
  table_.setReadAhead(false);
}

TableReader::~TableReader() {
  if (statFd_ >= 0) ::close(statFd_);
}

void TableReader::fileReplaced() {
  if (statFd_ >= 0) ::close(statFd_);
  statFd_ = -1;
}

uint64_t TableReader::stamp() {
  if (statFd_ < 0) statFd_ = ::open(table_.path().c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (statFd_ < 0 || ::fstat(statFd_, &st) != 0) return 0;
  const uint64_t ns = uint64_t(st.st_mtim.tv_sec) * 1000000000u + uint64_t(st.st_mtim.tv_nsec);
  return (ns * 31 + uint64_t(st.st_size)) | 1;  // never 0
}

TableIndex::TableIndex(dbf::Table& table, const std::vector<TagDefinition>& tags, const IndexOptions& options)
    : table_(table), reader_(table), layout_(layoutOf(table)), options_(options) {
  options_.durable = options.durable && table.durable();
  index_ =
      table.mode() == dbf::OpenMode::ReadOnly
          ? openReadOnly(tags)
          : std::make_unique<CompoundIndex>(indexPathFor(table.path()), layout_, tags, reader_, options_);
  table_.addObserver(this);
}

std::unique_ptr<CompoundIndex> TableIndex::openReadOnly(const std::vector<TagDefinition>& tags) {
  // A read-only handle writes nothing in the table's folder (which the user may not be able to write):
  // it reads the shared index when that is current, else builds its own in a private file.
  const std::filesystem::path shared = indexPathFor(table_.path());
  if (::access(shared.c_str(), R_OK) == 0) {
    IndexOptions options = options_;
    options.readOnly = true;
    try {
      return std::make_unique<CompoundIndex>(shared, layout_, tags, reader_, options);
    } catch (const NotCurrent&) {
    }
  }
  const std::string name = core::createTemporaryFile("noravik-index-", kIndexExtension).string();
  struct Remove {
    std::string path;
    ~Remove() { ::unlink(path.c_str()); }  // the open index keeps its pages; the name goes at once
  } remove{name};
  return std::make_unique<CompoundIndex>(name, layout_, tags, reader_, options_);
}

TableIndex::~TableIndex() {
  // An exclusive handle holds appended rows back and writes them later: once they are in the file,
  // the index (which has them already) covers the file as it is.
  if (table_.isOpen() && table_.mode() == dbf::OpenMode::Exclusive) {
    try {
      table_.commit();
      index_->restamp();
    } catch (const std::exception&) {
      // The next opening then rebuilds the index.
    }
  }
  table_.removeObserver(this);
  temporary_.reset();
  if (!temporaryPath_.empty()) {
    std::error_code ec;
    std::filesystem::remove(temporaryPath_, ec);
  }
}

namespace {

// The temporary tags' file: a new one each time, made exclusively in the user's private folder, so
// nobody can guess its name, plant a link there or read the keys.
std::filesystem::path newTemporaryIndexFile(const std::filesystem::path& previous) {
  std::error_code ec;
  if (!previous.empty()) std::filesystem::remove(previous, ec);
  return core::createTemporaryFile("noravik-tags-", kIndexExtension);
}

}  // namespace

void TableIndex::addTemporaryTag(const TagDefinition& tag) {
  temporaryTags_.push_back(tag);
  temporary_.reset();
  temporaryPath_ = newTemporaryIndexFile(temporaryPath_);
  temporary_ = std::make_unique<CompoundIndex>(temporaryPath_, layout_, temporaryTags_, reader_, options_);
}

std::unique_ptr<Cursor> TableIndex::cursor() {
  auto c = std::make_unique<Cursor>(reader_, layout_, index_.get());
  if (temporary_) c->addIndex(*temporary_);
  return c;
}

void TableIndex::apply(uint32_t recno, const char* before, const char* after) {
  try {
    index_->recordChanged(recno, before, after);
    if (temporary_) temporary_->recordChanged(recno, before, after);
  } catch (...) {
    if (!table_.journal()) index_->endUpdate(true);
    throw;
  }
  if (table_.journal()) return;
  // The index notes the table file as it is once the row is there for every station to see.
  table_.publish();
  index_->endUpdate();
}

void TableIndex::recordAppended(dbf::Table&, uint32_t recno, std::string_view image) {
  if (table_.journal()) {
    queued_.push_back({recno, true, {}, std::string(image)});
    return;
  }
  apply(recno, nullptr, image.data());
}

void TableIndex::recordUpdated(dbf::Table&, uint32_t recno, std::string_view before, std::string_view after) {
  if (table_.journal()) {
    queued_.push_back({recno, false, std::string(before), std::string(after)});
    return;
  }
  apply(recno, before.data(), after.data());
}

void TableIndex::aboutToWrite(dbf::Table&) {
  if (!table_.journal()) index_->beginUpdate();
}

void TableIndex::writeAbandoned(dbf::Table&) {
  index_->endUpdate();
}

void TableIndex::commitStarting(dbf::Table&) {
  if (queued_.empty()) return;
  index_->beginUpdate();  // throws when another station holds the index: the commit then fails
  try {
    for (const Queued& q : queued_) {
      index_->recordChanged(q.recno, q.appended ? nullptr : q.before.data(), q.after.data());
      if (temporary_)
        temporary_->recordChanged(q.recno, q.appended ? nullptr : q.before.data(), q.after.data());
    }
  } catch (...) {
    index_->endUpdate(true);
    throw;
  }
}

void TableIndex::commitEnded(dbf::Table&, bool committed) {
  queued_.clear();
  if (index_->updating()) index_->endUpdate(!committed);
  if (!committed && temporary_) temporary_->rebuild();
}

void TableIndex::rolledBack(dbf::Table&) {
  // Nothing of the transaction reached the index.
  queued_.clear();
}

void TableIndex::tableReset(dbf::Table&) {
  // A pack renames a new file over the table: the rebuilt index is stamped with that file's times,
  // not the old one's, or every later opening would find it stale and build it again.
  reader_.fileReplaced();
  index_->rebuild();
  if (temporary_) temporary_->rebuild();
}

}  // namespace noravik::index

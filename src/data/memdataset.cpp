#include "data/memdataset.h"

#include "foundation/files/names.h"
#include "platform/core/temporary_file.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/table.h"

namespace fs = std::filesystem;

namespace noravik::data {

TMemDataSet::TMemDataSet(fs::path folder)
    : folder_(folder.empty() ? core::privateTemporaryFolder() : std::move(folder)) {}

TMemDataSet::~TMemDataSet() {
  try {
    if (dataSet_) dataSet_->Close();
  } catch (...) {
  }
  dataSet_.reset();
  if (!file_.empty()) {
    // The table's name is held by its .dbf (other processes and stations pick free names by it), so
    // the memo goes first: once the .dbf is gone, another work table may take the name at once and
    // make a memo of its own that must not be removed from under it.
    std::error_code ec;
    auto memo = file_;
    fs::remove(memo.replace_extension(".fpt"), ec);
    fs::remove(file_, ec);
  }
}

void TMemDataSet::Field(std::string_view cName, const core::Value& xSample, char cType, int nLen, int nDec) {
  char type = cType ? static_cast<char>(std::toupper(static_cast<unsigned char>(cType))) : 'C';
  int length = 0;
  int decimals = 0;
  if (!cType) {
    switch (xSample.type()) {
      case core::ValueType::Number:
        type = 'N';
        break;
      case core::ValueType::Date:
        type = 'D';
        break;
      case core::ValueType::Logical:
        type = 'L';
        break;
      default:
        type = 'C';
        break;
    }
  }
  if (xSample.isText()) {
    length = 0;
    for (unsigned char c : xSample.asText())
      if ((c & 0xC0) != 0x80) ++length;  // characters, not bytes
  } else if (xSample.isNumber()) {
    const std::string text = xSample.asNumber().toString();
    length = static_cast<int>(text.size());
    const auto dot = text.find('.');
    decimals = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
  } else if (xSample.isDate()) {
    length = 8;
  } else if (xSample.isLogical()) {
    length = 1;
  }
  if (type == 'D') length = 8;
  if (type == 'L') length = 1;
  if (type == 'M') length = 10;
  if (type != 'N' && type != 'F') decimals = 0;
  if (nLen >= 0) length = nLen;
  if (nDec >= 0) decimals = nDec;
  fields_.push_back({std::string(cName), type, length, decimals});
}

TDBFDataSet& TMemDataSet::Create() {
  if (dataSet_) return *dataSet_;
  const std::string name = foundation::ZFILEUNIQUE(folder_, "dbf", "ZMEM");
  file_ = folder_ / name;
  dbf::Table::create(file_, fields_, workTableOptions(), {.replace = true, .durable = false})->close();
  source_ = std::make_shared<TDataSource>(folder_, DataSourceRole::Temp);
  dataSet_ = TDBFDataSet::make(source_, fs::path(name).stem().string());
  dataSet_->lShared = false;
  dataSet_->Create(true);
  return *dataSet_;
}

TDBFDataSet& TMemDataSet::dataSet() {
  if (!dataSet_) throw core::Error("La tabla en memoria no se ha creado", "TMemDataSet");
  return *dataSet_;
}

}  // namespace noravik::data

#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset_dbf.h"
#include "platform/core/value.h"
#include "platform/dbf/structure.h"

namespace noravik::data {

// A work table of the running process: fields declared one by one, then every data-set operation
// over it. It lives in a file of the user's private temporary folder, removed when the object goes.
class TMemDataSet {
 public:
  explicit TMemDataSet(std::filesystem::path folder = {});
  ~TMemDataSet();
  TMemDataSet(const TMemDataSet&) = delete;
  TMemDataSet& operator=(const TMemDataSet&) = delete;

  // Declares a field. The type defaults to the sample's ("C", "N", "D", "L"), the length to the
  // sample's (characters of a text, digits and sign of a number, 8 for a date, 1 for a logical) and
  // the decimals to a number sample's decimals, else 0.
  void Field(std::string_view cName, const core::Value& xSample = {}, char cType = 0, int nLen = -1,
             int nDec = -1);
  const std::vector<dbf::FieldSpec>& fields() const { return fields_; }

  // Builds the table and opens it; throws dbf::DbfError for a bad declaration.
  TDBFDataSet& Create();
  TDBFDataSet& dataSet();
  TDBFDataSet* operator->() { return &dataSet(); }

 private:
  std::filesystem::path folder_;
  std::filesystem::path file_;
  std::vector<dbf::FieldSpec> fields_;
  std::shared_ptr<TDataSource> source_;
  std::shared_ptr<TDBFDataSet> dataSet_;
};

}  // namespace noravik::data

#pragma once

#include <string>
#include <string_view>

#include "data/dataset_dbf.h"
#include "platform/core/decimal.h"

namespace noravik::sales {

// Fields of a data set's current row read the forgiving way the line sources need: a field the table
// lacks, or of another type, reads as its empty value.

// The stored text with its trailing blanks (key parts keep them: they are compared as stored).
std::string storedText(const data::TDBFDataSet& ds, std::string_view field);
// The text without trailing blanks.
std::string textField(const data::TDBFDataSet& ds, std::string_view field);
core::Decimal numberField(const data::TDBFDataSet& ds, std::string_view field);
bool logicalField(const data::TDBFDataSet& ds, std::string_view field);

}  // namespace noravik::sales

#pragma once

#include <string>
#include <string_view>

#include "data/dataset_dbf.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

namespace noravik::data {

// Fields of a data set's current row read the forgiving way the business folders need: a field the
// table lacks, or of another type, reads as its empty value.

// The stored text with its trailing blanks (key parts keep them: they are compared as stored).
std::string storedText(const TDBFDataSet& ds, std::string_view field);
// The text without trailing blanks.
std::string textField(const TDBFDataSet& ds, std::string_view field);
core::Decimal numberField(const TDBFDataSet& ds, std::string_view field);
bool logicalField(const TDBFDataSet& ds, std::string_view field);
core::Date dateField(const TDBFDataSet& ds, std::string_view field);

}  // namespace noravik::data

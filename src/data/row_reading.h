#pragma once

#include "data/dataset_dbf.h"
#include "data/row_fields.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/value.h"

// The names code that reads rows works with, taken in one line: `using namespace data::row_reading;`.
namespace noravik::data::row_reading {
using core::Date;
using core::Decimal;
using core::Value;
using data::dateField;
using data::logicalField;
using data::numberField;
using data::storedText;
using data::TDBFDataSet;
using data::textField;
}  // namespace noravik::data::row_reading

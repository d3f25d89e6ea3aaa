#pragma once

#include "data/row_fields.h"

namespace noravik::sales {

using data::logicalField;
using data::numberField;
using data::storedText;
using data::textField;

}  // namespace noravik::sales

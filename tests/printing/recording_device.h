#pragma once

#include <string>
#include <vector>

#include "printing/print_device.h"

namespace noravik::printing::testing {

// What the engine asked of the drawing object, one line a call ("DevOut 100 300 a2 w40 |Folio|"),
// with "page" for each page started. Rows and columns are shown whole (0.1 mm).
std::vector<std::string>& recorded(PrintDevice& device);
// The recorded lines of page n (1-based), without the "page" line.
std::vector<std::string> pageCalls(PrintDevice& device, int page);
int pages(PrintDevice& device);
// The texts written, in order.
std::vector<std::string> texts(PrintDevice& device);

}  // namespace noravik::printing::testing

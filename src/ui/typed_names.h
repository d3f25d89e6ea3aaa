#pragma once

#include <optional>
#include <string>

namespace noravik::ui {

// A file name typed by a user (a PDF, a chart), trimmed, when it is one plain name that cannot leave
// the folder it is put in: not empty, no separator of either platform, no drive, not hidden or "..".
// Nothing otherwise.
std::optional<std::string> typedFileName(const std::string& typed);

}  // namespace noravik::ui

#pragma once

#include <string>
#include <string_view>

namespace noravik::print {

// Sends `bytes` untouched to the print queue `printer` (empty: the default queue) as a job of its
// own. False with `error` set when the queue refuses it or cannot be reached.
bool sendRawJob(std::string_view printer, std::string_view title, std::string_view bytes, std::string* error);

}  // namespace noravik::print

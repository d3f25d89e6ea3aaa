/*
 * Builds the what() text as "operation: description", or the bare description when there is no
 * operation, and keeps both parts and the arguments apart for reports.
 */
#include "platform/core/error.h"

namespace noravik::core {

Error::Error(const std::string& description, std::string operation, std::vector<std::string> args)
    : std::runtime_error(operation.empty() ? description : operation + ": " + description),
      description_(description),
      operation_(std::move(operation)),
      args_(std::move(args)) {}

}  // namespace noravik::core

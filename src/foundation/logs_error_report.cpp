/*
 * Builds the text report of a caught exception, with its fields taken from core::Error,
 * std::system_error or plain what(). The catching place comes from a std::source_location, trimmed
 * to the function's name. The full form adds user, terminal and codes, makes a fresh file in the
 * temporary folder the debug log, and appends the report there.
 */
#include "foundation/logs_error_report.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "foundation/files_names.h"
#include "foundation/logs_debug.h"
#include "foundation/settings_appdata.h"
#include "platform/core/date.h"
#include "platform/core/error.h"

namespace noravik::foundation {
namespace {

// "void noravik::sales::save(int)" -> "noravik::sales::save".
std::string procedureName(std::string_view signature) {
  // Cuts at the first '(' and then drops everything up to the last blank, which is the return
  // type. A signature with no blank before its parameters is kept whole, and one with no '(' is
  // only cut at its last blank.
  std::string_view s = signature.substr(0, signature.find('('));
  size_t blank = s.rfind(' ');
  if (blank != std::string_view::npos) s.remove_prefix(blank + 1);
  return std::string(s);
}

std::string currentUserName() {
  const core::Value user = appdataGet<core::Value>("TAppUser", core::Value());
  if (!user.isObject() || !user.asObject().has("cName")) return {};
  const core::Value& name = user.asObject().get("cName");
  return name.isText() ? name.asText() : std::string();
}

}  // namespace

std::string ERRORCATCH(const std::exception& error, bool full, std::source_location where) {
  std::string report;
  auto line = [&report](const std::string& text) { report += text + "\r\n"; };
  try {
    const auto* ours = dynamic_cast<const core::Error*>(&error);
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    if (full) {
      if (std::string user = currentUserName(); !user.empty()) line("User: " + user);
      if (const char* terminal = std::getenv("CLIENTNAME"); terminal && *terminal)
        line("Terminal: " + std::string(terminal));
      // Error is 1 only for a std::system_error, whose code value and category name fill OSCode
      // and SubSystem. Any other exception gets 0 and NORAVIK.
      line("Error: " + std::to_string(system ? 1 : 0));
      line("SubC: 0");
      line("OSCode: " + std::to_string(system ? system->code().value() : 0));
      line("SubSystem: " + std::string(system ? system->code().category().name() : "NORAVIK"));
    }
    line("Operation: " + (ours ? ours->operation() : std::string()));
    line("Description: " + (ours ? ours->description() : std::string(error.what())));
    line("Cargo: ");
    if (ours)
      for (const auto& arg : ours->args())
        if (!arg.empty()) line(arg);
    char number[16];
    std::snprintf(number, sizeof number, "%10u", static_cast<unsigned>(where.line()));
    line(procedureName(where.function_name()) + "-" + number);
    if (full) {
      const std::filesystem::path folder = localPath(appdataGet<std::string>("DIR_Temp", "Temp\\"));
      const core::Timestamp now = core::Clock::current().now();
      std::string time = now.timeText();
      std::erase(time, ':');
      const std::filesystem::path log = folder / ("Error" + now.date().dtos() + " " + time + ".zLog");
      // Switches the process's debug log to this file and empties it before the report is
      // appended.
      ZFILELOGDEBUG(log, true);
      appendToFile(log, report);
    }
  } catch (...) {
  }
  return report;
}

}  // namespace noravik::foundation

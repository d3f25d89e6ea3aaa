/*
 * Builds the text report of a caught exception into one string. A core::Error supplies the
 * operation, description and arguments, a std::system_error supplies its code and category, and
 * any other exception gives only what(). The full form also reads the current user from the
 * settings object and the terminal from the environment. It then makes a fresh file in the
 * temporary folder the debug log and appends the report to it.
 */
#include "foundation/logs/error_report.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "platform/core/date.h"
#include "platform/core/error.h"

namespace noravik::foundation {
namespace {

// Gives an empty name when TAppUser is unset (nil by default), is no object, or has a cName that
// is no text.
std::string currentUserName() {
  const core::Value user = appdataGet<core::Value>("TAppUser", core::Value());
  if (!user.isObject() || !user.asObject().has("cName")) return {};
  const core::Value& name = user.asObject().get("cName");
  return name.isText() ? name.asText() : std::string();
}

}  // namespace

std::string ERRORCATCH(const std::exception& error, bool full, const char* function, unsigned line) {
  std::string report;
  auto addLine = [&report](const std::string& text) { report += text + "\r\n"; };
  try {
    const auto* ours = dynamic_cast<const core::Error*>(&error);
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    if (full) {
      if (std::string user = currentUserName(); !user.empty()) addLine("User: " + user);
      // An unset or empty CLIENTNAME adds no Terminal line.
      if (const char* terminal = std::getenv("CLIENTNAME"); terminal && *terminal)
        addLine("Terminal: " + std::string(terminal));
      addLine("Error: " + std::to_string(system ? 1 : 0));
      addLine("SubC: 0");
      addLine("OSCode: " + std::to_string(system ? system->code().value() : 0));
      addLine("SubSystem: " + std::string(system ? system->code().category().name() : "NORAVIK"));
    }
    addLine("Operation: " + (ours ? ours->operation() : std::string()));
    addLine("Description: " + (ours ? ours->description() : std::string(error.what())));
    addLine("Cargo: ");
    if (ours)
      for (const auto& arg : ours->args())
        if (!arg.empty()) addLine(arg);
    char number[16];
    std::snprintf(number, sizeof number, "%10u", line);
    addLine(std::string(function ? function : "") + "-" + number);
    if (full) {
      const std::filesystem::path folder = localPath(appdataGet<std::string>("DIR_Temp", "Temp\\"));
      const core::Timestamp now = core::Clock::current().now();
      std::string time = now.timeText();
      std::erase(time, ':');
      const std::filesystem::path log = folder / ("Error" + now.date().dtos() + " " + time + ".zLog");
      // Empties the new file and makes it the debug log for later ZLOGDEBUG calls too. A
      // core::Error while emptying it is only noted on the debug output.
      ZFILELOGDEBUG(log, true);
      appendToFile(log, report);
    }
  } catch (...) {
  }
  // This is also reached after any exception in the block, and it returns the lines added before
  // that exception.
  return report;
}

}  // namespace noravik::foundation

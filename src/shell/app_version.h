#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace noravik::shell {

// The program's version: major, minor, release and build.
inline constexpr const char* kProgramVersion = "1.0.0.1";

// A version "a.b.c.d" as the program shows it: without `numeric` "a.b.c (d)" (9.0.1.23 gives
// "9.0.1 (23)"); with false "a.b.ccc.ddd", release and build zero-filled to three (9.0.001.023); with
// true the digits of that form alone (90001023). Missing parts count as 0.
std::string ZVERSIONAPP(std::string_view version, std::optional<bool> numeric = std::nullopt);

// The version line of the about window: "Versión: a.b Release: c Build: ddd".
std::string versionCaption(std::string_view version);

}  // namespace noravik::shell

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace noravik::shell {

// A dotted version ("2.10.0") as its numbers; nothing when a segment is empty, not a number or too
// long, or there are more than six of them.
std::optional<std::vector<long>> versionSegments(std::string_view version);
// Compares two versions segment by segment, missing segments counting as 0 (2.10.0 is above 2.9.0
// and 2.1 equals 2.1.0): negative, zero or positive. A malformed version throws core::Error.
int compareVersions(std::string_view a, std::string_view b);

// Where a file of an update goes.
enum class UpdateTarget {
  Drivers,    // replaces the file in the drivers folder
  Basculas,   // added to the drivers folder's "Basculas" folder when missing
  Templates,  // replaces the print format when the installed one is missing, smaller or older
  DataBases,  // added to the data folder when missing
  Help,       // replaces the file in the system folder
  Changelog,  // the print command table, into the drivers folder
};

// A file the manifest lists: where it is on the server, the plain name it takes, and the size and
// SHA-256 it must have.
struct UpdateFile {
  UpdateTarget target = UpdateTarget::Drivers;
  std::string remote;
  std::string name;
  uint64_t size = 0;
  std::string sha256;           // lower-case hexadecimal
  std::optional<int64_t> time;  // seconds since 1970 (UTC): the file's time, kept on the installed copy
};

// A setting an update brings for "SAT.VQ" ("PACs") or the program's INI ("INITs").
struct UpdateSetting {
  bool satFile = false;
  std::string section;
  std::string key;
  std::string value;
};

// The signed manifest of an update, checked: every file it names has a plain name, a size and a
// digest, and every setting is one an update may bring.
struct UpdateManifest {
  std::string version;
  std::string program;  // a new program was published (the system's package manager installs it)
  std::string message;  // shown at the end, line breaks decoded
  bool reindex = false, normalize = false, catSAT = false;
  std::vector<UpdateFile> files;
  std::vector<UpdateSetting> settings;
};

// Reads the manifest's text (an INI file: [Update], the sections of files and settings, and [Files]
// with "remote path=size,sha256[,seconds since 1970]" for every file). Throws core::Error with the
// reason in Spanish for anything an update must not carry: users, libraries, a name that would leave
// its folder, a file without its digest, a setting outside the ones an update may bring, an unknown
// section.
UpdateManifest readUpdateManifest(std::string_view text);

// True when an update may bring this setting: for "SAT.VQ" the provider sections' service addresses
// and options (never the certificate, credentials or folders), for the program's INI the sections
// CONFIG, DEFAULT and PARTIDAS.
bool updateMayBring(bool satFile, std::string_view section, std::string_view key);

// The message of an update: escape sequences decoded and "|" turned into line breaks.
std::string updateMessageText(std::string_view text);

}  // namespace noravik::shell

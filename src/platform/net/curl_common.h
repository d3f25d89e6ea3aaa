#pragma once

// What the clients of this folder share over libcurl. Private to src/platform/net.

#include <curl/curl.h>

#include <string>

namespace noravik::net {

// Initialises libcurl once for the process.
void globalInit();

// The program's words for the failures users meet; the client's own text follows in parentheses.
std::string describe(CURLcode rc, const char* detail);

// Peer and host verified always. `caFile`, when given, is trusted besides the system's certificates
// (a company's own server, a test service), never in their place.
void applyVerifiedTls(CURL* curl, const std::string& caFile);

}  // namespace noravik::net

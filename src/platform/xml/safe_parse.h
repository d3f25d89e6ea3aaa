#pragma once

#include <filesystem>
#include <string_view>

// libxml2's types, declared here so that this header does not bring libxml2 to its includers.
struct _xmlDoc;
struct _xmlParserCtxt;

// The one way this program has libxml2 read XML, whoever reads it (documents, stylesheets and the
// files they include, spreadsheet parts): no DTD loaded, no entity expanded, no network, and errors
// collected by the caller instead of printed. Input comes from users, customers and servers.
namespace noravik::xml {

// `requested` libxml2 parse options with everything unsafe removed and the safe ones added.
int safeParseOptions(int requested = 0);

// Parses `text`; `mergeCdata` turns CDATA sections into text. With a parser context the caller reads
// the errors and whether the text was well formed from it afterwards. Answers the document (the caller
// frees it) or null.
_xmlDoc* safeParse(std::string_view text, _xmlParserCtxt* ctxt = nullptr, bool mergeCdata = false,
                   const char* url = nullptr);
_xmlDoc* safeParseFile(const std::filesystem::path& file, bool mergeCdata = false);

}  // namespace noravik::xml

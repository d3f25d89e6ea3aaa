#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/xslt/xml_document.h"

namespace noravik::xslt {

// Where the includes of a stylesheet may come from. Every include is a local file inside `root`;
// an include that names the SAT's site (http://www.sat.gob.mx/...) is looked up in the local copy
// of that site, `satMirror` + "/www.sat.gob.mx/...", and otherwise by its file name in `root`. Nothing
// is read from the network.
struct IncludePolicy {
  std::filesystem::path root;
  std::filesystem::path satMirror;  // empty: `root`
};

// A stylesheet compiled once and applied to many documents. Transforms may not write files,
// create folders or use the network, and read local files only inside the policy's root. Messages
// of the processor (such as the forwards-compatibility notes of stylesheets that declare version
// 2.0) are collected here, never printed.
class Stylesheet {
 public:
  // Throws XsltError when the file is missing, an include cannot be resolved locally or the
  // stylesheet does not compile.
  static Stylesheet compile(const std::filesystem::path& file, const IncludePolicy& policy);

  // The transform's output as text (the stylesheet's output encoding). Throws XsltError.
  std::string transform(const XmlDocument& doc) const;

  // A template rule as the processor holds it after compiling the stylesheet and its includes.
  struct Rule {
    std::string match;  // the pattern, empty for a named template
    std::string name;   // the name, empty for an unnamed one
    bool withMode = false;
    bool withPriority = false;
    xml::Element element;  // the xsl:template element (lives as long as the stylesheet)
  };
  // Every template rule in effect, in the order they are written (includes where they are included;
  // of two rules for the same pattern the processor takes the later); nullopt when the stylesheet imports
  // others (their rules rank below, which this list cannot show).
  std::optional<std::vector<Rule>> rules() const;

  const std::string& compileMessages() const;
  const std::filesystem::path& file() const;

  struct Impl;

 private:
  explicit Stylesheet(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace noravik::xslt

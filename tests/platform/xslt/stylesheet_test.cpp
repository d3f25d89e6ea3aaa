/*
 * Tests the XSLT wrapper. Stylesheet::compile loads a main stylesheet and resolves each
 * xsl:include only to files inside a given local folder, mapping both relative hrefs and web
 * addresses onto that folder. transform then applies the compiled sheet to an XmlDocument and
 * returns the text output. Helpers build stylesheets from a shared heading, parse input or throw,
 * capture standard error, and lay out an include tree. A final test covers XmlDocument::parse
 * refusing DTDs and entities and reporting where parsing failed.
 */
#include "platform/xslt/stylesheet.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support.h"

namespace noravik::xslt {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

// Declares exsl as an extension prefix and text output. Every sheet() call must supply the closing
// xsl:stylesheet tag itself.
const char* kHead =
    R"X(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="2.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl">
<xsl:output method="text" encoding="UTF-8"/>
)X";

// A stylesheet: the heading above, then `parts` in order.
template <class... Parts>
std::string sheet(const Parts&... parts) {
  // The fold expression appends each part in argument order.
  std::string text(kHead);
  (text.append(parts), ...);
  return text;
}

XmlDocument parseOrFail(const std::string& text) {
  ParseError error;
  auto doc = XmlDocument::parse(text, error);
  // parse signals failure with an empty result plus a ParseError. Throwing here lets tests use the
  // document directly.
  if (!doc) throw std::runtime_error(error.message);
  return *doc;
}

// Runs `f` with standard error sent to a file and returns what was written there.
template <typename F>
std::string stderrOf(const fs::path& file, F&& f) {
  // Flushing before redirecting keeps output that was already buffered out of the captured file.
  fflush(stderr);
  int saved = dup(2);
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // fd 2 now points at the file, so the original descriptor can be closed. The saved copy restores
  // fd 2 after a second flush.
  dup2(fd, 2);
  close(fd);
  f();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return readFile(file);
}

// A tree like the SAT's: the main stylesheet includes a sibling folder's file by a relative path
// and another by the site's address, which lives in a local copy of the site.
struct Tree {
  TempDir tmp;
  // Folder standing for the local copy of the site. Every include must resolve inside it.
  fs::path root = tmp.path() / "xslt";
  fs::path main = root / "www.sat.gob.mx/cfd/4/main.xslt";
  // extra is placed inside the "/" template after its own output, so a test can add instructions
  // there.
  Tree(const std::string& extra = {}) {
    fs::create_directories(main.parent_path());
    fs::create_directories(root / "www.sat.gob.mx/cfd/2");
    writeFile(
        root / "www.sat.gob.mx/cfd/2/util.xslt",
        sheet(R"X(<xsl:template name="Opc">|<xsl:value-of select="normalize-space(.)"/></xsl:template></xsl:stylesheet>)X"));
    writeFile(
        root / "www.sat.gob.mx/cfd/pagos.xslt",
        sheet(R"X(<xsl:template match="p">[<xsl:value-of select="@a"/>]</xsl:template></xsl:stylesheet>)X"));
    // util is reached relatively from cfd/4 to cfd/2, and pagos by its web address, found in the
    // host-named folder under root.
    writeFile(main, sheet(R"X(<xsl:include href="../2/util.xslt"/>
<xsl:include href="http://www.sat.gob.mx/cfd/pagos.xslt"/>
<xsl:template match="/">|<xsl:for-each select="//v"><xsl:call-template name="Opc"/></xsl:for-each><xsl:apply-templates select="//p"/>|)X",
                        extra, R"X(</xsl:template></xsl:stylesheet>)X"));
  }
};

TEST(Stylesheet, ResolvesIncludesLocallyAndKeepsWarningsQuiet) {
  Tree t;
  std::string printed = stderrOf(t.tmp / "stderr.txt", [&] {
    Stylesheet s = Stylesheet::compile(t.main, {t.root, {}});
    // "|" comes first. Each v then gives "|" plus its normalize-space value, collapsing "  Ñandú
    // &\n co " to "Ñandú & co". The p gives "[1]", and a final "|" closes.
    EXPECT_EQ(s.transform(parseOrFail("<r><v>  Ñandú  &amp;\n co </v><v>x</v><p a='1'/></r>")),
              "||Ñandú & co|x[1]|");
    // Compiled once, applied again.
    EXPECT_EQ(s.transform(parseOrFail("<r/>")), "||");
    // Compile warnings are kept in compileMessages, while the captured standard error must stay
    // empty.
    EXPECT_NE(s.compileMessages().find("1."), std::string::npos) << s.compileMessages();
  });
  EXPECT_EQ(printed, "");
}

TEST(Stylesheet, RefusesIncludesThatAreNotLocalFilesOfItsTree) {
  // The hrefs are a foreign host, a path climbing out of the tree, an absolute system path, a
  // missing relative file, and the site's address with no local copy.
  const std::string hrefs[] = {"http://example.com/evil.xslt", "../../../../outside.xslt", "/etc/passwd",
                               "missing.xslt", "http://www.sat.gob.mx/cfd/none.xslt"};
  for (const auto& href : hrefs) {
    Tree t;
    // outside.xslt really exists, so that path is refused for leaving the tree, not for being
    // absent.
    writeFile(t.tmp / "outside.xslt", sheet("</xsl:stylesheet>"));
    std::string text = readFile(t.main);
    // 14 is the length of "../2/util.xslt".
    text.replace(text.find("../2/util.xslt"), 14, href);
    writeFile(t.main, text);
    EXPECT_THROW(Stylesheet::compile(t.main, {t.root, {}}), XsltError) << href;
  }
  TempDir tmp;
  // A main stylesheet that does not exist is refused as well.
  EXPECT_THROW(Stylesheet::compile(tmp / "cadenaoriginal_4_0.xslt", {tmp.path(), {}}), XsltError);
}

// With every file in one folder, an include by a longer web address is found by its file name
// alone.
TEST(Stylesheet, FlatFolderFindsIncludesByName) {
  TempDir tmp;
  writeFile(tmp / "util.xslt",
            sheet(R"X(<xsl:template name="Opc">|<xsl:value-of select="."/></xsl:template></xsl:stylesheet>)X"));
  writeFile(
      tmp / "main.xslt",
      sheet(R"X(<xsl:include href="http://www.sat.gob.mx/sitio_internet/cfd/2/util.xslt"/>
<xsl:template match="/"><xsl:for-each select="//v"><xsl:call-template name="Opc"/></xsl:for-each></xsl:template></xsl:stylesheet>)X"));
  EXPECT_EQ(
      Stylesheet::compile(tmp / "main.xslt", {tmp.path(), {}}).transform(parseOrFail("<r><v>a</v></r>")),
      "|a");
}

TEST(Stylesheet, TransformsCannotWriteFilesOrReadOutside) {
  Tree t(R"X(<exsl:document href="{$out}" method="text">x</exsl:document>)X");
  std::string text = readFile(t.main);
  fs::path out = t.tmp / "written.txt";
  // Replacing zero characters inserts the variable just before the "/" template, holding the
  // output path as a string literal.
  text.replace(text.find("<xsl:template match=\"/\">"), 0,
               "<xsl:variable name=\"out\" select=\"'" + out.string() + "'\"/>");
  writeFile(t.main, text);
  Stylesheet s = Stylesheet::compile(t.main, {t.root, {}});
  // The exsl:document write makes transform throw, and the file is never created.
  EXPECT_THROW(s.transform(parseOrFail("<r/>")), XsltError);
  EXPECT_FALSE(fs::exists(out));

  Tree reader(R"X(<xsl:value-of select="document('/etc/hostname')"/>)X");
  // document() on a file outside the tree fails when the transform runs.
  EXPECT_THROW(Stylesheet::compile(reader.main, {reader.root, {}}).transform(parseOrFail("<r/>")), XsltError);
}

TEST(XmlDocument, RefusesDtdsAndEntitiesAndReportsWhere) {
  const std::string refused[] = {
      "",
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x \"boom\">]><r>&x;</r>",
      "<!DOCTYPE r SYSTEM \"http://example.com/r.dtd\"><r/>",
      "<r>&undefined;</r>",
  };
  for (const auto& text : refused) {
    ParseError error;
    EXPECT_FALSE(XmlDocument::parse(text, error)) << text;
    EXPECT_FALSE(error.message.empty());
  }
  ParseError error;
  EXPECT_FALSE(XmlDocument::parse("<a>\n<b>\n<c></b></a>", error));
  EXPECT_EQ(error.line, 3);
  EXPECT_EQ(error.element, "c");
  EXPECT_EQ(error.elementLine, 3);
  EXPECT_FALSE(error.message.empty());
}

}  // namespace
}  // namespace noravik::xslt

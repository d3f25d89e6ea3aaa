/*
 * Checks that the stylesheet digests and catalog bytes the program carries agree with the SAT
 * sources under the shared folder, and skips when that folder is absent. The first test hashes
 * every .xslt found recursively and looks it up by lowercased file name; the final count must
 * equal the manifest size, so the manifest has no extra entries. The second runs the
 * catsat-shipped converter on the CSV folder. Each output file must equal the carried bytes of
 * that name, and the file count must equal the carried list.
 */
#include <gtest/gtest.h>

#include "data/catsat_download.h"
#include "data/catsat_shipped.h"
#include "platform/core/letter_case.h"
#include "platform/crypto/crypto.h"
#include "test_support.h"

namespace noravik::data {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

TEST(StylesheetManifest, TheShippedDigestsMatchTheSatStylesheets) {
  fs::path sat = testing::sharedDir() / "sat";
  if (testing::sharedDir().empty() || !fs::exists(sat)) GTEST_SKIP() << "sin ../shared/sat";
  auto manifest = shippedStylesheetManifest();
  size_t seen = 0;
  for (const auto& de : fs::recursive_directory_iterator(sat)) {
    if (de.path().extension() != ".xslt") continue;
    ++seen;
    auto it = manifest.find(core::asciiLower(de.path().filename().string()));
    ASSERT_NE(it, manifest.end()) << de.path();
    EXPECT_EQ(it->second, crypto::digestHex(crypto::Digest::Sha256, readFile(de.path()))) << de.path();
  }
  // Every manifest entry must match a file found on disk.
  EXPECT_EQ(seen, manifest.size());
}

TEST(ShippedCatalogs, AreWhatTheConverterMakesOfTheSatCsvFiles) {
  fs::path csv = testing::sharedDir() / "sat" / "catalogos" / "csv";
  if (testing::sharedDir().empty() || !fs::exists(csv)) GTEST_SKIP() << "sin ../shared/sat/catalogos/csv";
  testing::TempDir out;
  const auto run = testing::runCommand({testing::systemPython(),
                                        (testing::sourceDir() / "scripts" / "catsat-shipped").string(),
                                        csv.string(), out.path().string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  size_t files = 0;
  for (const auto& de : fs::directory_iterator(out.path())) {
    ++files;
    const std::string name = de.path().filename().string();
    EXPECT_EQ(shippedCatalogBytes(name), readFile(de.path())) << name;
  }
  EXPECT_EQ(files, shippedCatalogFiles().size());
}

}  // namespace
}  // namespace noravik::data

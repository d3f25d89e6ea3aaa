// Every tag of the catalogue, built on generated rows of its table, holds the rows its condition keeps
// in the order of its key.
#include <gtest/gtest.h>

#include <random>

#include "../platform/index/index_test_support.h"
#include "data/index_catalogue.h"
#include "data/structure_file.h"
#include "platform/core/cp1252.h"
#include "test_support.h"

namespace {

using noravik::core::Date;
using noravik::core::Decimal;
using noravik::core::Value;
namespace index = noravik::index;

// A value for a field, drawn so that the catalogue's conditions ("Tipo == 'I'", "Saldo > 0.00",
// "Year(Fecha) == Year(Date())" ...) hold for some rows and not for others, and so that keys repeat.
Value randomValue(const noravik::data::FieldDef& f, std::mt19937& rng) {
  static const char* words[] = {"Ávila", "Avila", "Núñez", "Nuno", "Ñandú", "Peña",
                                "A",     "B",     "00012", "  ",   ""};
  switch (f.type) {
    case 'N': {
      // One draw in five gives zero, so positive-amount conditions fail on some rows; otherwise a
      // second draw gives -5000 to 14999 hundredths, that is -50.00 to 149.99.
      const int cents = static_cast<int>(rng() % 5) == 0 ? 0 : static_cast<int>(rng() % 20000) - 5000;
      // Positions left for integer digits once the decimals and one or two more positions are
      // taken: N 14 2 leaves 14 - 2 - 2 = 10, N 3 0 leaves 3 - 0 - 1 = 2.
      const int limit = f.length - f.decimals - (f.decimals ? 2 : 1);
      // Fields with fewer than four such positions get a single digit, 0 to 9, instead of an
      // amount.
      if (limit < 4) return Decimal(static_cast<int>(rng() % 10));
      return Decimal::fromParts(cents, 2).round(f.decimals);
    }
    case 'D': {
      const int pick = static_cast<int>(rng() % 4);
      // A quarter of the dates are blank; of the rest, one in three falls in 2026, the year the
      // test's fixed clock reports, so current-year conditions split the rows.
      if (pick == 0) return Date();
      return Date(pick == 1 ? 2026 : 2025, 1 + static_cast<int>(rng() % 12),
                  1 + static_cast<int>(rng() % 28));
    }
    case 'L':
      return rng() % 2 == 0;
    case 'M':
      return std::string();
    default: {
      // One-letter fields draw from a fixed set of letters that also holds a blank, so equality
      // conditions on a flag hold for some rows and fail for others.
      if (f.length == 1) return std::string(1, "AICEPTSBDKFRJNUVG "[rng() % 18]);
      std::string w = words[rng() % std::size(words)];
      // Half the words get a digit 0 to 2 appended, so keys both repeat and differ.
      if (rng() % 2) w += std::to_string(rng() % 3);
      // Lengths are counted in characters, not UTF-8 bytes, so accented words fit by their
      // letters; a word wider than the field becomes empty text.
      return noravik::core::utf8Length(w) > static_cast<size_t>(f.length) ? std::string() : w;
    }
  }
}

TEST(IndexCatalogueBuild, EveryTagOnGeneratedRowsFollowsItsKey) {
  // Pinning the clock keeps Date() at 2026 for every condition evaluated while scoped is alive.
  noravik::core::FixedClock clock(noravik::core::Timestamp(2026, 8, 20, 10, 0, 0));
  noravik::core::ScopedClock scoped(clock);
  const auto structure = noravik::data::readStructureFile(
      noravik::testing::sourceDir() / "resources" / noravik::data::kStructureFileName, {});
  noravik::testing::TempDir dir;
  // The fixed seed gives the same rows on every run, so a failing tag reproduces.
  std::mt19937 rng(2026);
  for (const auto& def : noravik::data::CARGAINDICES()) {
    SCOPED_TRACE(def.cDBF);
    const auto* table = structure.table(def.cDBF);
    ASSERT_NE(table, nullptr);
    std::vector<noravik::dbf::FieldSpec> specs;
    for (const auto& f : table->fields) specs.push_back({f.name, f.type, f.length, f.decimals});
    const auto path = dir / (def.cDBF + ".dbf");
    // The table is created and closed, then reopened exclusively for the writes.
    noravik::dbf::Table::create(path, specs)->close();
    auto t = noravik::dbf::Table::open(path, noravik::dbf::OpenOptions(noravik::dbf::OpenMode::Exclusive));
    for (int i = 0; i < 120; ++i) {
      t->append();
      for (const auto& f : table->fields) t->setValue(f.name, randomValue(f, rng));
      // About one row in six is deleted, so Deleted() and !Deleted() conditions each keep some
      // rows.
      if (rng() % 6 == 0) t->deleteRecord();
      t->flushRecord();
    }
    std::vector<index::TagDefinition> tags;
    for (const auto& tag : def.tags)
      tags.push_back({tag.name, tag.key, tag.condition, tag.descending, tag.unique});
    index::TableIndex ix(*t, tags);
    auto c = ix.cursor();
    for (const auto& tag : tags) {
      SCOPED_TRACE(tag.name);
      // setOrder gives no value when it accepts the tag; anything else stops the checks for this
      // table.
      ASSERT_EQ(c->setOrder(tag.name), std::nullopt);
      // The cursor's walk in the tag's order must equal the order referenceOrder works out on its
      // own from the table's rows.
      EXPECT_EQ(index::testing::walk(*c), index::testing::referenceOrder(*t, tag));
    }
  }
}

}  // namespace

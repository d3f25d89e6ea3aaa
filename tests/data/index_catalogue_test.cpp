/*
 * Checks the index catalogue from CARGAINDICES against the shipped structure file. It checks the
 * table count and order with and without the Params entry, that every tag's key and condition
 * compile and evaluate over a blank row of its table, and the flags and conditions of a few named
 * tags. BlankRow serves both as the schema the expressions compile against and as the record they
 * evaluate on.
 */
#include "data/index_catalogue.h"

#include <gtest/gtest.h>

#include "data/structure_file.h"
#include "platform/expr/expression.h"
#include "test_support.h"

namespace {

using noravik::data::CARGAINDICES;
using noravik::data::TableDef;

// A blank row of a table of the structure file.
class BlankRow : public noravik::expr::Schema, public noravik::expr::Record {
 public:
  // Holds a reference, so the TableDef must outlive the row; each row here is built from a
  // structure that lives for the whole loop.
  explicit BlankRow(const TableDef& t) : table_(t) {}
  std::string_view alias() const override { return table_.name; }
  int fieldSlot(std::string_view name) const override { return table_.fieldIndex(name); }
  // Every field reads as the empty value of its type: zero, a blank date, false, an empty memo, or
  // text padded with blanks to the field's length.
  noravik::core::Value field(int slot) const override {
    const auto& f = table_.fields[static_cast<size_t>(slot)];
    switch (f.type) {
      case 'N':
        return noravik::core::Decimal(0);
      case 'D':
        return noravik::core::Date();
      case 'L':
        return false;
      case 'M':
        return "";
      default:
        return std::string(static_cast<size_t>(f.length), ' ');
    }
  }
  // Never deleted, so Deleted() conditions are false and !Deleted() ones are true on this row.
  bool deleted() const override { return false; }

 private:
  const TableDef& table_;
};

TEST(IndexCatalogue, ListsEveryTableOnceWithParamsOnRequest) {
  const auto plain = CARGAINDICES();
  ASSERT_EQ(plain.size(), 47u);
  EXPECT_EQ(plain.front().cDBF, "CFDDocs");
  const auto withParams = CARGAINDICES(true);
  // Asking for Params adds exactly one entry. It comes first, has no tags, and shifts every other
  // table down by one.
  ASSERT_EQ(withParams.size(), 48u);
  EXPECT_EQ(withParams.front().cDBF, "Params");
  EXPECT_EQ(withParams.front().nTags(), 0);
  EXPECT_EQ(withParams[1].cDBF, "CFDDocs");
}

// Every key and condition is an expression over its table's fields in the shipped structure file: keys
// give text, conditions a logical value, and only the current-year tags depend on today.
TEST(IndexCatalogue, EveryTagCompilesAgainstItsTable) {
  const auto structure = noravik::data::readStructureFile(
      noravik::testing::sourceDir() / "resources" / noravik::data::kStructureFileName, {});
  for (const auto& def : CARGAINDICES()) {
    const TableDef* table = structure.table(def.cDBF);
    ASSERT_NE(table, nullptr) << def.cDBF;
    BlankRow row(*table);
    for (const auto& tag : def.tags) {
      SCOPED_TRACE(def.cDBF + "." + tag.name);
      try {
        const auto key = noravik::expr::Expression::compile(tag.key, row);
        EXPECT_TRUE(key.evaluate(row).isText());
        const auto condition = noravik::expr::Expression::compile(tag.condition, row);
        // The condition's result is not checked; evaluating it must only not throw.
        condition.test(row);
        EXPECT_EQ(condition.dependsOnToday(), tag.name == "FCiclo");
        EXPECT_FALSE(key.dependsOnToday());
      } catch (const noravik::core::Error& e) {
        ADD_FAILURE() << e.description();
      }
    }
  }
}

TEST(IndexCatalogue, FlagsAndConditions) {
  const auto* facturas = noravik::data::indexDefinition("FACTURAS");
  ASSERT_NE(facturas, nullptr);
  EXPECT_EQ(facturas->tags.front().name, "Folios");  // the default order
  // The lowercase lookup finds the tag named Folios, so tag() matches names regardless of letter
  // case.
  EXPECT_TRUE(facturas->tag("folios")->unique);
  EXPECT_FALSE(facturas->tag("Fecha")->unique);
  EXPECT_EQ(facturas->tag("Fecha")->condition, "!Deleted()");
  EXPECT_EQ(noravik::data::indexDefinition("Clientes")->tag("Papelera")->condition, "Deleted()");
  for (const auto& def : CARGAINDICES())
    for (const auto& tag : def.tags) EXPECT_FALSE(tag.descending) << def.cDBF << "." << tag.name;
  // Params is listed by CARGAINDICES(true) but has no index definition.
  EXPECT_EQ(noravik::data::indexDefinition("Params"), nullptr);
}

}  // namespace

/*
 * Checks that VENDEDORESARRAY returns an empty entry followed by "clave: nombre" for each Vendedor
 * row with status A, leaving out the row with status B. It also checks that CAJEROSARRAY returns
 * only the empty entry when no cashiers table exists.
 */
#include "data/staff_lists.h"

#include <gtest/gtest.h>

#include "dataset_fixture.h"

namespace noravik::data {
namespace {

using testing::DataSetTest;

TEST_F(DataSetTest, StaffListsOfferTheActiveRowsAfterAnEmptyEntry) {
  auto t = dbf::Table::create(dir / "Vendedor.dbf",
                              {{"CLAVE", 'C', 3, 0}, {"NOMBRE", 'C', 40, 0}, {"STATUS", 'C', 1, 0}});
  for (const auto& [clave, nombre, status] :
       {std::tuple{"001", "JUAN PÉREZ", "A"}, std::tuple{"002", "DADO DE BAJA", "B"},
        std::tuple{"003", "MARÍA", "A"}}) {
    t->append();
    t->setValue(0, std::string(clave));
    t->setValue(1, std::string(nombre));
    t->setValue(2, std::string(status));
  }
  t->close();
  EXPECT_EQ(VENDEDORESARRAY(source), (std::vector<std::string>{"", "001: JUAN PÉREZ", "003: MARÍA"}));
  // This edition has no cashiers table: the list still has its empty entry.
  EXPECT_EQ(CAJEROSARRAY(source), std::vector<std::string>{""});
}

}  // namespace
}  // namespace noravik::data

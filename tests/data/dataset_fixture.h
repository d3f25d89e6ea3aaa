/*
 * Test fixture that builds a temporary data folder with a four-row CUENTAS table and a TDataSource
 * on it. SetUp resets application settings and creates the table through makeTable, which the test
 * files also call to add tables of their own. open builds and opens a TDBFDataSet by name. text
 * and names read fields with trailing padding removed. acceptAll answers message boxes and keeps
 * what was shown.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "platform/dbf/table.h"
#include "test_support.h"

namespace noravik::data::testing {

// A data folder with a small customers table:
//   1 "000001" "ANA"    10.50  .T.
//   2 "000002" "BETO"   20.00  .F.
//   3 "000003" "CARLA"  30.25  .T.
//   4 "000004" "ANA"     0.00  .T.
class DataSetTest : public ::testing::Test {
 protected:
  // Clears stored application settings so no test sees another test's state.
  void SetUp() override {
    foundation::resetAppData();
    source = std::make_shared<TDataSource>(dir.path());
    makeTable("CUENTAS",
              {{"CLAVE", 'C', 6, 0}, {"NOMBRE", 'C', 12, 0}, {"SALDO", 'N', 10, 2}, {"ACTIVO", 'L', 1, 0}},
              {{"000001", "ANA", "10.50", true},
               {"000002", "BETO", "20.00", false},
               {"000003", "CARLA", "30.25", true},
               {"000004", "ANA", "0", true}});
  }

  struct Row {
    std::string clave, nombre, saldo;
    bool activo;
  };

  // Sets the fields by position as string, string, decimal and bool; any table given rows needs
  // those four fields in that order.
  void makeTable(const std::string& name, const std::vector<dbf::FieldSpec>& fields,
                 const std::vector<Row>& rows) {
    auto t = dbf::Table::create(dir.path() / (name + ".dbf"), fields);
    for (const auto& r : rows) {
      t->append();
      t->setValue(0, r.clave);
      t->setValue(1, r.nombre);
      t->setValue(2, core::Decimal::fromText(r.saldo));
      t->setValue(3, r.activo);
    }
    t->close();
  }

  // Every handle opened here shares the fixture's source.
  std::shared_ptr<TDBFDataSet> open(const std::string& name = "CUENTAS") {
    auto ds = TDBFDataSet::make(source, name);
    ds->Create(true);
    return ds;
  }

  static std::string text(const TDBFDataSet& ds, const std::string& field) {
    // Character fields come back padded to their width, for example "ANA" in the 12-wide NOMBRE,
    // so trailing spaces are dropped.
    std::string s = ds.FieldGet(field).asText();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  // The names of the rows a data set shows, top to bottom.
  static std::vector<std::string> names(TDBFDataSet& ds) {
    std::vector<std::string> out;
    // Walks from GoTop with Skip until Eof, so the active order, scope and filter decide the list.
    for (ds.GoTop(); !ds.Eof(); ds.Skip()) out.push_back(text(ds, "NOMBRE"));
    return out;
  }

  noravik::testing::TempDir dir;
  std::shared_ptr<TDataSource> source;
};

// Answers every message box with its first option and keeps what was shown.
inline foundation::ScopedMsgAnswers acceptAll() {
  return foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
    // Answer 1 with no extra data for every request.
    return foundation::MsgAnswer{1, {}};
  });
}

}  // namespace noravik::data::testing

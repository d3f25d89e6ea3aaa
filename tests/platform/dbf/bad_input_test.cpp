#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/dbf/errors.h"
#include "platform/dbf/table.h"
#include "test_support.h"

namespace noravik::dbf {
namespace {

using testing::TempDir;

// A good little table (C5 + M10, two records with memos) as bytes, for the cases to damage.
struct Files {
  std::string dbf, fpt;
};

Files goodFiles(const TempDir& dir) {
  {
    auto t = Table::create(dir / "good.dbf", {{"NOMBRE", 'C', 5, 0}, {"NOTAS", 'M', 0, 0}});
    for (int i = 0; i < 2; ++i) {
      t->append();
      t->setValue("NOMBRE", core::Value("n" + std::to_string(i)));
      t->setValue("NOTAS", core::Value(std::string(100, 'm')));
    }
  }
  return {testing::readFile(dir / "good.dbf"), testing::readFile(dir / "good.fpt")};
}

TEST(DbfBadInput, DamagedFilesGiveClearErrors) {
  TempDir dir;
  const Files good = goodFiles(dir);
  const size_t header = 32 + 2 * 32 + 2;
  struct Case {
    const char* name;
    std::function<void(Files&)> damage;
    const char* expected;  // part of the message
    bool onRead;           // the error comes when the memo is read
  };
  const std::vector<Case> cases = {
      {"empty file", [](Files& f) { f.dbf.clear(); }, "truncada", false},
      {"truncated header", [](Files& f) { f.dbf.resize(40); }, "truncada", false},
      {"header length too small",
       [](Files& f) {
         f.dbf[8] = 10;
         f.dbf[9] = 0;
       },
       "cabecera", false},
      // A header length one byte off either way would read every row one byte into the next field.
      {"header length one byte short", [](Files& f) { --f.dbf[8]; }, "no corresponde a sus 2 campos", false},
      {"header length two bytes short", [](Files& f) { f.dbf[8] -= 2; }, "no corresponde a sus 2 campos",
       false},
      {"header length one byte long", [](Files& f) { ++f.dbf[8]; }, "no corresponde a sus 2 campos", false},
      {"header length one byte long over a header without padding",
       [](Files& f) { f.dbf.erase(32 + 2 * 32 + 1, 1); }, "no corresponde a sus 2 campos", false},
      {"record length not matching", [](Files& f) { f.dbf[10] = static_cast<char>(f.dbf[10] + 1); },
       "no coincide", false},
      // (a file that ends inside its last row only is a torn append, read up to its whole rows)
      {"records missing", [&](Files& f) { f.dbf.resize(header + 4); }, "truncado", false},
      {"eleven-character field name", [](Files& f) { std::memcpy(&f.dbf[32], "NOMBRELARGO", 11); },
       "11 caracteres", false},
      {"unknown field type", [](Files& f) { f.dbf[32 + 11] = 'Q'; }, "no soportado", false},
      {"zero-length field", [](Files& f) { f.dbf[32 + 16] = 0; }, "longitud", false},
      {"memo file missing", [](Files& f) { f.fpt = "(none)"; }, "memos", false},
      {"memo block size zero",
       [](Files& f) {
         f.fpt[6] = 0;
         f.fpt[7] = 0;
       },
       "bloque", false},
      {"memo pointer past the end", [&](Files& f) { std::memcpy(&f.dbf[header + 6], "    999999", 10); },
       "más allá", true},
      {"memo pointer into the header", [&](Files& f) { std::memcpy(&f.dbf[header + 6], "         1", 10); },
       "cabecera", true},
      {"memo pointer not a number", [&](Files& f) { std::memcpy(&f.dbf[header + 6], "    12x4  ", 10); },
       "dañado", true},
      {"memo length past the end", [](Files& f) { f.fpt[512 + 4] = 0x7F; }, "longitud", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Files f = good;
    c.damage(f);
    TempDir work;
    testing::writeFile(work / "t.dbf", f.dbf);
    if (f.fpt != "(none)") testing::writeFile(work / "t.fpt", f.fpt);
    try {
      auto t = Table::open(work / "t.dbf", OpenMode::ReadOnly);
      ASSERT_TRUE(c.onRead) << "opened";
      t->goTo(1);
      t->value("NOTAS");
      ADD_FAILURE() << "read";
    } catch (const DbfError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
}

// dBase and FoxPro numbers hold at most 20 characters: a wider field (the header byte allows 255) is
// refused at opening, naming the field, instead of overflowing when its digits are read.
TEST(DbfBadInput, NumericFieldsWiderThanTheFormatAreRefused) {
  TempDir dir;
  {
    auto t = Table::create(dir / "n.dbf", {{"CLAVE", 'C', 2, 0}, {"IMPORTE", 'N', 20, 2}});
    t->append();
    t->setValue("IMPORTE", core::Decimal::fromText("12345678901234567.25"));
  }
  const std::string good = testing::readFile(dir / "n.dbf");
  const size_t header = 32 + 2 * 32 + 2, field = 32 + 32;
  struct Case {
    char type;
    int width;
  } cases[] = {{'N', 20}, {'N', 21}, {'F', 21}, {'N', 39}, {'F', 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + std::to_string(c.width));
    // The field grows to the width, its record with it (digits in front of the stored number).
    std::string bytes = good.substr(0, header + 3) + std::string(size_t(c.width - 20), '9') +
                        good.substr(header + 3, 20) + std::string(1, '\x1A');
    bytes[field + 11] = c.type;
    bytes[field + 16] = static_cast<char>(c.width);
    const uint16_t recordLength = static_cast<uint16_t>(1 + 2 + c.width);
    std::memcpy(&bytes[10], &recordLength, 2);
    testing::writeFile(dir / "w.dbf", bytes);
    if (c.width <= 20) {
      auto t = Table::open(dir / "w.dbf", OpenMode::ReadOnly);
      t->goTo(1);
      EXPECT_EQ(t->value("IMPORTE").asNumber(), core::Decimal::fromText("12345678901234567.25"));
      continue;
    }
    try {
      Table::open(dir / "w.dbf", OpenMode::ReadOnly);
      ADD_FAILURE() << "opened";
    } catch (const DbfError& e) {
      EXPECT_NE(std::string(e.what()).find("el campo IMPORTE"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("20"), std::string::npos) << e.what();
    }
  }
}

// Failed system calls reach the user in Spanish, never in the system's own (English) words nor as a
// bare number: a data folder on a read-only medium, or a share that went away, is said as such.
TEST(DbfBadInput, SystemErrorsAreDescribedInSpanish) {
  const struct {
    int err;
    std::string text;
  } cases[] = {{EROFS, "la carpeta de datos es de solo lectura"},
               {ENOTCONN, "se perdió la conexión con la carpeta de datos"},
               {EHOSTDOWN, "se perdió la conexión con la carpeta de datos"},
               {ESTALE, "se perdió la conexión con la carpeta de datos"},
               {EACCES, "permiso denegado"},
               {ENOSPC, "el disco está lleno"},
               {EIO, "error de entrada/salida del disco"},
               {ENOENT, "el archivo o la carpeta no existe"},
               {EEXIST, "ya existe"},
               {EAGAIN, "el recurso está ocupado por otro proceso"},
               {EBADF, "el archivo no está abierto para esta operación"},
               {ENOTDIR, "una parte de la ruta no es una carpeta"},
               {EOWNERDEAD, "error del sistema " + std::to_string(EOWNERDEAD)}};
  for (const auto& c : cases) EXPECT_EQ(systemErrorText(c.err), c.text) << c.err;
}

TEST(DbfBadInput, DamagedMemoPointerIsReplacedNotFollowed) {
  TempDir dir;
  Files f = goodFiles(dir);
  std::memcpy(&f.dbf[32 + 64 + 2 + 6], "    12x4  ", 10);
  TempDir work;
  testing::writeFile(work / "t.dbf", f.dbf);
  testing::writeFile(work / "t.fpt", f.fpt);
  auto t = Table::open(work / "t.dbf", OpenMode::Exclusive);
  t->setValue("NOTAS", core::Value("nuevo"));
  EXPECT_EQ(t->value("NOTAS").asText(), "nuevo");
  t->goTo(2);
  EXPECT_EQ(t->value("NOTAS").asText(), std::string(100, 'm'));
}

}  // namespace
}  // namespace noravik::dbf

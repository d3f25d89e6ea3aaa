#include "platform/core/durable_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/error.h"
#include "test_support.h"

namespace noravik::core {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

size_t entriesIn(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(DurableReplace, ReplacesWholeKeepsPermissionsAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path file = dir / "datos.ini";
  writeFile(file, "viejo");
  ::chmod(file.c_str(), 0640);
  struct stat before {};
  ::stat(file.c_str(), &before);
  replaceFileDurably(file, "nuevo contenido");
  struct stat after {};
  ::stat(file.c_str(), &after);
  EXPECT_EQ(readFile(file), "nuevo contenido");
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name: nobody saw it half-written
  EXPECT_EQ(entriesIn(dir.path()), 1u);

  // A new file gets the usual permissions of new files (the umask applies).
  const mode_t mask = ::umask(022);
  replaceFileDurably(dir / "nuevo.txt", "x");
  ::umask(mask);
  EXPECT_EQ(modeOf(dir / "nuevo.txt"), 0644u);

  // A name that cannot be replaced is an error in Spanish, and the temporary file is gone.
  fs::create_directory(dir / "carpeta");
  writeFile(dir / "carpeta" / "x", "");
  struct Case {
    fs::path target;
    std::string text;
  } cases[] = {
      {dir / "carpeta",
       "No se pudo reemplazar el archivo " + (dir / "carpeta").string() + ": es una carpeta"},
      {dir / "no-existe" / "a.ini", "No se pudo crear un archivo en " + (dir / "no-existe").string() +
                                        ": el archivo o la carpeta no existe"},
  };
  for (const auto& c : cases) {
    try {
      replaceFileDurably(c.target, "x");
      ADD_FAILURE() << c.target;
    } catch (const Error& e) {
      EXPECT_EQ(e.description(), c.text);
    }
  }
  EXPECT_EQ(entriesIn(dir.path()), 3u);
}

TEST(DurableReplace, WritersByNameAndFilesBuiltAside) {
  TempDir dir;
  const fs::path file = dir / "libro.xlsx";
  writeFile(file, "viejo");
  ::chmod(file.c_str(), 0604);
  // A writer that puts a file of its own under the name it is given (as a zip library does).
  replaceFileDurably(file, [&](const fs::path& temp) {
    EXPECT_EQ(temp.parent_path(), file.parent_path());
    EXPECT_EQ(readFile(temp), "");
    const fs::path other = temp.string() + ".own";
    writeFile(other, "nuevo");
    fs::rename(other, temp);
  });
  EXPECT_EQ(readFile(file), "nuevo");
  EXPECT_EQ(modeOf(file), 0604u);
  EXPECT_EQ(entriesIn(dir.path()), 1u);

  // A writer that gives up leaves the old file and nothing else.
  EXPECT_THROW(replaceFileDurably(file, [](const fs::path&) { throw Error("falló"); }), Error);
  EXPECT_EQ(readFile(file), "nuevo");
  EXPECT_EQ(entriesIn(dir.path()), 1u);

  writeFile(dir / "armado.tmp", "armado");
  commitReplacement(dir / "armado.tmp", file);
  EXPECT_EQ(readFile(file), "armado");
  EXPECT_FALSE(fs::exists(dir / "armado.tmp"));
  EXPECT_THROW(commitReplacement(dir / "falta.tmp", file), Error);
  EXPECT_NO_THROW(syncFolder(dir.path()));
  EXPECT_THROW(syncFolder(dir / "no-existe"), Error);
}

TEST(DurableReplace, ExclusiveCreationGivesFreshNamesWithTheModeAsked) {
  TempDir dir;
  fs::path made;
  int fd = createExclusiveFile(dir.path(), "x-", ".tmp", 0600, made);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(made.parent_path(), dir.path());
  EXPECT_TRUE(made.filename().string().starts_with("x-"));
  EXPECT_TRUE(made.filename().string().ends_with(".tmp"));
  EXPECT_EQ(modeOf(made), 0600u);
  fs::path second;
  ::close(createExclusiveFile(dir.path(), "x-", ".tmp", 0600, second));
  EXPECT_NE(made, second);
}

TEST(DurableReplace, AReaderInAnotherProcessNeverSeesHalfAFile) {
  TempDir dir;
  const fs::path file = dir / "compartido.ini";
  const std::string a(256 * 1024, 'a'), b(300 * 1024, 'b');
  writeFile(file, a);
  pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    for (int i = 0; i < 200; ++i) replaceFileDurably(file, i % 2 ? a : b);
    ::_exit(0);
  }
  int torn = 0;
  for (int i = 0; i < 400; ++i) {
    std::string seen = readFile(file);
    if (seen != a && seen != b) ++torn;
  }
  int status = 0;
  ::waitpid(writer, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(torn, 0);
}

// Syncs wait only below the folders of open scopes, and only while they are open; a folder whose
// name merely starts like one of them is not among them.
TEST(DeferredSyncs, CoverTheFolderTreeWhileTheScopeLasts) {
  TempDir dir;
  fs::create_directories(dir / "Datos" / "sub");
  fs::create_directories(dir / "Datos2");
  {
    DeferredSyncScope scope(dir / "Datos");
    struct Case {
      fs::path path;
      bool deferred;
    };
    const Case cases[] = {
        {dir / "Datos", true},
        {dir / "Datos/", true},
        {dir / "Datos" / "Clientes.dbf", true},
        {dir / "Datos" / "sub" / "x", true},
        {dir / "Datos" / "sub" / ".." / "y", true},
        {dir / "Datos2" / "Clientes.dbf", false},
        {dir / "Datos" / ".." / "Otra.dbf", false},
        {dir.path(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(syncIsDeferred(c.path), c.deferred) << c.path;
    {
      DeferredSyncScope other(dir / "Datos2");
      EXPECT_TRUE(syncIsDeferred(dir / "Datos2" / "a"));
    }
    EXPECT_FALSE(syncIsDeferred(dir / "Datos2" / "a"));
    // The work inside goes on as usual and the final sync succeeds.
    replaceFileDurably(dir / "Datos" / "a.ini", "x");
    syncFolder(dir / "Datos");
    scope.syncAll();
    EXPECT_EQ(readFile(dir / "Datos" / "a.ini"), "x");
  }
  EXPECT_FALSE(syncIsDeferred(dir / "Datos" / "Clientes.dbf"));
}

}  // namespace
}  // namespace noravik::core

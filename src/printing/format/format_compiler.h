#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/value.h"

// The print-format compiler: a ".z" file of Spanish statements, sorted into sections and rewritten
// through the command table "CommandsVars.tolv" into expression texts that the print object evaluates.
// Pure text: no windows, no settings; the caller names the two folders.
namespace noravik::printing {

using Statements = std::vector<std::string>;

// One entry of a body list: a statement, or (body 10 only) the statements of one "CFDiRelacionados".
struct BodyEntry {
  std::string statement;
  Statements block;
  bool isBlock = false;
};
using BodyList = std::vector<BodyEntry>;

// A conditional ("Si") or loop ("Mientras") block: its condition and its statements.
struct Block {
  std::string condition;
  Statements statements;
};

// Where formats and the command table live (DIR_FORMATOS and DIR_DRIVERS). Every name a format gives
// is looked for in its folder only, ignoring letter case.
struct FormatFolders {
  std::filesystem::path formats;
  std::filesystem::path drivers;
};

inline constexpr int kBodyLists = 21;

// The compiled program.
class zProgram {
 public:
  explicit zProgram(std::string file = {});

  Statements aTemplates;
  Statements aHeader;
  std::vector<BodyList> aBody;  // kBodyLists lists, numbered from 1 (aBody[n - 1])
  Statements aFooter;
  Statements aProgram;  // the source lines, includes expanded in place
  Statements aCommands;
  std::vector<Block> aIfs;     // numbered from 1 by RunIf
  std::vector<Block> aWhiles;  // numbered from 1 by RunWhile
  std::map<std::string, Statements> hProcedures;
  std::string cFile;

  BodyList& body(int n) { return aBody.at(static_cast<size_t>(n - 1)); }
  const BodyList& body(int n) const { return aBody.at(static_cast<size_t>(n - 1)); }
};

// A command-table entry (template, translation) or a variable (name, replacement).
struct CommandEntry {
  std::string templ;
  std::string translation;
};
struct VarEntry {
  std::string name;
  core::Value value;  // a text as it stands; other values as ReplaceVars writes them
};

// An include that a document may switch off ("ComplementoCartaPorte31", enabled).
struct IncludeSwitch {
  std::string name;
  bool enabled = true;
};

class zCompiler : public zProgram {
 public:
  // `file` is the format's name inside folders.formats (with its extension). Reads the command
  // table; a missing table is reported in aErrors and leaves both tables empty.
  zCompiler(FormatFolders folders, std::string file);

  // Reads the file into aProgram (includes expanded) and, when `compile`, compiles it. An empty or
  // missing format sets nError to 1. Returns nError == 0.
  bool Load(bool compile = true);
  void Compile();
  void LoadCommVars();
  // Append unless an entry of exactly that name exists.
  void AddVars(std::string name, core::Value replacement);
  void AddCommands(std::string templ, std::string translation);

  // Loads the format from text instead of the file (tests, tools); includes still come from the
  // formats folder.
  bool LoadText(std::string_view text, bool compile = true);

  int nError = 0;
  std::vector<IncludeSwitch> aComplement;
  std::vector<VarEntry> aDefVars;
  std::vector<CommandEntry> aDefCommands;
  // Problems found while loading (missing files, include cycles) and the format's structural errors
  // (each with its file and line): shown once by the caller. A structural error sets nError to 2:
  // such a format is refused, nothing is printed with it.
  std::vector<std::string> aErrors;

  static const std::vector<std::string>& aCommRepl();

 private:
  struct Mode;
  struct Origin {
    std::string file;
    int line = 0;
  };
  // Where a line of aProgram comes from, for the messages of structural errors.
  std::string where(size_t index) const;
  void structuralError(size_t index, const std::string& text);
  void checkStatement(size_t index, const std::string& line);
  void loadLines(const std::filesystem::path& file, std::vector<std::string>& openFiles, int depth);
  void addLines(std::string_view text, std::vector<std::string>& openFiles, int depth,
                const std::string& file);
  // The steps of Compile, line by line: the lists emptied; a comment's lines skipped; a section
  // opened or closed; a procedure, a "Si" or "Mientras" block opened or closed, or a statement.
  struct Pass;
  void clearProgram();
  bool commentLine(Pass& pass, const std::string& line, size_t index);
  bool sectionLine(Pass& pass, const std::string& line, size_t index);
  void blockLine(Pass& pass, const std::string& line, size_t index);
  void statement(const Mode& mode, const std::string& text, bool withPrefix = true);
  std::string rewrite(const std::string& text);
  Statements& target(const Mode& mode);

  FormatFolders folders_;
  std::vector<Origin> origins_;  // one per line of aProgram
};

// The tokenizer and rewriter of statements.
class ZExpParser {
 public:
  explicit ZExpParser(std::string text = {}) : cText(std::move(text)) {}

  std::vector<std::string> GetTokens(std::string_view text) const;
  std::vector<std::string> GetVars(std::string_view text) const;
  // The text split at top-level " .AND." and " .OR." (outside quotes and brackets): parts and the
  // operators between them.
  std::vector<std::string> GetExpr(std::string_view text,
                                   std::vector<std::string>* operators = nullptr) const;
  static bool IsVar(std::string_view token);
  std::string AddNoNILToVars(std::string_view text) const;
  std::string ReplaceVars(std::string_view text, const std::vector<VarEntry>& vars) const;
  std::string ReplaceCommands(std::string_view text, const std::vector<CommandEntry>& commands) const;

  std::string cText;
  core::Value Cargo;  // handed to code-block values of the variable table
};

// One statement to one expression text ("" drops the statement). Registers VarDefine's variable.
std::string ZTRANSCOMMAND(std::string_view statement, zCompiler& compiler);

// From nStart (1-based), skip blanks, then the characters up to the first delimiter or the end.
std::string ZGETWORD(std::string_view text, size_t nStart = 1, std::string_view delimiter = " ");
// The characters of text that are (keep) or are not in `set`, compared ignoring case.
std::string STRPATTERN(std::string_view text, std::string_view set, bool keep);

// The variable-table text of a value: nothing for an empty value, dates dd/mm/yyyy, logicals
// "True"/"False", numbers plain, code blocks called with `cargo`.
std::string varText(const core::Value& value, const core::Value& cargo = {});

// The file of `folder` whose name matches `name` ignoring case; nothing when `name` is not one plain
// name or no such file exists.
std::optional<std::filesystem::path> fileInFolder(const std::filesystem::path& folder, std::string_view name);

// Reads a Windows-1252 text file into UTF-8 lines; lines end at CR LF, CR or LF.
std::vector<std::string> readLines(const std::filesystem::path& file);
std::vector<std::string> splitLines(std::string_view text);

// The compiled lists as text, one item a line, for the dump tool and its tests.
std::string dumpProgram(const zCompiler& compiler);

}  // namespace noravik::printing

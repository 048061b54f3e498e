#pragma once
// The compiler engine. It owns every phase and table of a compilation, runs the phases in a fixed
// order and turns every failure into a diagnostic, so a compilation never fails by itself: the
// caller reads the outcome from the diagnostic list.
//
// One engine is used by one thread at a time. Options, platform and the last diagnostics live as
// long as the engine.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "VornCompiler/CharStream.h"
#include "VornCompiler/CodeGenerator.h"
#include "VornCompiler/ConstantPool.h"
#include "VornCompiler/DataTransform.h"
#include "VornCompiler/DefinePreprocessor.h"
#include "VornCompiler/DiagnosticList.h"
#include "VornCompiler/Lexer.h"
#include "VornCompiler/ObjectWriter.h"
#include "VornCompiler/Optimiser.h"
#include "VornCompiler/Options.h"
#include "VornCompiler/Parser.h"
#include "VornCompiler/Semantic.h"

namespace vm::compiler {

class CConstant;
class CNode;
class CProgram;

// The kind codes GetSymbolInfo answers in its low 16 bits, and the match flags above them.
namespace symbolclass {
inline constexpr int32_t None = 0;
inline constexpr int32_t Constant = 2;
inline constexpr int32_t Variable = 3;  // also parameters, return variables and temporaries
inline constexpr int32_t Subroutine = 4;
inline constexpr int32_t Function = 5;
inline constexpr int32_t Task = 6;
inline constexpr int32_t Event = 7;
inline constexpr int32_t Label = 8;
inline constexpr int32_t Define = 9;
inline constexpr int32_t ControllerCommand = 10;
inline constexpr int32_t Startup = 12;
inline constexpr int32_t Shutdown = 15;
// A controller command whose name is longer than the text (the text abbreviates it).
inline constexpr int32_t Abbreviated = 1 << 16;
// The name as declared differs from the text in case or spelling.
inline constexpr int32_t Respelled = 2 << 16;
inline constexpr int32_t IsVariable = 4 << 16;
}  // namespace symbolclass

// The kinds GetSymbolList offers: bit 0 keywords and ordinary declarations, bit 1 type words
// (and structures with the Vorn v5.5 keywords), bit 2 controller commands, bit 3 events, bit 4
// tasks. Exactly 4 lists the predefined task's names; exactly 8 the root's, with its events.
namespace symbollist {
inline constexpr int32_t Ordinary = 1;
inline constexpr int32_t Types = 2;
inline constexpr int32_t Commands = 4;
inline constexpr int32_t Events = 8;
inline constexpr int32_t Tasks = 16;
}  // namespace symbollist

// The compiled-program format the engine writes and the compiler's own version ("_ver" names both).
inline constexpr int32_t kTargetFormat = 13;
inline constexpr int32_t kCompilerVersion = 8;

// The per-user registry key of a platform's options: "Software\Zelvane\Compiler\Controllers\<n>".
std::string PlatformOptionsKey(int32_t platform);

class CCompiler {
 public:
  // Builds the engine and selects the platform (the component selects 12).
  explicit CCompiler(int32_t platform = 12);
  CCompiler(const CCompiler&) = delete;
  CCompiler& operator=(const CCompiler&) = delete;
  ~CCompiler();

  // --- Options -----------------------------------------------------------------------------
  // Reads or writes one option (selector bits in Options.h). Results: 0 success; 1 value outside
  // the option's range, nothing stored (also transformation codes outside 0..4 through id 17);
  // 2 null value pointer; -1 id 35 (unsupported); -2 an id that is not an option. Id 44 needs no
  // value: it re-reads the current platform's options from the registry.
  int32_t AccessOption(uint32_t selector, int32_t* value);
  // The value the phases go by: the per-compilation copy for options stored "copy", the engine's
  // value for the others.
  int32_t Option(int32_t id) const;
  // Every option of categories 1 to 6 and 8 as "name;kind;range;default;value;category:".
  std::string GetOptionList();

  // --- Platform ----------------------------------------------------------------------------
  // Selects the target platform: from its registry key when there is one (true), otherwise from
  // the platform table (false for a platform the table does not know, which keeps the previous
  // transformation and task limit). The number is stored either way; compiling for a platform
  // this refused gives the single error 2333.
  bool SetPlatform(int32_t platform);
  int32_t Platform() const { return platform_; }
  bool PlatformSupported() const { return platformSupported_; }
  const CDataTransform& DataTransform() const { return transform_; }

  // --- Symbol table ------------------------------------------------------------------------
  // Reads the controller's symbol-table file into the predefined part of the tree (which it
  // replaces), adds the built-in names and, with "Validate symbol table", checks the result. The
  // list is emptied first; every error of the load stays in it and is the result of every
  // compilation until a load succeeds. True when the load raised no error.
  bool LoadSymbolTable(const std::string& path);

  // --- Compilation -------------------------------------------------------------------------
  // What a compilation may change of the engine's settings (a mode's presets and the program's
  // Option statements write to the persistent set): taken before a compilation and put back, a
  // caller runs it again as it ran.
  struct CSettings {
    std::array<int32_t, opt::IdCount> persistent;
    CDataTransform transform;
  };
  CSettings Settings() const { return {persistent_, transform_}; }
  void RestoreSettings(const CSettings& settings) {
    persistent_ = settings.persistent;
    transform_ = settings.transform;
  }
  // Borrows the two streams for the next Compile; returns the output stream.
  std::ostream* SetStreams(CCharStream* source, std::ostream* output);
  CCharStream* SourceStream() const { return source_; }
  // One compilation: generate true compiles to code, false checks the syntax only.
  void Compile(bool generate);
  // Why the last full compilation did not take the program a unit at a time with its main part's
  // statements taken as they were read, in a few words; null when it did, or did not try.
  const char* UnitsRefusal() const { return unitsRefusal_; }
  // Lets go of what the last compilation made, its diagnostics aside: the user's program in the
  // tree, the instructions, the constant pool, the data tables and the tables of the code
  // generator and the writer. For a caller that makes the tree again before it asks anything of
  // it; the next compilation starts as it would have.
  void ReleaseProgram();
  CDiagnosticList& Diagnostics() { return diagnostics_; }
  const CDiagnosticList& Diagnostics() const { return diagnostics_; }
  // The source line the lexer stands on.
  int32_t CurrentLine() const { return lexer_.GetLine(); }
  CLexer& Lexer() { return lexer_; }
  // The program tree: its predefined part lives as long as the engine.
  CProgram& Program() { return *program_; }
  CParser& Parser() { return parser_; }
  // Semantic analysis, with the handler and event-priority lists it fills.
  CSemantic& Semantic() { return semantic_; }
  // Text parsed before every program as extra predefined declarations. `append` false replaces
  // it; each call adds the text followed by a line end.
  void AddPredefinedText(std::string_view text, bool append);
  const std::string& PredefinedText() const { return predefinedText_; }
  // The code generator, with the module list it fills.
  CCodeGenerator& CodeGenerator() { return codegen_; }
  // The optimiser and the object writer (whose last emitting pass holds the code words).
  COptimiser& Optimiser() { return optimiser_; }
  CObjectWriter& ObjectWriter() { return writer_; }
  // With `keep` set, every full compilation records the text of each instruction as the
  // optimiser left it, before the writer turns literals into constant-pool forms (the listing).
  void KeepInstructionTexts(bool keep) { keepInstructionTexts_ = keep; }
  const std::vector<std::string>& InstructionTexts() const { return instructionTexts_; }
  // The literal values and the data tables of the compilation (emptied when it starts).
  CConstantPool& ConstantPool() { return pool_; }
  const CConstantPool& ConstantPool() const { return pool_; }
  CDataTableList& DataTables() { return dataTables_; }
  const CDataTableList& DataTables() const { return dataTables_; }
  // The next task number the parser gives out.
  int32_t TaskCounter() const { return taskCounter_; }
  void SetTaskCounter(int32_t counter) { taskCounter_ = counter; }

  // --- Source printer ----------------------------------------------------------------------
  // The program last parsed, written back as source under the listing options (on the
  // compilation's stack).
  void PrintProgram(std::ostream& out);
  // Where the current output line began: the printer's comment column counts from it.
  void MarkLineStart(std::ostream& out);
  int32_t LineLength(std::ostream& out) const;

  // --- Editor queries (EditorQueries.cpp) -------------------------------------------------
  // The six word lists of an editor's colouring, one word a line: 1 keywords, punctuation and the
  // built-in names; 2 and 3 the opening and continuing or closing keywords of blocks, line by
  // line in pairs; 4 operators; 5 the remark forms; 6 the names the symbol table declares.
  std::array<std::string, 6> GetKeywordLists();
  // Lines count from 1. The module that contains the line: with an empty `name` its own name,
  // otherwise the name of the module that declares `name` as seen from it. False (name untouched)
  // when no module with declarations holds the line or the name is not declared.
  bool GetEnclosingModule(int32_t line, std::string& name);
  // What a word or expression means at a line, as an editor shows it over the cursor.
  struct SymbolInfo {
    std::string declaration;  // empty when nothing was found
    int32_t line = -1;        // of the declaration
    int32_t position = -1;    // the declaration's column
    // Low 16 bits the kind of symbol (symbolclass), high 16 bits how the text matched it.
    int32_t classAndFlags = 0;
  };
  // Lines count from 1. A declared name gives its declaration; a built-in word the program does
  // not declare gives its usage text.
  SymbolInfo GetSymbolInfo(std::string_view expression, int32_t line);
  // Lines count from 1. The declarations of the structure or module an expression ending in "."
  // or "::" names, one "class,declaration" line each; empty when it names neither.
  std::string GetMembers(int32_t line, std::string_view expression);
  // Lines count from 1. The keywords and declarations that complete `prefix`, one line each
  // ("Keyword,<word>" or "class,declaration"); `flags` select the kinds (symbollist).
  std::string GetSymbolList(int32_t line, int32_t flags, std::string_view prefix);
  // The last program printed back as source under the listing options; empty when the
  // diagnostic list holds an error.
  std::string GetFormattedProgram();
  // The modules of the last program tree, in depth-first order (a module before those inside it).
  int32_t ModuleCount();
  CNode* ModuleAt(int32_t index);

  // --- Inspection (vornc's modes) ---------------------------------------------------------
  // The Define pass alone over `source`, with the options and the list prepared as a compilation
  // prepares them; returns the expanded text. Its lexical diagnostics are in the list, sorted.
  std::string RunDefinePass(std::string_view source);
  // Every token of `text` as the parser reads it (ordinary mode), with the line and the column
  // after it, under the options of the persistent set.
  void ScanTokens(std::string_view text,
                  const std::function<void(int32_t id, const std::string& text, int32_t line, int32_t column)>& each);

 private:
  using OptionSet = std::array<int32_t, opt::IdCount>;
  enum class Stage { SyntaxCheck, Full };

  void Run(Stage stage);
  // The editor's queries as they run on the compilation's stack (EditorQueries.cpp).
  SymbolInfo SymbolInfoAt(std::string_view expression, int32_t line);
  std::string MembersAt(int32_t line, std::string_view expression);
  // One run of a compilation; a run a unit at a time returns false, having written nothing,
  // when the program needs the whole-program run (which starts from the beginning again).
  bool RunOnce(Stage stage, bool units);
  // Parse, analysis and code of the text a unit at a time (CompileUnits.cpp): the outer level
  // first with every module's body let go, then the statements before the first module, then
  // each module of the outer level with its body read again, released once its code is made.
  // False, with the reason in unitsRefusal_, when the program is of a shape the unit order
  // cannot take exactly as the whole program is taken (VornCompiler/README.md lists them).
  bool CompileUnits(CCharStream& text);
  // Why the last run a unit at a time gave the program up (null: none did); shown with the
  // compilation statistics.
  const char* unitsRefusal_ = nullptr;
  // Whether CompileUnits takes the main part's statements as the parse reads them
  // (MainStatements.h); set when such a run found that the program must be taken without.
  bool takeMainStatements_ = true;
  bool mainStatementsRefused_ = false;
  // Steps every call begins with: the copy from the persistent set, the list cut back to the
  // symbol-table diagnostics and its error limit.
  void BeginCall();

  int32_t WriteOption(const OptionDescriptor& option, OptionSet& set, int32_t value);
  void ApplyCompatibilityPresets(OptionSet& set, int32_t mode);
  // Loads the options of the current platform from its key (category 7 only with the whole set);
  // without a key every visited option takes its default and nothing is written.
  void LoadPlatformOptions(bool wholeSet);
  // The statistics message, and after it why a run a unit at a time gave the program up, if one
  // did: `units` tells whether this run is itself one (then holding the main part whole).
  void AddStatistics(uint64_t startUs, bool units);
  void RecordInstructionTexts();
  // Symbol table (SymbolTableFile.cpp).
  void ReportSymbolTable(int32_t code, std::string text);
  void AddBuiltInSymbols();
  void ValidateSymbolTable();
  // "_platform" follows every platform selection.
  void UpdatePlatformConstant();

  OptionSet persistent_{};
  OptionSet copy_{};
  int32_t platform_ = 0;
  bool platformSupported_ = true;
  CCharStream* source_ = nullptr;
  std::ostream* output_ = nullptr;
  CDiagnosticList diagnostics_;
  CDataTransform transform_;
  // Diagnostics of the last symbol-table load, kept at the head of the list by every compilation.
  int32_t symbolTableDiagnostics_ = 0;
  // Source lines the last compilation's parse read (for the statistics message).
  int32_t linesRead_ = 0;
  CLexer lexer_{this};
  CDefinePreprocessor define_{this};
  CParser parser_{this};
  CSemantic semantic_{this};
  CCodeGenerator codegen_{this};
  COptimiser optimiser_{this};
  CObjectWriter writer_{this};
  bool keepInstructionTexts_ = false;
  std::vector<std::string> instructionTexts_;
  CConstantPool pool_{*this};
  CDataTableList dataTables_;
  std::string predefinedText_;
  int32_t taskCounter_ = 0;
  std::unique_ptr<CProgram> program_;
  CConstant* platformConstant_ = nullptr;  // the built-in "_platform", in the predefined task
  // The Define pass's output, which the parser reads; kept in memory, so no engine shares a file.
  CExpandedText defineOutput_;
  std::streamoff lineStart_ = 0;
};

// Holds one option of the persistent set at a value for the holder's lifetime and then restores
// it (the printer's "Apply conversions" for a query, say).
class CScopedOption {
 public:
  CScopedOption(CCompiler& engine, int32_t id, int32_t value);
  CScopedOption(const CScopedOption&) = delete;
  CScopedOption& operator=(const CScopedOption&) = delete;
  ~CScopedOption();

 private:
  CCompiler& engine_;
  int32_t id_;
  int32_t saved_;
};

}  // namespace vm::compiler

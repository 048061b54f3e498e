// vornc compiles a Vorn program file (read as 8-bit bytes) as the component's CompileEx does and
// prints the diagnostic list:
//
//   vornc [--platform N] [--symbols FILE] [--option NAME=VALUE]... [--check]
//         [-o OUT [--append-source | --append-packed]] FILE
//   vornc [--platform N] [--option NAME=VALUE]... --list-options
//   vornc [--platform N] [--option NAME=VALUE]... [--check] --tokens FILE
//   vornc [--platform N] [--option NAME=VALUE]... --define-pass FILE
//   vornc [--platform N] [--symbols FILE] [--option NAME=VALUE]... --format FILE
//   vornc [--platform N] [--symbols FILE] [--option NAME=VALUE]... --listing FILE
//
// --platform selects the target platform first (as the component does after creating its engine
// for platform 12), then each --option writes one option of the persistent set by its name (as in
// the option list). --check checks the syntax only. -o writes the compiled program; the appendix
// flags add the source after it, plain or packed. --list-options prints the option list.
// --tokens prints the tokens the parser reads, one a line: id, text (in double quotes, escaped as
// in a string literal), line, and the column after the token; the parser reads the Define pass's
// output, or the file itself with --check. --define-pass prints the Define pass's output.
// --format checks the syntax and prints the program back in the layout the listing options give.
// --listing compiles and prints the instruction list: each instruction's code address, mnemonic and
// operands, then the words it assembles to in hex.
// Each prints the diagnostic list after it.
#include "VorncDriver.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "SourceText.h"
#include "VornCompiler/CompileEx.h"
#include "VornCompiler/Compiler.h"
#include "VornCompiler/Listing.h"

namespace vm::compiler {

namespace {

constexpr const char* kUsage =
    "usage: vornc [--platform N] [--symbols FILE] [--option NAME=VALUE]... [--check]\n"
    "             [-o OUT [--append-source | --append-packed]] FILE\n"
    "       vornc [--platform N] [--option NAME=VALUE]... --list-options\n"
    "       vornc [--platform N] [--option NAME=VALUE]... [--check] --tokens FILE\n"
    "       vornc [--platform N] [--option NAME=VALUE]... --define-pass FILE\n"
    "       vornc [--platform N] [--symbols FILE] [--option NAME=VALUE]... --format FILE\n"
    "       vornc [--platform N] [--symbols FILE] [--option NAME=VALUE]... --listing FILE\n";

enum class Mode { Compile, ListOptions, Tokens, DefinePass, Format, Listing };

struct Arguments {
  Mode mode = Mode::Compile;
  bool check = false;
  std::optional<int32_t> platform;
  std::vector<std::pair<std::string, std::string>> options;  // name, value text
  std::string symbols;
  std::string output;
  int32_t flags = 0;
  std::string file;
};

std::optional<int32_t> ParseInt(std::string_view text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end || text.empty()) return std::nullopt;
  return value;
}

// Fills `a` from the arguments; false (with the reason in `err`) when they do not fit the usage.
bool ParseArguments(const std::vector<std::string>& args, Arguments& a, std::ostream& err) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--platform" && hasValue) {
      a.platform = ParseInt(args[++i]);
      if (!a.platform) {
        err << "vornc: --platform needs a number, not '" << args[i] << "'\n";
        return false;
      }
    } else if (arg == "--option" && hasValue) {
      const std::string& setting = args[++i];
      const std::string::size_type eq = setting.rfind('=');
      if (eq == std::string::npos) {
        err << "vornc: --option needs NAME=VALUE, not '" << setting << "'\n";
        return false;
      }
      a.options.emplace_back(setting.substr(0, eq), setting.substr(eq + 1));
    } else if (arg == "--symbols" && hasValue) {
      a.symbols = args[++i];
    } else if (arg == "-o" && hasValue) {
      a.output = args[++i];
    } else if (arg == "--append-source") {
      a.flags = kAppendSource;
    } else if (arg == "--append-packed") {
      a.flags = kAppendSource | kAppendPacked;
    } else if (arg == "--check") {
      a.check = true;
    } else if (arg == "--list-options") {
      a.mode = Mode::ListOptions;
    } else if (arg == "--tokens") {
      a.mode = Mode::Tokens;
    } else if (arg == "--define-pass") {
      a.mode = Mode::DefinePass;
    } else if (arg == "--format") {
      a.mode = Mode::Format;
    } else if (arg == "--listing") {
      a.mode = Mode::Listing;
    } else if (!arg.empty() && arg[0] == '-') {
      err << "vornc: unknown or incomplete argument '" << arg << "'\n";
      return false;
    } else if (a.file.empty()) {
      a.file = arg;
    } else {
      err << "vornc: more than one program file\n";
      return false;
    }
  }
  if (a.mode != Mode::ListOptions && a.file.empty()) {
    err << "vornc: no program file\n";
    return false;
  }
  if (a.flags != 0 && a.output.empty()) {
    err << "vornc: --append-source and --append-packed need -o\n";
    return false;
  }
  return true;
}

// Applies --platform and the --option settings; false with the reason in `err`.
bool Configure(CCompiler& compiler, const Arguments& a, std::ostream& err) {
  if (a.platform) compiler.SetPlatform(*a.platform);
  for (const auto& [name, text] : a.options) {
    const OptionDescriptor* option = FindOptionByName(name);
    if (option == nullptr) {
      err << "vornc: no option named '" << name << "'\n";
      return false;
    }
    std::optional<int32_t> value = ParseInt(text);
    if (!value) {
      err << "vornc: option '" << option->name << "' needs a number, not '" << text << "'\n";
      return false;
    }
    if (compiler.AccessOption(static_cast<uint32_t>(option->id), &*value) != 0) {
      err << "vornc: option '" << option->name << "' does not accept " << text << " (range " << option->range
          << ")\n";
      return false;
    }
  }
  // A failed load is reported by the compilation, whose result its errors are.
  if (!a.symbols.empty()) compiler.LoadSymbolTable(a.symbols);
  return true;
}

}  // namespace

int RunVornc(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto compiler = std::make_unique<CCompiler>();
  return RunVornc(args, out, err, *compiler);
}

int RunVornc(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, CCompiler& engine) {
  Arguments a;
  if (!ParseArguments(args, a, err)) {
    err << kUsage;
    return 2;
  }
  CCompiler* const compiler = &engine;
  if (!Configure(*compiler, a, err)) return 2;
  if (a.mode == Mode::ListOptions) {
    out << compiler->GetOptionList() << '\n';
    return 0;
  }
  const std::optional<CSourceText> file = CSourceText::Read(a.file);
  if (!file) {
    err << "vornc: cannot read '" << a.file << "'\n";
    return 2;
  }
  if (a.mode != Mode::Compile && !a.output.empty()) {
    err << "vornc: -o compiles; it does not go with --tokens, --define-pass, --format or --listing\n" << kUsage;
    return 2;
  }
  const std::string_view source = file->Text();
  if (a.mode == Mode::Format) {
    CompileEx(*compiler, false, source, "", 0);
    std::ostringstream text;
    compiler->PrintProgram(text);
    out << text.str();
    compiler->Diagnostics().Print(out);
    return compiler->Diagnostics().HasError() ? 1 : 0;
  }
  if (a.mode == Mode::Listing) {
    compiler->KeepInstructionTexts(true);
    CompileEx(*compiler, true, source, "", 0);
    if (!compiler->Diagnostics().HasError()) ListProgram(out, *compiler);
    compiler->Diagnostics().Print(out);
    return compiler->Diagnostics().HasError() ? 1 : 0;
  }
  if (a.mode == Mode::Tokens || a.mode == Mode::DefinePass) {
    const std::string expanded = a.mode == Mode::Tokens && a.check ? std::string(source) : compiler->RunDefinePass(source);
    if (a.mode == Mode::DefinePass) {
      out << expanded;
      if (!expanded.empty() && expanded.back() != '\n') out << '\n';
    } else {
      compiler->ScanTokens(expanded, [&out](int32_t id, const std::string& text, int32_t line, int32_t column) {
        out << id << '\t' << CLexer::QuoteString(text) << '\t' << line << '\t' << column << '\n';
      });
    }
    compiler->Diagnostics().Print(out);
    return compiler->Diagnostics().HasError() ? 1 : 0;
  }
  // Nothing reads a statement again once its code is generated, nor an instruction once the
  // program's words are made: each goes then.
  compiler->CodeGenerator().ReleaseExpressionsOnceCoded(true);
  compiler->ObjectWriter().ReleaseInstructionsOnceAssembled(true);
  const bool written = CompileEx(*compiler, !a.check, source, a.output, a.flags);
  compiler->Diagnostics().Print(out);
  if (!written) {
    err << "vornc: cannot write '" << a.output << "'\n";
    return 2;
  }
  return compiler->Diagnostics().HasError() ? 1 : 0;
}

}  // namespace vm::compiler

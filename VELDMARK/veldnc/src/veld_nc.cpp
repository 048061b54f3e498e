// veld-nc: the interpreter's command-line test driver (VeldNcUsage lists its modes).
//
// "parse" reads each line (the arguments, the lines of PROGRAM, or standard input) with one
// modal state, as a run does, and prints the words recognised, the group values and letters
// each line set and its error records. Machine axes are X, Y, Z and A; --pos and --offset give
// the program position and work offset that '@' names read inside expressions.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "VELDMARK/core/StringServices.h"
#include "VELDMARK/interpreter/NcCodeTable.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcParseReport.h"
#include "VELDMARK/interpreter/NcVarStore.h"

// Dispatches on the first argument and hands the remaining ones to the function for that mode,
// whose result becomes the exit status. Only "parse" is carried out here: its options fill a
// variable table and an axis environment, the code tables are loaded, the lines are gathered, and
// one modal state that points at both the variables and the environment is carried through every
// line. Bad arguments, in the dispatch and in "parse" alike, end in the usage text, whose return
// value of 2 the callers pass straight on.
int VeldNcUsage() {
  // Goes to standard error, so standard output carries only reports. The text is itself the format
  // string, so a percent sign added to it must be doubled.
  std::fprintf(
      stderr,
      "usage: veld-nc MODE ...\n"
      "  veld-nc parse --cod FILE [--custom FILE] [--set N=TEXT]... [--pos L=V]...\n"
      "                [--offset L=V]... [--metric] [--rep N] [--options N]\n"
      "                [-f PROGRAM | LINE...]\n"
      "      the words, group values, letters and errors of each line (standard input when\n"
      "      no line is given); --set gives macro variable N, --pos and --offset the program\n"
      "      position and work offset of axis L (X Y Z A), --rep the repetition count,\n"
      "      --options the option bits (4 block delete, 8 optional stop).\n"
      "  veld-nc blocks --cod FILE [--custom FILE] [--max-steps N] [--count] [--tool-change]\n"
      "      [-f PROGRAM | LINE...]\n"
      "  veld-nc blocks --changer MACHINE_FOLDER [--max-steps N] [--count] [-f PROGRAM | LINE...]\n"
      "      the blocks each line of the program makes, through the interpreter; a program\n"
      "      that has not ended after N produce steps (by default 10,000,000 and 100 more\n"
      "      for each line) is refused; --count prints only how many blocks there were;\n"
      "      --tool-change runs each M6 through the control's manual tool change; --changer\n"
      "      runs the program on the simulation control started on a copy of the machine\n"
      "      folder, with its tool changer and the tool-life monitor switched on, reading\n"
      "      the machine's code file (T words and M6 go through the changer, nothing moves).\n"
      "  veld-nc run|verify|estimate [--blocks] [--start-line N] [--home] [--through-server]\n"
      "                [--block-delete] [--atc-configured] [--atc-safe] [--atc-continue]\n"
      "                [--controller ANSWERS] MACHINE_FOLDER PROGRAM\n"
      "      runs, verifies or estimates the program on the control the machine folder names\n"
      "      in its \"CtlIdent.ini\", starting and ending as the application does (the tool in\n"
      "      the spindle and the changer's stations are taken from the machine's state and the\n"
      "      state file is written back), printing operator messages, pauses, message boxes,\n"
      "      the final status and the positions; --blocks also prints each block the control\n"
      "      took, as \"blocks\" prints them (a run that stopped, through the line it stopped\n"
      "      at: what the control had read ahead past it never ran); --start-line starts a\n"
      "      run or verify at line N (the program's Run from Line); each further --start-line\n"
      "      runs the program once more from its line in the same session, each run's output\n"
      "      led by \"--- MODE from line N\"; --home first sets the\n"
      "      machine's reference point as the program's Home command does (a control keeps\n"
      "      no reference from one start to the next: only the real controller reports one\n"
      "      it holds); --block-delete\n"
      "      switches Block Delete on (lines starting with '/' are skipped; an estimate\n"
      "      counts every line, as in the application); --atc-configured answers the\n"
      "      tool changer's Configure ATC with OK, confirming the stations and the tool in\n"
      "      the spindle as the machine's state gives them; --atc-safe says the changer's\n"
      "      hardware is in its safe state (the run waits until the changer reports it);\n"
      "      --atc-continue answers the changer's prompts to take the reference tool out or\n"
      "      put it in with Continue, as the operator at the machine does.\n"
      "      The real controller (control type 4) runs on the card with the simulated\n"
      "      controller,\n"
      "      registering first what it needs in the folders the VELD_* variables select (the\n"
      "      components, the card driver and the card's firmware file); --through-server\n"
      "      takes every call there through the communication server, on its link to a\n"
      "      first-generation card, instead of the controller control's fast link; with\n"
      "      --controller it runs against a recording controller that answers as the file\n"
      "      ANSWERS says (\"output NAME VALUES...\", \"result NAME CODE\") and completes\n"
      "      every move it starts, and the commands sent to it are printed. A verify\n"
      "      or an estimate that lasts longer than 2 seconds prints the line it reached on\n"
      "      standard error every 2 seconds; Ctrl+C stops it there.\n"
      "Exit status: 0 success, 1 the program failed or stopped, 2 bad arguments or input.\n");
  return 2;
}

namespace {

using namespace veld;

// The machine as the driver pretends it: four axes, positions and offsets from the options.
class DriverEnv : public NcParseEnv {
 public:
  double pos[4] = {};
  double offset[4] = {};
  int repetition = 1;
  // With no --options neither bit is set: 4 is block delete and 8 optional stop, so 12 switches on
  // both.
  unsigned options = 0;

  // Gives 0 to 3 for X, Y, Z and A, and -1 for anything else. The match is case-sensitive, so a
  // caller holding a lower-case letter must raise it first.
  int AxisIndex(char letter) override {
    const char* at = std::strchr(kLetters, letter);
    // strchr also finds the string's closing null, so without the second test a null letter would
    // give index 4, one past the arrays.
    return at != nullptr && letter != '\0' ? static_cast<int>(at - kLetters) : -1;
  }
  // The index is used as it comes, so it must be 0 to 3; a -1 from AxisIndex has to be stopped by
  // the caller, as AxisValue does.
  double ProgramPosition(int axis) override { return pos[axis]; }
  double WorkOffset(int axis) override { return offset[axis]; }
  int Repetition() override { return repetition; }
  unsigned Options() override { return options; }

  static constexpr const char* kLetters = "XYZA";
};

int Usage() { return VeldNcUsage(); }

// "L=V" for an axis letter; false when malformed.
bool AxisValue(DriverEnv& env, const char* text, double* values) {
  // The first test keeps text[1] from being read past the end of an empty string.
  if (text[0] == '\0' || text[1] != '=') return false;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a plain char may hold.
  const int axis = env.AxisIndex(static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
  if (axis < 0) return false;
  char* end = nullptr;
  values[axis] = std::strtod(text + 2, &end);
  // Both a missing number and trailing characters are refused: "x=1.5" stores 1.5 at index 0,
  // while "X=" and "X=1.5mm" return false. The element has been written by then, so a caller must
  // not go on with the values after false.
  return end != text + 2 && *end == '\0';
}

// Expects the arguments that follow the mode word, so index 0 is already an option or a program
// line.
int Parse(int argc, char** argv) {
  const char* codFile = nullptr;
  const char* customFile = nullptr;
  const char* programFile = nullptr;
  std::vector<std::string> lines;
  NcVarTable vars;
  DriverEnv env;
  bool metric = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--cod" && hasValue) {
      codFile = argv[++i];
    } else if (arg == "--custom" && hasValue) {
      customFile = argv[++i];
    } else if (arg == "-f" && hasValue) {
      programFile = argv[++i];
    } else if (arg == "--set" && hasValue) {
      const char* text = argv[++i];
      const char* eq = std::strchr(text, '=');
      if (eq == nullptr) return Usage();
      // atoi stops at the equals sign, so "101=2.5" sets variable 101 to the text "2.5"; text
      // after a further equals sign stays part of the value.
      vars.SetText(std::atoi(text), eq + 1);
    } else if (arg == "--pos" && hasValue) {
      if (!AxisValue(env, argv[++i], env.pos)) return Usage();
    } else if (arg == "--offset" && hasValue) {
      if (!AxisValue(env, argv[++i], env.offset)) return Usage();
    } else if (arg == "--rep" && hasValue) {
      env.repetition = std::atoi(argv[++i]);
    } else if (arg == "--options" && hasValue) {
      // Base 0 lets the prefix choose the base: "12" and "0x0C" are the same bits, while "010" is
      // octal and gives 8.
      env.options = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 0));
    } else if (arg == "--metric") {
      metric = true;
    } else if (!arg.empty() && arg[0] == '-' && arg.size() > 1 && !std::isdigit(static_cast<unsigned char>(arg[1])) && arg[1] != '.') {
      return Usage();
    } else {
      lines.push_back(arg);
    }
  }
  if (codFile == nullptr) return Usage();

  NcCodeTable* main = nullptr;
  int result = nc_codes_load(codFile, &main);
  if (result != 0) {
    std::fprintf(stderr, "%s: error %d \"%s\"\n", codFile, result, nc_error_text(result));
    return 2;
  }
  NcCodeTable* custom = nullptr;
  if (customFile != nullptr) {
    // The custom table is loaded against the main one, which therefore has to be loaded first.
    result = nc_codes_load_custom(main, customFile, &custom);
    if (result != 0) {
      std::fprintf(stderr, "%s: error %d \"%s\"\n", customFile, result, nc_error_text(result));
      nc_codes_free(main);
      return 2;
    }
  }
  // Standard input is read only when there is neither a file nor a line argument. With both given,
  // the file's lines follow those from the arguments.
  if (programFile != nullptr || lines.empty()) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (programFile != nullptr) {
      file.open(programFile, std::ios::binary);
      if (!file) {
        std::fprintf(stderr, "%s: cannot open\n", programFile);
        nc_codes_free(custom);
        nc_codes_free(main);
        return 2;
      }
      in = &file;
    }
    std::string line;
    while (std::getline(*in, line)) {
      // The file is opened in binary, so a CRLF line end leaves its carriage return here; it is
      // dropped to keep it out of the parsed text.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }

  NcModalState* m = nc_modal_new();
  if (m == nullptr) return 2;
  nc_modal_reset(m);
  // The state keeps the addresses of these two locals, so they must outlive it; it is freed below
  // before they go out of scope.
  m->vars = &vars;
  m->env = &env;
  // Set after the reset and before the first line, so that parsing starts from this value.
  if (metric) nc_modal_g(m, 6) = 1;
  bool failed = false;
  for (const std::string& line : lines) {
    const std::string report = nc_parse_report(main, custom, m, line.c_str());
    std::fputs(report.c_str(), stdout);
    // Success is read from the report's own text, so a change to the wording or indent of its
    // result line would make every line count as failed. One failure settles the exit status, but
    // the remaining lines are still parsed and printed.
    failed = failed || report.find("\n  result 0\n") == std::string::npos;
  }
  nc_modal_free(m);
  nc_codes_free(custom);
  nc_codes_free(main);
  return failed ? 1 : 0;
}

}  // namespace

int RunBlocksCommand(int argc, char** argv);                      // veld_nc_blocks.cpp
int RunProgramCommand(const char* mode, int argc, char** argv);  // veld_nc_run.cpp

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  // Program name and mode are dropped here, which is why the count falls by two.
  if (std::strcmp(argv[1], "parse") == 0) return Parse(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "blocks") == 0) return RunBlocksCommand(argc - 2, argv + 2);
  for (const char* mode : {"run", "verify", "estimate"}) {
    if (std::strcmp(argv[1], mode) == 0) return RunProgramCommand(mode, argc - 2, argv + 2);
  }
  return Usage();
}

// A random-program driver for the interpreter, run by hand (and briefly by the tests):
//   veld_nc_fuzz COD_FILE [seconds] [seed]     programs until the time is up (default 10 s)
//   veld_nc_fuzz COD_FILE programs N [seed]    N programs (the tests' short run)
//   veld_nc_fuzz COD_FILE show SEED            prints the program of one seed
//   veld_nc_fuzz --changer MACHINE_FOLDER ...  as above, on a machine with a tool changer
// Hostile programs: words of every letter with numbers of every kind (plain, signed, with two
// decimal points or a sign inside, exponents, values beyond the int range and beyond a double,
// bracketed expressions, variables), sub-program calls, jumps and repeats with such counts and
// targets, loops and conditions, comments, over-long lines and stray characters. Each goes through
// the interpreter's produce loop as "veld-nc blocks" runs it, with a step limit. With --changer
// the loop runs on the simulation control started on a copy of the machine folder, with its tool
// changer and the tool-life monitor switched on (veld_nc_changer_machine.h): T words and M6 then go
// through the changer's and the monitor's codes, as in a run, and the machine's own code file is
// the one read. A crash, a sanitizer report or a block the interpreter does not give back is the
// finding: the seed of the program running is printed before it starts, so that the last seed
// printed is the one to show.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "VELDMARK/core/CTextBufferServer.h"
#include "VELDMARK/core/TextSource.h"
#include "veld_nc_blocks.h"
#include "veld_nc_changer_machine.h"

namespace {

// Numbers that a typo, a generator or a hostile sender may put after a letter.
const char* const kNumbers[] = {
    "0", "1", "2", "3", "10", "99", "-1", "-5", "0.5", "2.5", "-0.001", "1.", ".5", "007",
    // two decimal points, a sign or an exponent inside the number
    "1.2.3", "0..5", "-0.5.", "1.2.", "12.34.56", "1-2", "1+2", "1e", "1e+", "1E5", "-1e-3", "+-1",
    // beyond the int range, and beyond a double
    "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967296", "1e10", "-1e10", "1e12",
    "9.9e307", "1e308", "1e400", "-1e400", "1e-400", "99999999999999999999",
    // expressions and variables
    "[1e10]", "[-1e12]", "[2.5]", "[1/0]", "[#100]", "#100", "#101", "[#100*1e9]", "[", "]"};

const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The letters programs use most, and numbers that read as they are: most lines pass, so that the
// program goes on to the lines after them.
const char kCommonLetters[] = "GGGMXYZXYZIJFSTPLHDRN";
const char* const kPlainNumbers[] = {"0", "1", "2", "3", "0.5", "-0.25", "1.5", "10", "17", "90"};

// Whole lines that steer the program: calls, jumps, repeats, loops, variables.
const char* const kLines[] = {
    "M98 P1 L{}", "M98 P{} L2", "M98 P{}", "M99", "M99 P{}", "M99 P{} H{}", "M47 L{}", "M47",
    "O1", "O{}", "N{} G0 X1", "M30", "M2", "G31 X1 H{} F10", "G31 X1 P{} F10", "G10 L{} P{} R1",
    "G10 L{} H{} R0.1", "G4 P{}", "G4 F{}", "G28 C{}", "G21 H{}", "G22 H{}", "M7 H{}", "M9 H{}",
    "G43 H{}", "G43.1 T{}", "G41 D{} X1", "D{}", "G81 X1 Y1 Z-0.1 R0.1 L{} F10", "#100={}",
    "#{}=1", "WHILE [#100 < {}]", "ENDWHILE", "#100=[#100+1]", "IF [#100 > {}]", "ENDIF",
    "G2 X1 Y0 I0.5 J0 L{}", "G2 X{} Y0 R{}", "T{} M6", "S{} M3", "F{}", "G65 P{} A{}",
    "(comment {})", "; {}", "/ G0 X{}", "G17 G20 G40 G49 G80 G90", "G92 X{}"};

// Lines of tool changes, for a machine with a changer: T words and M6 with Q, H and axis words
// beside them, and the lines the tool-life monitor rewrites.
const char* const kToolLines[] = {
    "T{} M6", "T{}", "M6", "M6 T{}", "T{} M6 Q{}", "M6 Q1234", "M6 Q4321", "T{} M6 Z{}", "T{} M6 X{} Y{}",
    "T{} G43 H{} M6", "G43 H{}", "G49", "T{} M6 F{}", "G0 Z{}", "G0 X{} Y{}", "G131.2 Z{}", "M801.2 T{}",
    "G801.1 X{}", "G801.4"};

std::string Number(std::mt19937_64& random) {
  if (random() % 2 == 0) return kPlainNumbers[random() % (sizeof kPlainNumbers / sizeof kPlainNumbers[0])];
  return kNumbers[random() % (sizeof kNumbers / sizeof kNumbers[0])];
}

std::string Line(std::mt19937_64& random, bool changer) {
  std::string line;
  switch (random() % 6) {
    case 0:
    case 1: {
      // A template with numbers in its places; on a machine with a changer, every other one a
      // tool change.
      const bool tool = changer && random() % 2 == 0;
      const char* pattern = tool ? kToolLines[random() % (sizeof kToolLines / sizeof kToolLines[0])]
                                 : kLines[random() % (sizeof kLines / sizeof kLines[0])];
      for (const char* p = pattern; *p != '\0'; ++p) {
        if (p[0] == '{' && p[1] == '}') {
          line += Number(random);
          ++p;
        } else {
          line += *p;
        }
      }
      return line;
    }
    case 2: {
      // A very long line, or stray characters.
      const int n = 1 + static_cast<int>(random() % 200);
      for (int i = 0; i < n; ++i) line += static_cast<char>(' ' + random() % 95);
      return line;
    }
    default: {
      // Words: letters with numbers, sometimes without blanks between them.
      const int words = 1 + static_cast<int>(random() % 8);
      for (int i = 0; i < words; ++i) {
        if (i > 0 && random() % 4 != 0) line += ' ';
        line += random() % 4 == 0 ? kLetters[random() % 26]
                                  : kCommonLetters[random() % (sizeof kCommonLetters - 1)];
        line += Number(random);
      }
      return line;
    }
  }
}

std::string Program(std::uint64_t seed, bool changer) {
  std::mt19937_64 random(seed);
  std::string text = "G20 G90\r\n";
  const int lines = 1 + static_cast<int>(random() % 40);
  for (int i = 0; i < lines; ++i) text += Line(random, changer) + "\r\n";
  text += "M30";
  return text;
}

int Usage() {
  std::fprintf(stderr, "usage: veld_nc_fuzz COD_FILE [seconds] [seed]\n"
                       "       veld_nc_fuzz COD_FILE programs N [seed]\n"
                       "       veld_nc_fuzz COD_FILE show SEED\n"
                       "       veld_nc_fuzz --changer MACHINE_FOLDER ... (as with COD_FILE)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const char* machine = nullptr;
  if (std::strcmp(argv[1], "--changer") == 0) {
    if (argc < 3) return Usage();
    machine = argv[2];
    // The rest of the arguments as after a code file.
    --argc;
    ++argv;
  }
  const char* cod = argv[1];
  if (argc == 4 && std::strcmp(argv[2], "show") == 0) {
    std::printf("%s\n", Program(std::strtoull(argv[3], nullptr, 10), machine != nullptr).c_str());
    return 0;
  }
  long most = -1;  // programs to run; -1: until the time is up
  double seconds = 10.0;
  if (argc > 3 && std::strcmp(argv[2], "programs") == 0) {
    most = std::strtol(argv[3], nullptr, 10);
    if (most < 0) return Usage();
  } else if (argc > 2) {
    seconds = std::strtod(argv[2], nullptr);
  }
  const int seedAt = most >= 0 ? 4 : 3;
  std::uint64_t seed = argc > seedAt ? std::strtoull(argv[seedAt], nullptr, 10) : std::random_device{}();
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) return 2;
  ChangerMachine changer;
  if (machine != nullptr) {
    std::string error;
    if (!changer.Start(machine, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long programs = 0;
  long refused = 0;
  // Enough produce steps for every loop the generator writes to end, few enough to go on quickly
  // where one does not.
  constexpr long kSteps = 20000;
  while (most >= 0 ? programs < most : std::chrono::steady_clock::now() < until) {
    std::fprintf(stderr, "seed %llu\r", static_cast<unsigned long long>(seed));
    std::string text = Program(seed, machine != nullptr);
    long lines = 1;
    for (char c : text) lines += c == '\n';
    veld::CTextSource* source = veld::TextSource_New();
    if (source == nullptr) return 2;
    veld::TextSource_Attach(source, new veld::CTextBufferServer(std::move(text)));
    const int rc = machine != nullptr
                       ? changer.Run(source, kSteps, false, sink, sink)
                       : RunBlocks(BlocksRun{cod, nullptr, kSteps, true, true}, source, lines, sink, sink);
    if (rc == 2) {
      std::fprintf(stderr, "\nseed %llu: %s\n", static_cast<unsigned long long>(seed),
                   machine != nullptr ? "a block was not given back" : "the interpreter could not be made");
      return 1;
    }
    refused += rc != 0;
    ++programs;
    ++seed;
  }
  std::fclose(sink);
  std::fprintf(stderr, "\n%ld programs, %ld refused or stopped; none crashed\n", programs, refused);
  return 0;
}

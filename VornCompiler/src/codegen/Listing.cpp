// The instruction listing: what the code generator produced beside the words it assembles to.
#include "VornCompiler/Listing.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "VornCompiler/Compiler.h"
#include "VornCompiler/ObjectWriter.h"
#include "VornCompiler/ProgramTree.h"
#include "VornCompiler/Tokens.h"

namespace vm::compiler {

std::string InstructionText(const CInstructionList& list, int32_t instruction, CCompiler& compiler) {
  std::ostringstream out;
  const char* mnemonic = MnemonicOf(list.Kind(instruction));
  out << (mnemonic != nullptr ? mnemonic : "<?>");
  for (int32_t i = 0; i < list.OperandCount(instruction); ++i) {
    out << ' ';
    list.Operand(instruction, i).Print(out, compiler);
  }
  return out.str();
}

void PrintListing(std::ostream& out, CCompiler& compiler, std::span<const uint32_t> code,
                  const std::vector<std::string>& written) {
  size_t index = 0;
  const CInstructionList& list = compiler.Program().Instructions();
  for (int32_t n = list.First(); n != kNoInstruction; ++index) {
    const int32_t next = list.Next(n);
    // An instruction's words run up to the next instruction's address.
    int32_t end = static_cast<int32_t>(code.size());
    if (next != kNoInstruction) end = list.Address(next);
    const int32_t start = list.Address(n);
    char line[32];
    std::snprintf(line, sizeof line, "%6d  ", start);
    std::string text = line;
    text += index < written.size() ? written[index] : InstructionText(list, n, compiler);
    for (int32_t at = start; at >= 0 && at < end && at < static_cast<int32_t>(code.size()); ++at) {
      if (text.size() < 40) text.resize(40, ' ');
      std::snprintf(line, sizeof line, " %08X", code[static_cast<size_t>(at)]);
      text += line;
    }
    out << text << '\n';
    n = next;
  }
}

void ListProgram(std::ostream& out, CCompiler& compiler) {
  // The compilation assembled the list already: its addresses and words are the writer's.
  PrintListing(out, compiler, compiler.ObjectWriter().Code(), compiler.InstructionTexts());
}

}  // namespace vm::compiler

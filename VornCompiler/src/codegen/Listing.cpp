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

std::string InstructionText(const CInstruction& instruction, CCompiler& compiler) {
  std::ostringstream out;
  const char* mnemonic = MnemonicOf(instruction.InstructionKind());
  out << (mnemonic != nullptr ? mnemonic : "<?>");
  for (int32_t i = 0; i < instruction.OperandCount(); ++i) {
    out << ' ';
    instruction.Operand(i)->Print(out, compiler);
  }
  return out.str();
}

void PrintListing(std::ostream& out, CCompiler& compiler, std::span<const uint32_t> code,
                  const std::vector<std::string>& written) {
  size_t index = 0;
  for (const CInstruction* n = compiler.Program().Instructions(); n != nullptr; n = n->Next(), ++index) {
    const CInstruction& instruction = *n;
    // An instruction's words run up to the next instruction's address.
    int32_t end = static_cast<int32_t>(code.size());
    if (n->Next() != nullptr) end = n->Next()->Address();
    const int32_t start = instruction.Address();
    char line[32];
    std::snprintf(line, sizeof line, "%6d  ", start);
    std::string text = line;
    text += index < written.size() ? written[index] : InstructionText(instruction, compiler);
    for (int32_t at = start; at >= 0 && at < end && at < static_cast<int32_t>(code.size()); ++at) {
      if (text.size() < 40) text.resize(40, ' ');
      std::snprintf(line, sizeof line, " %08X", code[static_cast<size_t>(at)]);
      text += line;
    }
    out << text << '\n';
  }
}

void ListProgram(std::ostream& out, CCompiler& compiler) {
  // The compilation assembled the list already: its addresses and words are the writer's.
  PrintListing(out, compiler, compiler.ObjectWriter().Code(), compiler.InstructionTexts());
}

}  // namespace vm::compiler

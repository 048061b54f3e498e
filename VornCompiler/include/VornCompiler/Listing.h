#pragma once
// Instructions as text: the mnemonic and operands of one instruction (for assembly messages) and
// the listing of a whole instruction list with the code words each instruction assembled to.
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace vm::compiler {

class CCompiler;
class CInstructionList;

// "mnemonic operand operand ...", "<?>" for a kind without a mnemonic; strings quoted.
std::string InstructionText(const CInstructionList& list, int32_t instruction, CCompiler& compiler);

// One line per instruction of the program's list: its code address, its text (from `written`,
// one text per instruction, where given), then the words it assembled to in hex. `code` holds the
// words of an emitting pass over the same list.
void PrintListing(std::ostream& out, CCompiler& compiler, std::span<const uint32_t> code,
                  const std::vector<std::string>& written = {});

// The listing of the last full compilation: the instruction texts it recorded (see
// CCompiler::KeepInstructionTexts) beside the words its writer assembled.
void ListProgram(std::ostream& out, CCompiler& compiler);

}  // namespace vm::compiler

#pragma once
// Token ids of the language and the token table that gives each id its canonical text. The same
// table is the source of the scanner's keyword decision tree (Lexer.cpp builds it from these
// rows), so the table and what the scanner recognises cannot disagree.
#include <cstdint>
#include <span>

namespace vm::compiler {

namespace tok {
inline constexpr int32_t Colon = 1;
inline constexpr int32_t Comma = 2;
inline constexpr int32_t Semicolon = 3;
inline constexpr int32_t Dot = 4;
inline constexpr int32_t Hash = 5;
inline constexpr int32_t Continuation = 8;
inline constexpr int32_t OpenParen = 9;
inline constexpr int32_t CloseParen = 10;
inline constexpr int32_t OpenBracket = 11;
inline constexpr int32_t CloseBracket = 12;
inline constexpr int32_t OpenBrace = 13;
inline constexpr int32_t CloseBrace = 14;
inline constexpr int32_t BlockCommentOpen = 15;
inline constexpr int32_t BlockCommentClose = 16;
inline constexpr int32_t DoubleColon = 17;
inline constexpr int32_t If = 18;
inline constexpr int32_t Then = 19;
inline constexpr int32_t Else = 20;
inline constexpr int32_t ElseIf = 21;
inline constexpr int32_t EndIf = 22;
inline constexpr int32_t SelectCase = 24;
inline constexpr int32_t Case = 25;
inline constexpr int32_t CaseElse = 26;
inline constexpr int32_t EndSelect = 28;
inline constexpr int32_t To = 36;
inline constexpr int32_t Pause = 42;
inline constexpr int32_t Define = 43;
inline constexpr int32_t As = 46;
inline constexpr int32_t Integer = 47;
inline constexpr int32_t Float = 48;
inline constexpr int32_t String = 49;
inline constexpr int32_t ByVal = 50;
inline constexpr int32_t ByRef = 51;
inline constexpr int32_t End = 66;
inline constexpr int32_t Using = 81;
inline constexpr int32_t Time = 90;
inline constexpr int32_t Equals = 98;
inline constexpr int32_t Arrow = 114;
inline constexpr int32_t Option = 155;
inline constexpr int32_t Structure = 223;
inline constexpr int32_t EndStructure = 224;
inline constexpr int32_t IIf = 233;
inline constexpr int32_t LegacyInKey = 236;
inline constexpr int32_t FirstInstruction = 253;
inline constexpr int32_t LastInstruction = 495;
inline constexpr int32_t Identifier = 496;
inline constexpr int32_t IntegerLiteral = 497;
inline constexpr int32_t FloatLiteral = 498;
inline constexpr int32_t StringLiteral = 499;
inline constexpr int32_t CharacterLiteral = 500;
inline constexpr int32_t Comment = 501;
inline constexpr int32_t LegacyAnalogueInput = 502;
inline constexpr int32_t LegacyDigitalInput = 503;
inline constexpr int32_t LegacyDigitalOutput = 504;
inline constexpr int32_t Unknown = 505;
inline constexpr int32_t EndOfLine = 506;
inline constexpr int32_t EndOfFile = 507;
inline constexpr int32_t TableEnd = 508;
}  // namespace tok

// One row of the token table. Rows that share an id (aliases) stand next to each other; the
// first of the run is the canonical text. The end marker has no text.
struct TokenEntry {
  int32_t id;
  const char* text;
};

// The 228 rows in table order followed by the end marker {508, nullptr}.
std::span<const TokenEntry> TokenTableWithEnd();

// A word the scanner recognises beyond the table's own rows, or a word whose being a keyword
// depends on a language option.
enum class KeywordCondition : uint8_t { Always, LegacyKeywords, Vorn55Keywords };
struct ExtraWord {
  int32_t id;
  const char* text;
};
// "Struct", "End Struct" and the legacy short words.
std::span<const ExtraWord> ExtraWords();
// The option a keyword id depends on (Always for every id not listed).
KeywordCondition ConditionOf(int32_t id);

// The mnemonic of an inline-assembler instruction kind, or null for a kind that cannot be written.
struct Mnemonic {
  int32_t kind;
  const char* text;
};
std::span<const Mnemonic> Mnemonics();
// The mnemonic of an instruction kind, or null for a kind without one.
const char* MnemonicOf(int32_t kind);

}  // namespace vm::compiler

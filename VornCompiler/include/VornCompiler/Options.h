#pragma once
// The compiler's options: 32-bit values by fixed id, each with a name (also its registry value
// name), a kind, a default, an allowed range and a category. Options stored "copy" live in the
// persistent set and in a per-compilation copy that Option statements change; the others are
// engine-wide values.
#include <cstdint>
#include <span>
#include <string_view>

namespace vm::compiler {

// Option ids.
namespace opt {
inline constexpr int32_t OptimisationLevel = 0;
inline constexpr int32_t LegacyFeatureWarning = 1;
inline constexpr int32_t DeclarationHiddenWarning = 2;
inline constexpr int32_t DeclarationUnusedWarning = 3;
inline constexpr int32_t PrecisionLossWarning = 4;
inline constexpr int32_t GlobalWarningLevel = 5;
inline constexpr int32_t CFormatStrings = 6;
inline constexpr int32_t MaxErrors = 7;
inline constexpr int32_t LineTracking = 8;
inline constexpr int32_t WatchWindow = 9;
inline constexpr int32_t CharacterCase = 10;
inline constexpr int32_t ZeroPad = 11;
inline constexpr int32_t InKeyMode = 12;
inline constexpr int32_t TemporaryUsedWarning = 13;
inline constexpr int32_t ArrayBase = 14;
inline constexpr int32_t InlineAssembler = 15;
inline constexpr int32_t ByRefDefault = 16;
inline constexpr int32_t DataTransformationCodes = 17;
inline constexpr int32_t MaxTasks = 18;
inline constexpr int32_t CommentColumn = 19;
inline constexpr int32_t IndentationDepth = 20;
inline constexpr int32_t ModuleSeparation = 21;
inline constexpr int32_t TransformTelegram = 22;
inline constexpr int32_t LegacyKeywords = 23;
inline constexpr int32_t Vorn55Keywords = 25;
inline constexpr int32_t ErrorsPerStatement = 26;
inline constexpr int32_t Abbreviations = 27;
inline constexpr int32_t StringSize = 28;
inline constexpr int32_t OptionalParameterWarning = 29;
inline constexpr int32_t LegacyParameterWarning = 30;
inline constexpr int32_t ReorderDeclarations = 31;
inline constexpr int32_t BracketingMethod = 32;
inline constexpr int32_t ValidateSymbolTable = 33;
inline constexpr int32_t CaseSeparation = 34;
inline constexpr int32_t InitialiseStatically = 35;  // a keyword only; unsupported
inline constexpr int32_t ApplyConversions = 36;
inline constexpr int32_t VmlUppercase = 37;
inline constexpr int32_t FunctionReturnWarning = 38;
inline constexpr int32_t DeclarationHidesPredefinedWarning = 39;
inline constexpr int32_t ErrorFatal = 41;
inline constexpr int32_t ErrorRegisters = 42;
inline constexpr int32_t CompatibilityMode = 43;
inline constexpr int32_t ReloadPlatformOptions = 44;  // a command, no value
inline constexpr int32_t GroupAdjacentComments = 45;
inline constexpr int32_t LhsRhsMismatchWarning = 46;
inline constexpr int32_t FloatEqualityWarning = 47;
inline constexpr int32_t ZeroLocals = 48;
inline constexpr int32_t BraceUsageWarning = 49;
inline constexpr int32_t ChrReturnsString = 50;
inline constexpr int32_t PromoteCharsToString = 51;
inline constexpr int32_t ModuleNesting = 52;
inline constexpr int32_t HashInitialSize = 54;
inline constexpr int32_t HashMaximumSize = 55;
inline constexpr int32_t HashResizeThreshold = 56;
inline constexpr int32_t ShowStatistics = 57;
inline constexpr int32_t CaseExistsWarning = 58;
inline constexpr int32_t SingleLineIfToBlock = 61;
// One past the highest id an Option statement may name.
inline constexpr int32_t IdCount = 63;
}  // namespace opt

// Selector bits of CCompiler::AccessOption; the remaining bits are the option id.
inline constexpr uint32_t kOptionCopy = 0x80000000u;  // the per-compilation copy (ids stored "copy")
inline constexpr uint32_t kOptionRead = 0x40000000u;  // read into *value; clear: write *value
inline constexpr uint32_t kOptionIdMask = 0x3FFFFFFFu;

enum class OptionKind : int32_t { Bool = 0, Int = 1, Float = 2, String = 3 };
enum class OptionStorage : uint8_t { Copy, Engine };

// Category 7 holds the platform's options (loaded only with the whole set); categories 0 and 7
// are not listed.
inline constexpr int32_t kPlatformCategory = 7;

struct OptionDescriptor {
  const char* name;
  int32_t id;
  OptionKind kind;
  int32_t defaultValue;
  const char* range;  // "" accepts every value
  int32_t category;
  OptionStorage storage;
};

// The 55 records in table order.
std::span<const OptionDescriptor> OptionTable();
// The record of an id, or null.
const OptionDescriptor* FindOption(int32_t id);
// The record of a name (compared without regard to case), or null.
const OptionDescriptor* FindOptionByName(std::string_view name);
// The category's name in the option list; empty for categories 0 and 7.
std::string_view OptionCategoryName(int32_t category);
std::string_view OptionKindName(OptionKind kind);

// The range test: comma-separated items, each a number or "low-high", read as decimal integers.
// An empty range accepts every value.
bool OptionValueInRange(std::string_view range, int32_t value);

// An Option statement's integer literal: decimal, hexadecimal after "0x", octal after a leading
// "0"; clamped to 32 bits.
int32_t OptionStatementValue(std::string_view text);

// The first number above n that no integer from 2 up to its square root divides, never 2 (so the
// search after 1 gives 3, and after 0 gives 1).
int32_t NextPrimeAfter(int32_t n);

// The bucket count a hash table of `count` buckets grows to: the largest prime reachable by
// successive primes that is not above count x threshold (and not above a positive maximum);
// `count` itself when a positive maximum is already reached or no larger prime fits.
int32_t GrownBucketCount(int32_t count, int32_t threshold, int32_t maximum);

}  // namespace vm::compiler

/*
 * Holds the compiler's fixed vocabulary: token ids with their spellings, some extra spellings, and
 * the mnemonics of the instruction kinds; it also sorts token ids by the condition their keyword
 * depends on. The token rows are constants handed out as spans, while the mnemonic list is put
 * together from runs on the first call and then kept. Token ids in the tables reach 240 and resume
 * at 496, and the mnemonics lie from 253 to 495, so the two sets of numbers do not meet. Row order
 * carries meaning in both, since the lookups depend on it.
 */
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "VornCompiler/Tokens.h"

namespace vm::compiler {

namespace {

// Rows with the same id must stay next to each other, because CLexer::TokenText walks from the
// first of them to the end of their run. The first is the spelling used when no text is given, so
// 19 shows as "Then" and 30 as "End While". Ids are not in ascending order (64 comes after 71),
// which rules out a binary search. The last row has no text and stops the counting loop in
// CLexer::TokenCount, which would otherwise run past the array.
constexpr TokenEntry kTokenRows[] = {
    // Punctuation.
    {1, ":"}, {2, ","}, {3, ";"}, {4, "."}, {5, "#"}, {6, "'"}, {7, "\""}, {8, "_"}, {9, "("}, {10, ")"},
    {11, "["}, {12, "]"}, {13, "{"}, {14, "}"}, {15, "/*"}, {16, "*/"}, {17, "::"},
    // Control flow.
    {18, "If"}, {19, "Then"}, {19, "Do"}, {20, "Else"}, {21, "ElseIf"}, {22, "End If"}, {22, "EndIf"},
    {23, "Select"}, {24, "Select Case"}, {25, "Case"}, {26, "Case Else"}, {27, "Is"}, {28, "End Select"},
    {29, "While"}, {30, "End While"}, {30, "Endw"}, {30, "Wend"}, {31, "Repeat"}, {32, "Until"}, {33, "Loop"},
    {34, "End Loop"}, {34, "Endl"}, {35, "For"}, {36, "To"}, {37, "Step"}, {38, "Next"}, {39, "GoTo"},
    {40, "GoSub"}, {41, "Return"}, {42, "Pause"},
    {501, "Rem"},
    // Declarations.
    {43, "Define"}, {44, "Dim"}, {45, "Const"}, {46, "As"}, {47, "Integer"}, {48, "Float"}, {49, "String"},
    {50, "ByVal"}, {51, "ByRef"}, {52, "Exit"}, {53, "Continue"},
    // Modules and tasks.
    {54, "Sub"}, {55, "Function"}, {56, "Task"}, {57, "Event"}, {58, "Startup"}, {59, "End Sub"},
    {60, "End Function"}, {61, "End Task"}, {62, "End Event"}, {63, "End Startup"}, {65, "Run"}, {66, "End"},
    {67, "TaskSuspend"}, {68, "TaskStatus"}, {69, "TaskPriority"}, {70, "TaskQuantum"}, {71, "TaskResume"},
    {64, "Auto"},
    // Input and output.
    {72, "Print"}, {72, "?"}, {73, "Input"}, {75, "InKey"}, {77, "Dec"}, {78, "Hex"}, {79, "Bin"}, {80, "Sci"},
    {81, "Using"}, {82, "Locate"}, {83, "Line"}, {84, "Cls"}, {85, "Beep"}, {86, "Bol"}, {87, "Axes"},
    {88, "Nop"}, {89, "Wait"}, {90, "Time"}, {91, "Bank"}, {92, "Bus"}, {93, "Terminal"}, {94, "IPend"},
    // Operators.
    {95, "|"}, {95, "Or"}, {96, "Xor"}, {97, "&"}, {97, "And"}, {98, "="}, {99, "<>"}, {100, "<"},
    {101, "<="}, {102, ">"}, {103, ">="}, {109, "+"}, {110, "-"}, {104, "*"}, {105, "/"}, {106, "%"},
    {106, "Mod"}, {107, "\\"}, {108, "^"}, {111, "!"}, {111, "Not"}, {112, "~"}, {113, "Bool"}, {114, "->"},
    // Built-in values.
    {74, "LastKey"}, {76, "ReadKey"}, {115, "Err"}, {116, "Erl"}, {117, "ErrAxis"},
    // Built-in functions and brackets.
    {119, "Sin"}, {120, "Cos"}, {121, "Tan"}, {122, "Asin"}, {123, "Acos"}, {124, "Atan"}, {135, "Atan2"},
    {125, "Sqrt"}, {126, "Log"}, {127, "Log10"}, {128, "Exp"}, {136, "Pow"}, {118, "Rnd"}, {131, "Chr"},
    {132, "Int"}, {129, "Frac"}, {130, "Round"}, {133, "Abs"}, {134, "Sgn"}, {137, "DprEventCode"},
    {138, "Left"}, {139, "Mid"}, {140, "Right"}, {141, "Len"}, {142, "Str"}, {143, "Val"}, {144, "InStr"},
    {145, "ErrStr"}, {146, "Asc"}, {147, "LBound"}, {148, "UBound"}, {149, "Shift"}, {150, "Rotate"},
    {151, "Critical"}, {152, "End Critical"}, {153, "Assembler"}, {154, "End Assembler"},
    // Option statements: the token is 156 + the option's id.
    {155, "Option"}, {156, "Option OptLevel"}, {157, "Option LegacyFeatures"},
    {158, "Option DeclarationHidden"}, {159, "Option DeclarationUnused"}, {160, "Option PrecisionLoss"},
    {161, "Option WarningLevel"}, {162, "Option CFormatting"}, {163, "Option MaxErrors"},
    {164, "Option LineMappings"}, {165, "Option StaticMappings"}, {166, "Option CharCase"},
    {167, "Option ZeroPad"}, {168, "Option InKeyMode"}, {169, "Option TempUsedInCall"}, {170, "Option Base"},
    {171, "Option InlineAssembler"}, {172, "Option ParametersByRef"}, {179, "Option LegacyKeywords"},
    {181, "Option VornV5.5Keywords"}, {182, "Option ErrorsPerStatement"}, {183, "Option Abbreviations"},
    {184, "Option StringSize"}, {185, "Option OptionalParameter"}, {186, "Option LegacyParameter"},
    {191, "Option InitialiseStatically"}, {194, "Option FunctionReturn"}, {195, "Option DeclarationHidesVml"},
    {197, "Option ErrorFatal"}, {198, "Option ErrorRegs"}, {199, "Option CompatibilityMode"},
    {202, "Option LhsRhsParameterMismatch"}, {203, "Option FloatComparison"}, {204, "Option ZeroLocals"},
    {205, "Option BraceUsage"}, {206, "Option ChrReturnsString"}, {207, "Option PromoteCharsToString"},
    {208, "Option ModuleNesting"}, {214, "Option CaseExists"},
    // Later additions.
    {221, "DInt"}, {222, "EInt"}, {219, "Troff"}, {220, "Tron"}, {223, "Structure"}, {224, "End Structure"},
    {225, "With"}, {226, "End With"}, {227, "Echo"}, {228, "EventPriority"}, {229, "CvtFlt2Int"},
    {230, "CvtInt2Flt"}, {231, "CvtFlt2Ieee"}, {232, "CvtIeee2Flt"}, {233, "IIf"}, {234, "AndAlso"},
    {235, "OrElse"},
    // Kinds of token, named in messages.
    {496, "<identifier>"}, {497, "<integer literal>"}, {498, "<float literal>"}, {499, "<string literal>"},
    {506, "<end of line>"}, {507, "<end of file>"}, {505, "<unknown token>"},
    {508, nullptr},
};
// A row added or dropped stops the build until this number is changed with it.
static_assert(std::size(kTokenRows) == 229, "228 rows and the end marker");

// Spellings kept apart from the main rows. "Struct" and "End Struct" share the ids of "Structure"
// and "End Structure", so ConditionOf treats both forms alike. 236 to 240 have no row in
// kTokenRows: CLexer::LookupKeyword, which searches that table alone, does not find these words,
// and CLexer::TokenText hands back whatever text it was given for them.
constexpr ExtraWord kExtraWords[] = {
    {223, "Struct"}, {224, "End Struct"}, {236, "IK"}, {237, "RK"}, {238, "TM"}, {239, "TE"}, {240, "WT"},
};

// Kinds in order from the first kind of each run; kinds left out (297, 298, 320, 321, 432-444,
// 474-477) cannot be written in source.
struct MnemonicRun {
  // Each later text has a kind one higher than the text before it: "mod.f.f", fifth in the run
  // from 387, has kind 391.
  int32_t firstKind;
  // The position is the number, so a text put in the middle shifts the kinds of those behind it,
  // and one added at the end of the run from 253 would collide with 265, where the next run
  // starts.
  std::initializer_list<const char*> texts;
};

}  // namespace

// The span includes the row without text, so a caller must test text for null or cut the span at
// CLexer::TokenCount.
std::span<const TokenEntry> TokenTableWithEnd() { return kTokenRows; }

std::span<const ExtraWord> ExtraWords() { return kExtraWords; }

// Answers by id and not by spelling, so aliases share one condition. An id that is not listed gets
// Always, even one that no table knows; a new keyword that is to be conditional therefore needs a
// case here.
KeywordCondition ConditionOf(int32_t id) {
  switch (id) {
    case 40: case 41: case 219: case 220: case 221: case 222:
    case 236: case 237: case 238: case 239: case 240:
    case 502: case 503: case 504:
      return KeywordCondition::LegacyKeywords;
    case 27: case 113: case 223: case 224: case 227: case 228: case 229: case 230: case 231: case 232:
    case 233: case 234: case 235:
      return KeywordCondition::Vorn55Keywords;
    default:
      return KeywordCondition::Always;
  }
}

std::span<const Mnemonic> Mnemonics() {
  // Built once, on the first call, and constant afterwards, so the spans handed out keep pointing
  // at the same elements.
  static const std::vector<Mnemonic> mnemonics = [] {
    // The runs must ascend and must not overlap, because MnemonicOf does a binary search on the
    // joined list. A gap between two runs stands for kinds left out: the run from 280 ends with
    // "memfill.t" at 296, and the next begins at 299.
    const MnemonicRun runs[] = {
        {253, {"label", "pushv", "pusha", "directmove", "nop", "move", "move.f.i", "move.i.f", "rmove", "rmove.f.i",
               "rmove.i.f", "tmpinit"}},
        {265, {"pushv.g", "pusha.g", "pushv.l", "pusha.l", "pushv.v", "pusha.v", "deref", "dup", "jump", "jumpnz",
               "jumpz", "forinit.f", "forinc.f", "forinit.i", "forinc.i"}},
        {280, {"init.l", "memfill", "memcopy", "indexv", "indexa", "incsp", "call", "alloc", "ret", "retv", "callvml",
               "move.m", "indexv.m", "indexa.m", "memcopy.m", "cast.t", "memfill.t"}},
        {299, {"inc", "dec", "inca", "deca", "inc.f", "inc.i", "dec.f", "dec.i", "incv.f", "incv.i", "decv.f",
               "decv.i"}},
        {311, {"setpriority", "setquantum", "runtask", "exittask", "suspendtask", "resumetask", "pushstatus",
               "reschedule", "wait"}},
        {322, {"ioctl", "put.f", "put.i", "put.s", "put.c", "get.f", "get.i", "get.s", "get.c", "cast.i.f", "cast.f.i",
               "neg.f", "neg.i", "not.f", "not.i", "cmpl.f", "cmpl.i"}},
        {339, {"or.f.f", "or.f.i", "or.i.f", "or.i.i", "xor.f.f", "xor.f.i", "xor.i.f", "xor.i.i", "and.f.f",
               "and.f.i", "and.i.f", "and.i.i", "eq.f.f", "eq.f.i", "eq.i.f", "eq.i.i"}},
        {355, {"ne.f.f", "ne.f.i", "ne.i.f", "ne.i.i", "lt.f.f", "lt.f.i", "lt.i.f", "lt.i.i", "le.f.f", "le.f.i",
               "le.i.f", "le.i.i", "gt.f.f", "gt.f.i", "gt.i.f", "gt.i.i"}},
        {371, {"ge.f.f", "ge.f.i", "ge.i.f", "ge.i.i", "add.f.f", "add.f.i", "add.i.f", "add.i.i", "sub.f.f",
               "sub.f.i", "sub.i.f", "sub.i.i", "mul.f.f", "mul.f.i", "mul.i.f", "mul.i.i"}},
        {387, {"div.f.f", "div.f.i", "div.i.f", "div.i.i", "mod.f.f", "mod.f.i", "mod.i.f", "mod.i.i", "idiv.f.f",
               "idiv.f.i", "idiv.i.f", "idiv.i.i", "pow.f.f", "pow.f.i", "pow.i.f", "pow.i.i"}},
        {403, {"in.f.f.f", "in.f.f.i", "in.f.i.f", "in.f.i.i", "in.i.f.f", "in.i.f.i", "in.i.i.f", "in.i.i.i"}},
        {411, {"get", "set", "cmd", "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "sqrt", "log", "log10",
               "exp", "rnd", "frac", "round", "abs.f", "abs.i", "sgn.f", "sgn.i"}},
        {445, {"line", "move.s", "pushs.g", "pushs.l", "pushs.v", "deref.s", "ref.s", "indexv.s", "indexa.s",
               "left.s", "mid.s", "right.s", "len.s", "add.s.s"}},
        {459, {"add.s.c", "add.c.s", "add.c.c", "eq.s.s", "ne.s.s", "lt.s.s", "le.s.s", "gt.s.s", "ge.s.s",
               "cast.s.f", "cast.s.i", "cast.s.c", "cast.f.s", "cast.i.s", "in.s.s"}},
        {478, {"asc.s", "memfill.s", "memcopy.s", "retv.s", "tmpinit.s", "getdim", "shift", "rotate", "critical",
               "dup1", "dmove", "dmove.s", "affirm.f", "affirm.i", "cvt2native.f", "cvt2native.i", "cvt2neutral.f",
               "cvt2neutral.i"}},
    };
    std::vector<Mnemonic> all;
    for (const MnemonicRun& run : runs) {
      int32_t kind = run.firstKind;
      // Only the pointer is stored. It refers to a string literal, which outlives the local runs
      // array. The kind goes up after each use, so "label" gets 253 and "pushv" 254.
      for (const char* text : run.texts) all.push_back({kind++, text});
    }
    return all;
  }();
  return mnemonics;
}

// Gives null for a kind that has no mnemonic, so the result has to be tested before use.
const char* MnemonicOf(int32_t kind) {
  const std::span<const Mnemonic> all = Mnemonics();
  // Listed in ascending kind order.
  const auto at = std::lower_bound(all.begin(), all.end(), kind,
                                   [](const Mnemonic& m, int32_t k) { return m.kind < k; });
  // lower_bound stops at the first kind not below the one sought, so equality must still be
  // checked: 297 lands on 299, "inc", and gives null. A kind above 495 lands on the end, which
  // must not be read, hence the order of the two tests.
  return at != all.end() && at->kind == kind ? at->text : nullptr;
}

}  // namespace vm::compiler

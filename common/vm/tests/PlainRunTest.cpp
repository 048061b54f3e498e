// The scheduler runs plain instructions (loads, integer operators, stores, jumps, the integer
// NEXT) without their handlers. With the debugger's dispatch on, every instruction goes through
// its handler: each program here must end the same both ways, to the terminal text, the error, its
// line and every global, and with the error the table expects.
#include <bit>
#include <string>

#include "MachineFixture.h"
#include "common/vm/testing/TextAssembler.h"

namespace {

using namespace fixture;

// What two runs of one program are compared on. The defaulted operator== takes in every member, so
// a member added here is compared at once, but it shows in a failure message only if operator<<
// below writes it too.
struct Outcome {
    std::string printed;
    int32_t error = 0;
    int32_t line = 0;
    std::vector<uint32_t> globals;
    bool operator==(const Outcome&) const = default;
};

// GoogleTest prints the two sides of a failed EXPECT_EQ through this operator, which it finds
// because it stands in the type's own namespace. Globals are written signed, so 0xFFFFFFFF shows
// as -1.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    out << "error " << o.error << " line " << o.line << " printed \"" << o.printed << "\" globals";
    for (const uint32_t g : o.globals) out << ' ' << static_cast<int32_t>(g);
    return out;
}

// One run of a program on a fresh machine, through the handlers alone when `debugDispatch`.
class PlainRun : public MachineTest {
public:
    // GoogleTest leaves this pure virtual; the empty body lets the test construct a PlainRun
    // itself, one per run, instead of having the framework run it.
    void TestBody() override {}
    Outcome Go(const std::string& text, bool debugDispatch) {
        // The framework calls SetUp only on tests it runs, so an object built by hand must bind
        // the machine to its memory here, before anything is loaded.
        SetUp();
        ImageParts parts;
        std::string error;
        if (!vm::vvm::testing::AssembleText(text, &parts, &error)) {
            // Two empty outcomes compare equal, so it is this recorded failure that makes the test
            // fail when a program does not assemble.
            ADD_FAILURE() << "assembly failed: " << error;
            return {};
        }
        EXPECT_EQ(Load(parts), 0);
        if (debugDispatch) {
            // Code 11 with the value 1 switches the debugger's dispatch on. The commands are then
            // processed by hand, because the scheduler is not running yet and status item 20 is to
            // be read before the program starts.
            const int32_t on[] = {1};
            EXPECT_EQ(vm.vm_control(11, 1, on), 0);
            vm.vm_process_commands();
            int32_t table = 0;
            EXPECT_EQ(vm.vm_status(20, &table), 0);
            // Without this check, a switch that had no effect would compare the plain path with
            // itself and pass.
            EXPECT_EQ(table, 1) << "the debugger's dispatch is on";
        }
        // This is the status of the run command alone: it is 0 also for programs that end in an
        // error, which is read from the machine afterwards.
        EXPECT_EQ(Run(), 0);
        Outcome o;
        o.printed = host.Printed();
        o.error = vm.ErrorCode();
        o.line = vm.ErrorLine();
        // The words are copied out because the caller's temporary machine and its memory are gone
        // by the time the outcomes are compared.
        for (uint32_t g = 0; g < vm.Layout().globalWords; ++g) o.globals.push_back(Global(g));
        return o;
    }
};

// Seven by zero with the integer operator `op`, on line 4.
std::string ByZero(const std::string& op) {
    // The store takes its value from the top of the stack and the address from below it, so the
    // address of global 0 goes first and the operator's operands above it, the dividend before the
    // divisor.
    return ".globals 1\n.const seven 7\n.const zero 0\n.line 4\n  pushga 0\n  pushc seven\n  pushc zero\n  " + op +
           "\n  store\n  stop 0\n";
}

// Global 0 holds an array of one dimension from 2 to 4 (its elements globals 3 to 5), whose
// element 3 is set to 7 through its address; then `rest` runs, on line 5.
std::string Elements(const std::string& rest) {
    // Globals 0 to 2 are the array's header: 1 dimension, lower bound 2, upper bound 4. The index
    // is pushed before the array's address, and elema gives global 3 + (3 - 2) = 4, which receives
    // the 7. Each store takes both its items, so `rest` starts on an empty stack.
    return ".globals 8\n.const one 1\n.const two 2\n.const three 3\n.const four 4\n.const five 5\n.const seven 7\n"
           ".line 3\n  pushga 0\n  pushc one\n  store\n  pushga 1\n  pushc two\n  store\n  pushga 2\n  pushc four\n"
           "  store\n  pushc three\n  pushga 0\n  elema\n  pushc seven\n  store\n.line 5\n" +
           rest + "  stop 0\n";
}

TEST(PlainRunTest, ProgramsEndAsTheirHandlersEndThem) {
    const struct {
        const char* what;
        // 0 for a program that reaches its stop. The others expect 3100 for a zero divisor, 3102
        // for a full stack, 3103 for an index or address out of range and 3108 for too few items
        // on the stack.
        int32_t error;
        // Most programs push the address before the value for store; storea takes them the other
        // way round, so `pushc two`, `pushga 6`, `storea` sets global 6 to 2.
        std::string program;
    } cases[] = {
        {"integer operators at their edges", 0, R"(
.globals 12
.const two 2
.const minusseven -7
.const max 2147483647
.const minusone -1
.const min -2147483648
.line 3
  pushga 0
  pushc min
  pushc minusone
  idiv.ii
  store
  pushga 1
  pushc min
  pushc minusone
  mod.ii
  store
  pushga 2
  pushc minusseven
  pushc two
  mod.ii
  store
  pushga 3
  pushc minusseven
  pushc two
  idiv.ii
  store
  pushga 4
  pushc max
  pushc two
  mul.ii
  pushc max
  add.ii
  pushc minusseven
  sub.ii
  store
  pushga 5
  pushc minusseven
  pushc two
  lt.ii
  pushc minusone
  pushc minusseven
  ge.ii
  add.ii
  pushc two
  pushc two
  le.ii
  add.ii
  pushc min
  pushc max
  gt.ii
  add.ii
  pushc two
  pushc two
  eq.ii
  add.ii
  pushc two
  pushc minusone
  ne.ii
  add.ii
  store
  pushc two
  pushga 6
  storea
  pushga 7
  pushc max
  addk 5
  subk 2
  store
  stop 0
)"},
        {"a remainder by zero", 3100, ByZero("mod.ii")},
        {"a quotient by zero", 3100, ByZero("idiv.ii")},
        {"the integer operands of a division give a float", 0, R"(
.globals 1
.const seven 7
.const two 2
  pushga 0
  pushc seven
  pushc two
  div.ii
  store
  stop 0
)"},
        {"a fetch through an address", 0, ".globals 2\n.const seven 7\n  pushga 0\n  pushc seven\n  store\n  pushga 1\n  pushga 0\n  fetch\n  store\n  stop 0\n"},
        {"a fetch past the memory", 3103, ".const far 0x7FFFFFF0\n.line 3\n  pushc far\n  fetch\n  stop 0\n"},
        {"a fetch with nothing on the stack", 3108, "  fetch\n  stop 0\n"},
        {"a global past the data", 3103, ".globals 2\n.line 2\n  pushg 2\n  stop 0\n"},
        {"an address of a global past the data", 3103, ".globals 2\n.line 2\n  pushga 5\n  stop 0\n"},
        {"a constant past the pool", 3103, ".const one 1\n.line 6\n  pushc 1\n  stop 0\n"},
        {"elements of a one-dimensional array", 0, Elements("  pushga 7\n  pushc three\n  pushga 0\n  elem\n  store\n")},
        {"an element below the bounds", 3103, Elements("  pushc one\n  pushga 0\n  elem\n")},
        {"an element past the bounds", 3103, Elements("  pushc five\n  pushga 0\n  elema\n")},
        {"an element of an array of no dimensions", 3103, ".globals 4\n.const three 3\n  pushc three\n  pushga 0\n  elem\n  stop 0\n"},
        // Operands of a damaged image that reach past the whole memory: refused before any read.
        {"a global past the memory", 3103, ".globals 2\n.line 2\n  pushg 0xFFFFFF\n  stop 0\n"},
        {"a constant past the memory", 3103, ".const one 1\n.line 6\n  pushc 0xFFFFFF\n  stop 0\n"},
        {"a store past the memory", 3103, ".const far 0x7FFFFFF0\n.line 2\n  pushc far\n  pushc far\n  store\n  stop 0\n"},
        {"a store of one item", 3108, ".const one 1\n  pushc one\n  store\n  stop 0\n"},
        {"an operator with one item", 3108, ".const one 1\n  pushc one\n  add.ii\n  stop 0\n"},
        {"an operand added to nothing", 3108, "  addk 1\n  stop 0\n"},
        {"a jump past the code", 3103, ".line 9\n  jump 40\n"},
        {"a taken conditional jump past the code", 3103, ".const one 1\n  pushc one\n  jt 40\n"},
        {"a conditional jump not taken", 0, ".globals 1\n.const one 1\n  pushc one\n  jf 40\n  pushga 0\n  pushc one\n  store\n  stop 0\n"},
        {"a local of a task without a frame", 3103, "  pushl 0\n  stop 0\n"},
        {"code that runs past its end", 3103, ".globals 1\n  pushga 0\n  pushga 0\n  store\n  nop\n"},
        {"the line of a line marker", 3108, "  line 7\n  nop\n  store\n"},
        {"a NEXT whose record lies past the memory", 3103, ".const far 0x7FFFFFF0\n  pushc far\n  next.i 0\n"},
        {"nested FOR loops, one stepping down", 0, R"(
.globals 11
.const one 1
.const ten 10
.const minus -1
.const zero 0
.const three 3
  pushga 0
  pushc one
  pushc ten
  pushc one
  pushga 2
  for.i done
outer:
  pushga 6
  pushc ten
  pushc zero
  pushc minus
  pushga 7
  for.i inner_done
inner:
  pushga 1
  pushg 1
  pushc three
  mul.ii
  pushg 0
  add.ii
  pushg 6
  sub.ii
  store
  pushga 7
  next.i inner
inner_done:
  pushga 2
  next.i outer
done:
  stop 0
)"},
        {"a NEXT whose loop variable lies past the memory", 3103, R"(
.globals 5
.const one 1
.const two 2
.const far 0x7FFFFFF0
  pushga 0
  pushc one
  pushc two
  pushc one
  pushga 1
  for.i out
body:
  pushga 1
  pushc far
  store
  pushga 1
  next.i body
out:
  stop 0
)"},
        {"a stack that overflows", 3102, ".const one 1\ntop:\n  pushc one\n  jump top\n"},
        {"two tasks sharing a global, slice by slice", 0, R"(
.globals 3
.const one 1
.const three 3
.const five 5
.const seven 7
.const count 3000
.task
  run 1
  pushc seven
  slice 0
  pushc three
  slice 1
a:
  pushga 2
  pushg 2
  pushc three
  mul.ii
  pushc one
  add.ii
  store
  pushga 0
  pushg 0
  pushc one
  add.ii
  store
  pushg 0
  pushc count
  lt.ii
  jt a
  stop 0
.task
  line 2
b:
  pushga 2
  pushg 2
  pushc five
  mul.ii
  pushc three
  sub.ii
  store
  pushga 1
  pushg 1
  addk 1
  store
  pushg 1
  pushc count
  lt.ii
  jt b
  stop 1
)"},
    };
    for (const auto& c : cases) {
        // A new object for each run keeps the memory, error state and terminal text of one run out
        // of the next.
        const Outcome plain = PlainRun().Go(c.program, false);
        const Outcome handled = PlainRun().Go(c.program, true);
        // For the two tasks sharing global 2 this also compares where the slices end. One task
        // applies 3x + 1 and the other 5x - 3, and their order changes the result: from 1, it is 4
        // then 17, or 2 then 7. Both paths must therefore count instructions alike against the
        // slices of 7 and 3.
        EXPECT_EQ(plain, handled) << c.what;
        // Two runs that go wrong in the same way are equal, so the error is held against the table
        // as well.
        EXPECT_EQ(plain.error, c.error) << c.what << ": " << plain;
    }
}

}  // namespace

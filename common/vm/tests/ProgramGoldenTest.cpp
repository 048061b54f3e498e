// Golden programs: each folder of tests/golden/programs holds "program.asm" (the test assembler's
// text), optionally "keys.txt" (what the terminal types), and "expected.txt": the terminal text,
// the status items, the test keywords called (from 1000 on, with their words) and the final global
// variables of one run (VM_UPDATE_GOLDEN=1 rewrites it).
#include <bit>
#include <cstdio>

#include "MachineFixture.h"
#include "common/vm/testing/TextAssembler.h"
#include "platform/testing/GoldenCases.h"

namespace {

using namespace fixture;
namespace fs = std::filesystem;

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (static_cast<unsigned char>(c) < 32 || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out.push_back(c);
        }
    }
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
    return out;
}

class ProgramGolden : public MachineTest {
public:
    void TestBody() override {}
    void Start() { SetUp(); }
    std::string RunCase(const fs::path& folder) {
        ImageParts parts;
        std::string error;
        if (!vm::vvm::testing::AssembleText(vm::testing::ReadGoldenFile(folder / "program.asm"), &parts, &error))
            return "assembly failed: " + error + "\n";
        host.keys = vm::testing::ReadGoldenFile(folder / "keys.txt");
        // A keyword that answers its first argument doubled, as a read.
        host.answers[1000] = [](bool, std::span<const uint32_t> args, std::vector<uint32_t>* reply) -> uint16_t {
            reply->push_back(args.empty() ? 0 : 2 * args[0]);
            return 0;
        };
        std::string report;
        const uint16_t load = Load(parts);
        report += "load " + std::to_string(load) + "\n";
        if (load != 0) return report;
        report += "run " + std::to_string(Run()) + "\n";
        report += "== terminal\n" + Escaped(host.Printed());
        report += "== status\n";
        report += "error " + std::to_string(vm.ErrorCode()) + " line " + std::to_string(vm.ErrorLine()) + " extra " +
                  std::to_string(vm.ErrorExtra()) + "\n";
        std::string keywords;
        for (const auto& call : host.Calls()) {
            if (call.keyword != 1 && call.keyword != 72 && call.keyword < 1000) continue;
            keywords += " " + std::to_string(call.keyword);
            // The test's own keywords with the words the program sent them.
            if (call.keyword < 1000) continue;
            std::string args;
            for (const uint32_t a : call.args) args += (args.empty() ? "" : ",") + std::to_string(static_cast<int32_t>(a));
            keywords += "(" + args + ")";
        }
        report += "keywords" + keywords + "\n";
        report += "== globals\n";
        for (uint32_t g = 0; g < vm.Layout().globalWords; ++g) {
            const uint32_t w = Global(g);
            char line[96];
            std::snprintf(line, sizeof line, "%u: 0x%08X int %d float %.7g\n", g, w, static_cast<int32_t>(w),
                          static_cast<double>(std::bit_cast<float>(w)));
            report += line;
        }
        return report;
    }
};

TEST(ProgramGoldenTest, ProgramsRunAsReviewed) {
    vm::testing::ForEachGoldenCase(VM_PROGRAM_GOLDEN_DIR, [](const fs::path& folder) {
        ProgramGolden run;
        run.Start();
        vm::testing::ExpectGoldenFile(folder / "expected.txt", run.RunCase(folder));
    });
}

}  // namespace

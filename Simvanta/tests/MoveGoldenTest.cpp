// Golden runs of the profiler: each folder of tests/golden/moves holds a script of keyword writes
// at given ticks and the reviewed demand positions of the axes after every tick. The axes are
// local axes at 125 Hz (one profile sample per tick), started and enabled before tick 0.
//
// script.txt: "axes <n>..." and "ticks <n>" once, then "<tick> <keyword> <word>..." where a word
// is an integer or "f" and a float, or "<tick> hw <kind> <index> <value>" for the simulated
// hardware (inputs, encoders) the host feeds. A write that is refused shows in the output with
// its code.
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MoveFixture.h"
#include "platform/testing/GoldenCases.h"

namespace {

using namespace fixture;
namespace fs = std::filesystem;

struct Step {
    int tick = 0;
    uint16_t keyword = 0;
    std::vector<uint32_t> words;
    bool hardware = false;  // words: kind, index, value
};

struct Script {
    std::vector<uint32_t> axes;
    int ticks = 0;
    std::vector<Step> steps;
};

Script Parse(const std::string& text) {
    Script s;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string first;
        if (!(in >> first) || first[0] == '#') continue;
        if (first == "axes") {
            for (uint32_t a; in >> a;) s.axes.push_back(a);
        } else if (first == "ticks") {
            in >> s.ticks;
        } else {
            Step step;
            step.tick = std::stoi(first);
            std::string what;
            in >> what;
            step.hardware = what == "hw";
            if (!step.hardware) step.keyword = static_cast<uint16_t>(std::stoi(what));
            for (std::string w; in >> w;)
                step.words.push_back(w[0] == 'f' ? FloatBits(std::stof(w.substr(1))) : static_cast<uint32_t>(std::stol(w)));
            s.steps.push_back(step);
        }
    }
    return s;
}

class MoveGoldenTest : public MoveTest {
protected:
    void Fresh() {
        c.reset();
        tick = std::make_shared<ManualTick>();
        options.tick = tick;
        c = std::make_unique<CSimvanta>(options);
    }
    std::string Run(const Script& s) {
        Fresh();
        Ready(s.axes);
        std::string out;
        char line[64];
        for (int t = 0; t < s.ticks; ++t) {
            for (const Step& step : s.steps) {
                if (step.tick != t) continue;
                if (step.hardware) {
                    if (step.words.size() == 3)
                        c->updateHardware(static_cast<int16_t>(step.words[0]), static_cast<int16_t>(step.words[1]),
                                          static_cast<int32_t>(step.words[2]));
                    continue;
                }
                if (const uint16_t rc = Write(step.keyword, step.words)) {
                    std::snprintf(line, sizeof line, "tick %d keyword %u refused %u\n", t, step.keyword, rc);
                    out += line;
                }
            }
            tick->advance(1);
            std::snprintf(line, sizeof line, "%4d", t);
            out += line;
            for (uint32_t a : s.axes) {
                std::snprintf(line, sizeof line, " %12.3f", static_cast<double>(Base(static_cast<int>(a))));
                out += line;
            }
            out += '\n';
        }
        return out;
    }
};

TEST_F(MoveGoldenTest, ProfilesRunAsReviewed) {
    vm::testing::ForEachGoldenCase(SIMVANTA_GOLDEN_DIR, [&](const fs::path& folder) {
        const Script s = Parse(vm::testing::ReadGoldenFile(folder / "script.txt"));
        ASSERT_FALSE(s.axes.empty()) << "no axes";
        ASSERT_GT(s.ticks, 0) << "no ticks";
        vm::testing::ExpectGoldenFile(folder / "expected.txt", Run(s));
    });
}

}  // namespace

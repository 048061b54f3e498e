// The firmware's keyword table as generated from its data, and the generator's refusal of data
// that would build a wrong table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Simvanta/KeywordTable.h"
#include "platform/sys/Process.h"
#include "platform/testing/HermeticFolders.h"

namespace {

using namespace vm::simvanta;

// Looks up each number below kKeywordCount with find and counts the hits. An entry that no number
// leads to leaves the count below entries.size(), and a number mapped to the wrong entry shows in
// keywordId().
TEST(KeywordTable, NumberMapAndEntriesAgree) {
    const KeywordTable& t = FirmwareKeywordTable();
    ASSERT_EQ(t.numberMap.size(), kKeywordCount);
    size_t supported = 0;
    for (uint16_t k = 0; k < kKeywordCount; ++k) {
        const KeywordTableEntry* e = t.find(k);
        if (e == nullptr) continue;
        ++supported;
        EXPECT_EQ(e->keywordId(), k);
        // indexSpec holds positions in indexTypes, so a value at or above its size would point
        // past the table.
        for (int i = 0; i < e->indexCount(); ++i) EXPECT_LT(e->indexSpec[i], t.indexTypes.size()) << k;
    }
    EXPECT_EQ(supported, t.entries.size());
    // kKeywordCount is the first number past the map; a lookup there must give null instead of
    // reading beyond numberMap.
    EXPECT_EQ(t.find(kKeywordCount), nullptr);

    struct Row {
        uint16_t keyword;
        bool readable, writable;
        int kind, indexes, values;
    };
    // The rows cover the shapes an entry can take here: 0 and 369 are read with one value, 258 is
    // written with one index, and 1003, the batch, goes both ways with handler kind 1 and no fixed
    // counts.
    const Row rows[] = {{0, true, false, 0, 0, 1}, {369, true, false, 0, 0, 1}, {258, false, true, 0, 1, 0},
                        {1003, true, true, 1, 0, 0}};
    for (const Row& r : rows) {
        const KeywordTableEntry* e = t.find(r.keyword);
        // Stops the test on a missing entry, since the checks below dereference it.
        ASSERT_NE(e, nullptr) << r.keyword;
        EXPECT_EQ(e->readable(), r.readable) << r.keyword;
        EXPECT_EQ(e->writable(), r.writable) << r.keyword;
        EXPECT_EQ(e->handlerKind(), r.kind) << r.keyword;
        EXPECT_EQ(e->indexCount(), r.indexes) << r.keyword;
        EXPECT_EQ(e->valueCount(), r.values) << r.keyword;
    }
}

// Gives a case its own copy of the five data files, so that a spoiled row stays out of the source
// data. The target must not hold them yet: copy_file throws on an existing file.
void CopyData(const std::filesystem::path& to) {
    std::filesystem::create_directories(to);
    for (const char* name : {"index_types.tsv", "value_records.tsv", "keywords.tsv", "parameter_codes.tsv", "error_texts.tsv"})
        std::filesystem::copy_file(std::filesystem::path(SIMVANTA_DATA_DIR) / name, to / name);
}

// Adds the row behind the good ones. It starts where the file ends, so the file must already end
// in a newline.
void AppendRow(const std::filesystem::path& file, const std::string& row) {
    std::ofstream out(file, std::ios::app);
    out << row << "\n";
}

// The firmware's keywords that move the axes, sized from the table as the card driver and the
// communication server size them in a batch.
TEST(KeywordTable, TheMoveKeywordsOfTheFirmwareAreSizedFromTheirRows) {
    // The upper half of a command word: 0xFF01 for a write, where the read of Pos below has
    // 0xFF00. The keyword number sits in the lower 16 bits.
    constexpr uint32_t kWrite = 0xFF010000u;
    struct Case {
        std::vector<uint32_t> command;
        int arguments;
    };
    // A leading count sizes an axis list: VectorR with 3 takes 1 + 3 axes + 3 distances = 7 words,
    // DoGo with 2 takes 1 + 2 = 3. The 9 at the end of both is surplus and must stay uncounted.
    const Case cases[] = {
        {{351 | kWrite, 0, 0}, 2},                        // MoveR: axis, distance
        {{506 | kWrite, 3, 0, 1, 2, 0, 0, 0, 9}, 7},      // VectorR: the axis list, a distance each
        {{89 | kWrite, 0, 1, 0, 0, 0}, 5},                // CircleA: two axes, centre and angle
        {{727 | kWrite, 0, 1, 2, 0, 0, 0, 0}, 7},         // HelixR: three axes, four values
        {{218 | kWrite, 2, 0, 1, 9}, 3},                  // DoGo: the axis list
        {{593 | kWrite, 0, 3, 0}, 3},                     // MoveRTest: axis, index, value
        {{261 | kWrite, 1, 0}, 2},                        // Jog: axis, speed
        {{140 | kWrite, 0, 1}, 2},                        // DriveEnable
        {{1 | kWrite}, 0},                                // the abort
        {{450 | kWrite, 2, 0, 1}, 3},                     // DoStop
    };
    for (const Case& c : cases) {
        vm::simvanta::AcceptedWords words;
        ASSERT_TRUE(vm::simvanta::AcceptedKeywordWords(vm::simvanta::FirmwareKeywordTable(), c.command.data(),
                                                       static_cast<int>(c.command.size()) - 1, nullptr, 0, &words))
            << (c.command[0] & 0xFFFF);
        EXPECT_EQ(words.arguments, c.arguments) << (c.command[0] & 0xFFFF);
    }
    // Pos read: an axis, and one word of reply.
    const uint32_t pos[] = {373 | 0xFF000000u, 0};
    const uint32_t reply[] = {0x3F800000u};
    vm::simvanta::AcceptedWords words;
    ASSERT_TRUE(vm::simvanta::AcceptedKeywordWords(vm::simvanta::FirmwareKeywordTable(), pos, 1, reply, 1, &words));
    EXPECT_EQ(words.arguments, 1);
    EXPECT_EQ(words.reply, 1);
    // The batch sizes its own sub-commands.
    const uint32_t batch[] = {1003 | kWrite, 0, 0};
    // Refused because the length of a batch depends on the commands inside it, not on its row.
    EXPECT_FALSE(vm::simvanta::AcceptedKeywordWords(vm::simvanta::FirmwareKeywordTable(), batch, 2, nullptr, 0, &words));
}

TEST(KeywordTable, GeneratorRefusesRowsThatWouldBuildAWrongTable) {
    struct Case {
        const char* text;
        const char* file;
        std::string row;
    };
    const Case cases[] = {
        {"keyword declared twice", "keywords.tsv", "0\tbuild2\tgeneric\tr\t-\tint_any\tReadBuild\t-\t-"},
        {"keyword beyond the map", "keywords.tsv", "1173\tx\tgeneric\tr\t-\t-\tReadBuild\t-\t-"},
        {"unknown index type", "keywords.tsv", "5\tx\tgeneric\tr\tnosuch\t-\tReadBuild\t-\t-"},
        {"handler for a direction the keyword lacks", "keywords.tsv", "5\tx\tgeneric\tr\t-\t-\t-\tWriteX\t-"},
        {"one handler with two signatures", "keywords.tsv", "5\tx\tdirect\tr\t-\t-\tReadBuild\t-\t-"},
        {"index types out of order", "index_types.tsv", "42\tlate\t0\t3\t0\t1\t-"},
    };
    const std::filesystem::path root = vm::testing::MakeTempFolder("kwgen");
    int n = 0;
    for (const Case& c : cases) {
        const std::filesystem::path data = root / ("case" + std::to_string(n++));
        CopyData(data);
        AppendRow(data / c.file, c.row);
        // Exit code 1 alone is not enough: the source file must be absent too, so that a build
        // cannot pick up a table from refused data.
        EXPECT_EQ(vm::sys::RunProcess(SIMVANTA_PYTHON, {SIMVANTA_GENERATOR, data.string(), (data / "out").string()}), 1)
            << c.text;
        EXPECT_FALSE(std::filesystem::exists(data / "out" / "KeywordTableData.cpp")) << c.text;
    }
    // The unspoiled copy has to pass; otherwise the refusals above could come from the copying or
    // the call instead of the added row.
    const std::filesystem::path good = root / "good";
    CopyData(good);
    EXPECT_EQ(vm::sys::RunProcess(SIMVANTA_PYTHON, {SIMVANTA_GENERATOR, good.string(), (good / "out").string()}), 0);
}

}  // namespace

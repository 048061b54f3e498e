// The counts printed beside the lists of the controller API, checked against the data files and
// the tables generated from them: every list holds the number of entries it states, and every
// data row has its generated operation, probe or handler.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "GenericOperationProbes.h"
#include "VornControls/protocol/ICMK7Sequencer.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "VornControls/api/ControllerMemberRows.h"

namespace vm::vorn::api {
namespace {

using Row = std::map<std::string, std::string>;

// Reads a tab-separated file into rows keyed by the column names of its first line. A file that
// cannot be opened fails the expectation but still returns, with no rows, so a caller that only
// loops over the result would check nothing more.
std::vector<Row> ReadData(const std::string& file) {
    std::ifstream in(std::string(VORN_API_DATA_DIR) + "/" + file);
    EXPECT_TRUE(in.good()) << file;
    std::vector<Row> rows;
    std::string line;
    std::vector<std::string> header;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) fields.push_back(field);
        // getline yields no field after a final tab: "a, tab, b, tab" gives two fields, and this
        // adds the empty third so that at() finds the last column.
        if (!line.empty() && line.back() == '\t') fields.emplace_back();
        if (header.empty()) {
            header = fields;
            continue;
        }
        Row row;
        // A short line leaves its last columns out of the row, and at() on them throws; fields
        // beyond the header are dropped.
        for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
        rows.push_back(std::move(row));
    }
    return rows;
}

TEST(ApiDataCountsTest, EveryListHoldsTheCountItStates) {
    const auto counts = ReadData("list_counts.tsv");
    // Stops here when the list file is missing or cut short, since the loop below would otherwise
    // pass with little or nothing compared.
    ASSERT_GT(counts.size(), 50u);
    const auto generic = ReadData("generic_operations.tsv");
    const auto forwarding = ReadData("forwarding.tsv");
    for (const Row& c : counts) {
        SCOPED_TRACE(c.at("list"));
        // A set, because a member can stand in one list with both its get and its put; the stated
        // count takes it once.
        std::set<std::string> entries;
        if (c.at("file") == "generic_operations") {
            for (const Row& g : generic)
                if (g.at("list") == c.at("list")) entries.insert(g.at("operation"));
        } else {
            for (const Row& f : forwarding)
                if (f.at("list") == c.at("list")) entries.insert(f.at("member"));
        }
        EXPECT_EQ(entries.size(), std::stoul(c.at("count")));
    }
}

TEST(ApiDataCountsTest, EveryMemberRowIsGenerated) {
    const auto members = ReadData("members.tsv");
    const auto rows = ControllerMemberRows();
    // An assertion, not an expectation: the loop indexes both tables by the same position and
    // would run past the shorter one.
    ASSERT_EQ(members.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(members[i].at("name"), rows[i].name);
        EXPECT_EQ(std::stoi(members[i].at("id")), rows[i].id);
    }
}

TEST(ApiDataCountsTest, EveryForwardingRuleHasItsHandler) {
    const auto forwarding = ReadData("forwarding.tsv");
    // The key is member and half together, so a property forwarded both ways counts as two
    // handlers.
    std::set<std::pair<std::string, MemberHalf>> generated;
    std::size_t sequencer = 0;
    std::size_t server = 0;
    for (const ForwardingHandler& h : ControllerForwardingHandlers()) {
        EXPECT_NE(h.handler, nullptr) << h.member;
        EXPECT_TRUE(generated.emplace(h.member, h.half).second) << h.member;
        (h.rule == ForwardingRule::kSequencer ? sequencer : server)++;
    }
    // Equal sizes here and a match for each data row below together show that no generated handler
    // lacks a data row, as long as the data names no pair twice.
    EXPECT_EQ(generated.size(), forwarding.size());
    for (const Row& f : forwarding) {
        // Any value other than "put" is taken as the get, which is also where a method's handler
        // is filed.
        const MemberHalf half = f.at("half") == "put" ? MemberHalf::kPut : MemberHalf::kGet;
        EXPECT_TRUE(generated.count({f.at("member"), half})) << f.at("member") << " " << f.at("half");
    }
    // 1,480 handlers by the sequencer rule (and the member DoProcessorReset, which passes 0), 37 by
    // the server rule.
    EXPECT_EQ(sequencer, 1481u);
    EXPECT_EQ(server, 37u);
}

TEST(ApiDataCountsTest, EveryGenericAndFixedOperationIsGenerated) {
    // Only the fronts "core" and "own" excuse an operation from having a probe; a row with another
    // front is still looked up below.
    std::set<std::string> handWritten;
    for (const Row& s : ReadData("handwritten_operations.tsv"))
        if (s.at("front") == "core" || s.at("front") == "own") handWritten.insert(s.at("operation"));

    std::map<std::string, int> probes;
    for (const auto& p : vm::vorn::testing::GenericOperationProbes()) probes[p.name] = p.keyword;
    std::size_t generic = 0;
    for (const Row& g : ReadData("generic_operations.tsv")) {
        // Counted before the skip, so the total covers the hand-written operations as well.
        ++generic;
        const std::string& name = g.at("operation");
        if (handWritten.count(name)) continue;
        // Must end the test on a missing name, because the operator[] below would insert it with
        // keyword 0 and compare that instead.
        ASSERT_TRUE(probes.count(name)) << name;
        EXPECT_EQ(probes[name], std::stoi(g.at("keyword"))) << name;
    }
    // Guards against an empty or truncated data file, with which the loop would pass unnoticed.
    EXPECT_GT(generic, 1300u);

    std::map<std::string, int> fixedProbes;
    for (const auto& p : vm::vorn::testing::FixedOperationProbes()) fixedProbes[p.name] = p.code;
    for (const Row& f : ReadData("fixed_operations.tsv")) {
        const std::string& name = f.at("operation");
        if (handWritten.count(name)) continue;
        ASSERT_TRUE(fixedProbes.count(name)) << name;
        EXPECT_EQ(fixedProbes[name], std::stoi(f.at("code"))) << name;
    }
}

// The K7 sequencer serves 335 operations of the interface; every classic operation, generic or
// with a fixed answer, answers 1062 on a drive link without a transaction, a frame or an output.
TEST(ApiDataCountsTest, TheK7SequencerRefusesTheClassicOperations) {
    std::set<std::string> served;
    // The insert result exposes an operation listed twice, which the size check alone would show
    // only as a wrong total.
    for (const Row& r : ReadData("k7_operations.tsv")) EXPECT_TRUE(served.insert(r.at("operation")).second);
    EXPECT_EQ(335u, served.size());

    auto router = std::make_unique<vm::vorn::testing::RecordingRouter>();
    // The router is moved into the sequencer on the next line, so this plain pointer is the only
    // way left to read what it recorded; it owns nothing.
    auto* recording = router.get();
    vm::vorn::CICMK7Sequencer k7(vm::vorn::CICMK7Sequencer::kSerialLink, std::move(router));
    std::size_t checked = 0;
    auto probe = [&](const char* name, auto call) {
        if (served.count(name)) return;  // the drive's own operations are tested with the drive
        vm::vorn::testing::ProbeValues values;
        // The outputs start at -7 so that a refused call that still writes one, even with 0, is
        // noticed.
        values.i16 = -7;
        values.i32 = -7;
        values.f = -7.0f;
        EXPECT_EQ(1062, call(k7, values)) << name;
        EXPECT_EQ(-7, values.i16) << name;
        EXPECT_EQ(-7, values.i32) << name;
        EXPECT_EQ(-7.0f, values.f) << name;
        EXPECT_EQ('\0', values.text[0]) << name;
        ++checked;
    };
    for (const auto& p : vm::vorn::testing::GenericOperationProbes()) probe(p.name, p.call);
    for (const auto& p : vm::vorn::testing::FixedOperationProbes()) probe(p.name, p.call);
    // Shows that the probes really ran: if the served list swallowed most names, the lambda would
    // return early and the test would pass with few calls made.
    EXPECT_GT(checked, 1000u);
    // Looked at once after all probes, so a failure here does not say which operation sent
    // something.
    EXPECT_TRUE(recording->requests.empty());
    EXPECT_TRUE(recording->frames.empty());
}

}  // namespace
}  // namespace vm::vorn::api

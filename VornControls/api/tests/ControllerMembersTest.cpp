// The member table of the controller control: identities, blocks, types and the places where the
// dispatch table differs from the type library.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "VornControls/api/ControllerDispatchTable.h"
#include "VornControls/api/ControllerMemberRows.h"
#include "platform/com/Variant.h"

namespace vm::vorn::api {
namespace {

// Checks the member rows of the controller control and the dispatch table that
// MakeControllerDispatchMembers yields for the same names. FindRow searches the rows by exact,
// case-sensitive name and gives null when none matches. The first tests read ids, kinds, access
// and parameter types straight from the rows; the later ones build a dispatch table, with an empty
// or a small set of special handlers, and question that. No member is invoked: handler pointers
// are compared with null or counted, so no control or sequencer is needed.
const ControllerMemberRow* FindRow(std::string_view name) {
    for (const ControllerMemberRow& row : ControllerMemberRows())
        if (name == row.name) return &row;
    return nullptr;
}

TEST(ControllerMembersTest, ElevenHundredFortySixMembersWithContiguousIdentifiers) {
    const auto rows = ControllerMemberRows();
    ASSERT_EQ(rows.size(), 1146u);
    std::set<std::string> names;
    // The loop stops one short of the end because the last row breaks the numbering with -552. Row
    // i must hold id i + 1, so the 1145 rows checked here run from 1 to 1145.
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, static_cast<int32_t>(i + 1)) << rows[i].name;
        // insert answers false in second when the name is already in the set, so a duplicate name
        // fails here. The set compares with case, so two names differing just in case would pass.
        EXPECT_TRUE(names.insert(rows[i].name).second) << rows[i].name;
    }
    EXPECT_STREQ(rows.back().name, "AboutBox");
    EXPECT_EQ(rows.back().id, -552);
    EXPECT_EQ(rows.back().kind, MemberKind::kMethod);
}

// Ids 1 to 122 are properties without parameters, 123 to 383 methods and 384 to 1145 properties
// with parameters. With AboutBox that makes 122 + 261 + 762 + 1 = 1146 rows.
TEST(ControllerMembersTest, FourBlocksInTableOrder) {
    for (const ControllerMemberRow& row : ControllerMemberRows()) {
        SCOPED_TRACE(row.name);
        if (row.id >= 1 && row.id <= 122) {
            EXPECT_EQ(row.kind, MemberKind::kProperty);
            EXPECT_EQ(row.paramCount, 0);
        } else if ((row.id >= 123 && row.id <= 383) || row.id == -552) {
            EXPECT_EQ(row.kind, MemberKind::kMethod);
            EXPECT_EQ(row.access, MemberAccess::kMethod);
        } else {
            // Any id outside the ranges above lands here, even 0 or one past 1145; the contiguity
            // test is what rules those out.
            EXPECT_EQ(row.kind, MemberKind::kProperty);
            EXPECT_GT(row.paramCount, 0);
        }
    }
}

TEST(ControllerMembersTest, IdentifiersTheMainProgramCallsBy) {
    // Ids follow row order, so a row inserted in the middle shifts the ones after it and breaks
    // callers bound by number. The list holds block edges for that reason: 383 is the last
    // numbered method, 384 the first property with parameters.
    const std::pair<const char*, int32_t> known[] = {
        {"ShowProgressDialogs", 1}, {"Pos", 938},       {"ZeroSpeedDeadband", 1144}, {"DoVornBreak", 179},
        {"VectorA", 358},           {"DPRLong", 585},   {"InState", 751},            {"NumberOf", 902},
        {"Relay", 982},             {"AboutBox", -552}, {"SpeedRefEnable", 1062},    {"TorqueRefEnable", 1109},
        {"DoCamPhase", 133},        {"ADCFilter", 419}, {"GetTriggerPoints", 383},   {"AbortMode", 384},
    };
    for (const auto& [name, id] : known) {
        const ControllerMemberRow* row = FindRow(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->id, id) << name;
    }
}

TEST(ControllerMembersTest, ParametersAndTypesAsDeclared) {
    const ControllerMemberRow* pos = FindRow("Pos");
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(pos->type, VT_R4);
    EXPECT_EQ(pos->access, MemberAccess::kReadWrite);
    ASSERT_EQ(pos->paramCount, 1);
    EXPECT_EQ(ControllerMemberParamTypes(*pos)[0], VT_I2);
    EXPECT_STREQ(ControllerMemberParamName(*pos, 0), "nAxis");

    const ControllerMemberRow* clear = FindRow("DoSerialClearError");
    ASSERT_NE(clear, nullptr);
    ASSERT_EQ(clear->paramCount, 1);
    // The by-reference flag is part of the stored type, so the comparison needs both bits.
    EXPECT_EQ(ControllerMemberParamTypes(*clear)[0], VT_BYREF | VT_I4);

    const ControllerMemberRow* apiValue = FindRow("APIValue");
    ASSERT_NE(apiValue, nullptr);
    ASSERT_EQ(apiValue->paramCount, 4);
    EXPECT_EQ(ControllerMemberParamTypes(*apiValue)[3], VT_VARIANT);
    EXPECT_EQ(apiValue->type, VT_VARIANT);

    const ControllerMemberRow* remoteNode = FindRow("NodeLive");
    ASSERT_NE(remoteNode, nullptr);
    EXPECT_EQ(remoteNode->access, MemberAccess::kReadOnly);
    EXPECT_STREQ(ControllerMemberParamName(*remoteNode, 1), "nNode");

    const ControllerMemberRow* pack = FindRow("GetLanguagePack");
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->type, VT_BSTR);
}

TEST(ControllerMembersTest, DispatchTableTakesItsOwnTypesWhereTheTypeLibraryDiffers) {
    // The type library's view.
    const ControllerMemberRow* cam = FindRow("DoCamPhase");
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(ControllerMemberParamTypes(*cam)[1], VT_I2);
    EXPECT_EQ(FindRow("ADCFilter")->type, VT_R4);
    EXPECT_EQ(FindRow("SpeedRefEnable")->access, MemberAccess::kWriteOnly);

    // The dispatch table's view.
    const auto members = MakeControllerDispatchMembers({});
    com::DispatchTable table(members);
    const com::DispMember* camMember = table.Find("DoCamPhase");
    ASSERT_NE(camMember, nullptr);
    // Parameter 1 is VT_I4 here although its row says VT_I2.
    EXPECT_EQ(camMember->params, (std::vector<VARTYPE>{VT_I2, VT_I4, VT_I4, VT_R4}));
    EXPECT_EQ(table.Find("ADCFilter")->type, VT_I2);
    for (const char* name : {"SpeedRefEnable", "TorqueRefEnable"}) {
        // A null get beside a set put is how the table expresses a write-only property.
        EXPECT_EQ(table.Find(name)->get, nullptr) << name;
        EXPECT_NE(table.Find(name)->put, nullptr) << name;
    }
}

TEST(ControllerMembersTest, NamesResolveWithoutCase) {
    com::DispatchTable table(MakeControllerDispatchMembers({}));
    struct Case {
        const char* name;
        DISPID id;
    };
    for (const Case c : {Case{"Pos", 938}, Case{"pos", 938}, Case{"AboutBox", -552}, Case{"ShowProgressDialogs", 1},
                         Case{"ZeroSpeedDeadband", 1144}}) {
        // GetIDsOfNames takes writable strings, so the literal is copied first.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", c.name);
        LPOLESTR names[] = {buffer};
        // No case expects 0, so a lookup that leaves id untouched fails below.
        DISPID id = 0;
        EXPECT_EQ(table.GetIDsOfNames(names, 1, &id), S_OK) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
}

TEST(ControllerMembersTest, SpecialHandlersCompleteTheTable) {
    const auto missing = MissingControllerHandlers({});
    EXPECT_FALSE(missing.empty());
    const std::set<std::string> missingSet(missing.begin(), missing.end());
    // Forwarded halves are never missing; the members of other topics are.
    EXPECT_FALSE(missingSet.count("Pos get"));
    // Property halves are listed as the name plus " get" or " put", methods by the bare name.
    EXPECT_FALSE(missingSet.count("Pos put"));
    EXPECT_TRUE(missingSet.count("DoGo"));
    EXPECT_TRUE(missingSet.count("AAABuild get"));
    EXPECT_FALSE(missingSet.count("AAABuild put"));  // read-only: no put to serve

    auto handler = +[](void*, com::DispatchArgs&) {};
    const SpecialMemberHandlers special[] = {{"DoGo", handler, nullptr}, {"AAABuild", handler, nullptr}};
    const auto left = MissingControllerHandlers(special);
    // Each handler closes one gap: DoGo its call, AAABuild its get. The null put of AAABuild adds
    // no gap because the property is read-only.
    EXPECT_EQ(left.size(), missing.size() - 2);

    const SpecialMemberHandlers unknown[] = {{"NoSuchMember", handler, nullptr}};
    EXPECT_THROW(MakeControllerDispatchMembers(unknown), std::invalid_argument);
    const SpecialMemberHandlers twice[] = {{"Pos", handler, nullptr}};
    // Pos already has a forwarding get, so a second handler for that half is refused and does not
    // replace the first.
    EXPECT_THROW(MakeControllerDispatchMembers(twice), std::invalid_argument);
}

}  // namespace
}  // namespace vm::vorn::api

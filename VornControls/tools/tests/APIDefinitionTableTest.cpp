/*
 * Exercises the definition table through its public calls: which lock a lookup leaves in the
 * caller's holder, the order that walks follow, how definitions and arguments stay linked when one
 * is replaced, what Clear drops, and what parameter info comes out of a value definition. Each
 * test fills its own table through the helpers below and reads it back, so no state passes between
 * tests. The table takes definitions and arguments over by unique_ptr while the tests keep raw
 * pointers, and such a pointer is good only until the same id is set again or the table ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "VornControls/tools/APIDefinitionTable.h"

namespace vm::vorn {
namespace {

using vm::com::Variant;
using vm::host::CTakeMutex;
using vm::host::CZelvaneMutex;

// The keyword also yields the name, so keyword 7 becomes "K7". Storage and access are passed as 0;
// a test that needs another access builds its definition directly. Without a value the definition
// gets no value definition at all, which GetParameterInfo answers with 3.
std::unique_ptr<CAPIDefinition> TableDefinition(uint16_t keyword, uint16_t attributes, uint16_t family, uint16_t number,
                                           std::vector<CAPIArgumentDefinition*> arguments = {},
                                           std::unique_ptr<CAPIValueDefinition> value = nullptr) {
    auto definition = std::make_unique<CAPIDefinition>(keyword, "K" + std::to_string(keyword), "", attributes, 0, 0,
                                                       family, number);
    // The arguments are only borrowed. Their order here is the order of the values in an instance
    // list.
    for (CAPIArgumentDefinition* argument : arguments) definition->AddArgument(argument);
    if (value) definition->AddValueDefinition(std::move(value));
    return definition;
}

// An empty Variant as a limit means that the definition states none.
std::unique_ptr<CAPIValueDefinition> LimitedValue(APIDataType type, const Variant& minimum, const Variant& maximum,
                                           const Variant& defaultValue = Variant()) {
    return std::make_unique<CAPIValueDefinition>("", type, minimum, maximum, defaultValue, 2);
}

// The limits are inclusive, so a count of 4 becomes 0 to 3. The argument is moved into the table,
// hence the lookup to get a pointer back. Calling this again with the same id replaces the
// argument and ends the earlier pointer.
CAPIArgumentDefinition* AddAxis(CAPIDefinitionTable& table, uint16_t id, int32_t count) {
    table.SetArgument(std::make_unique<CAPIArgumentDefinition>(id, "Axis", "", 1, Variant(LONG(0)), Variant(LONG(count - 1))));
    // A holder without a mutex: the lookup puts the table's lock into it, and the return releases
    // that lock.
    CTakeMutex lock(nullptr, false);
    return table.LookupArgument(id, lock);
}

// Whether another thread can take the mutex right now; blocks while this thread's holder keeps it.
bool FreeForOtherThread(CZelvaneMutex& mutex) {
    bool got = false;
    // The attempt needs a thread of its own, because the thread that holds the mutex could simply
    // take it again. The join makes the write to got visible before it is returned.
    std::thread([&] {
        CTakeMutex lock(&mutex, true);
        got = true;
    }).join();
    return got;
}

TEST(APIDefinitionTable, LookupsAndWalksHoldTheLockInTheCallersHolderUntilItEnds) {
    CAPIDefinitionTable table;
    table.SetDefinition(1, TableDefinition(1, 0, 1, 1));
    table.SetDefinition(2, TableDefinition(2, 0, 1, 2));
    // Atomic because the other thread writes it while this one may be reading it.
    std::atomic<bool> otherDone{false};
    // Declared outside the block so that it can be joined after the holder has ended; a join
    // inside would wait for a thread that waits for this one.
    std::thread other;
    {
        CZelvaneMutex previous;
        CTakeMutex lock(&previous, true);
        // Brings the holder to two levels. If the lookup released only one, the mutex would stay
        // held and the check from another thread would block.
        lock.TakeOneMore();
        ASSERT_NE(nullptr, table.LookupDefinition(2, lock));
        // The holder gave up both levels of the mutex it held and took the table's lock once.
        EXPECT_EQ(1, lock.GetCount());
        EXPECT_NE(&previous, lock.GetMutex());
        EXPECT_TRUE(FreeForOtherThread(previous));

        int walked = 0;
        uint16_t keyword = 0;
        // The loop has no step of its own: GetNextDefinition moves the position on, and after the
        // last entry it tests false.
        for (APITablePosition position = table.GetFirstDefinitionPosition(lock); position;) {
            ASSERT_NE(nullptr, table.GetNextDefinition(position, keyword, lock));
            ++walked;
        }
        EXPECT_EQ(2, walked);
        EXPECT_EQ(1, lock.GetCount());  // the walk took no further level

        // Another thread's table operation waits for the holder to end.
        other = std::thread([&] {
            table.SetFamilyName(9, "Other");
            otherDone = true;
        });
        EXPECT_TRUE(table.HasDefinition(1));  // the holding thread itself may take the lock again
        std::string name;
        EXPECT_FALSE(table.LookupFamilyName(9, name));
        // Holds whether or not the other thread has started yet, since it can't get through
        // SetFamilyName before this block ends.
        EXPECT_FALSE(otherDone);
    }
    other.join();
    std::string name;
    EXPECT_TRUE(table.LookupFamilyName(9, name));
    EXPECT_EQ("Other", name);
}

// Entries go in out of order, 500 then 20 then 300, so the expected lists can only come from
// ordering by key, not by insertion.
TEST(APIDefinitionTable, WalksDefinitionsAndArgumentsInKeyOrder) {
    CAPIDefinitionTable table;
    CTakeMutex lock(nullptr, false);
    EXPECT_FALSE(table.GetFirstDefinitionPosition(lock));
    EXPECT_FALSE(table.IsLoaded());
    AddAxis(table, 30, 2);
    AddAxis(table, 10, 2);
    table.SetDefinition(500, TableDefinition(500, 0, 4, 1));
    table.SetDefinition(20, TableDefinition(20, 0, 4, 1));  // same address as 500, earlier key
    table.SetDefinition(300, TableDefinition(300, 0, 4, 2));
    EXPECT_TRUE(table.IsLoaded());

    std::vector<uint16_t> keys;
    uint16_t key = 0;
    for (APITablePosition position = table.GetFirstDefinitionPosition(lock); position;) {
        // Returns the entry at the position and writes its key before moving on, so key and
        // definition belong together.
        const CAPIDefinition* definition = table.GetNextDefinition(position, key, lock);
        ASSERT_NE(nullptr, definition);
        EXPECT_EQ(key, definition->GetKeywordId());
        keys.push_back(key);
    }
    EXPECT_EQ((std::vector<uint16_t>{20, 300, 500}), keys);
    keys.clear();
    for (APITablePosition position = table.GetFirstArgumentPosition(lock); position;) {
        ASSERT_NE(nullptr, table.GetNextArgument(position, key, lock));
        keys.push_back(key);
    }
    EXPECT_EQ((std::vector<uint16_t>{10, 30}), keys);

    // Keywords 20 and 500 share family 4, number 1. The lowest key wins, although 500 was set
    // first.
    EXPECT_EQ(20, table.FindDefinitionByParamAddress(4, 1, lock)->GetKeywordId());
    EXPECT_EQ(nullptr, table.FindDefinitionByParamAddress(4, 3, lock));
    EXPECT_EQ(nullptr, table.LookupDefinition(21, lock));
    // A default position equals the end of a walk, and stepping from it yields null.
    APITablePosition none;
    EXPECT_EQ(nullptr, table.GetNextDefinition(none, key, lock));
}

TEST(APIDefinitionTable, AReplacedDefinitionIsDeletedAndLeavesItsArguments) {
    CAPIDefinitionTable table;
    CAPIArgumentDefinition* axis = AddAxis(table, 1, 4);
    table.SetDefinition(7, TableDefinition(7, kAPIAttributeInstanced, 1, 1, {axis}));
    // An argument lists only the instanced definitions that use it, which is why the list has one
    // entry here and none after the replacement.
    EXPECT_EQ(1u, axis->GetDefinitions().size());
    EXPECT_TRUE(axis->AnyDefinitionFlagged());
    // The replacement is not instanced: the argument lists nothing any more (and never the deleted
    // definition, which AddressSanitizer would catch here).
    table.SetDefinition(7, TableDefinition(7, 0, 1, 1, {axis}));
    EXPECT_TRUE(axis->GetDefinitions().empty());
    EXPECT_FALSE(axis->AnyDefinitionFlagged());
    table.SetDefinition(7, TableDefinition(7, kAPIAttributeInstanced, 1, 1, {axis}));
    table.SetDefinition(8, TableDefinition(8, kAPIAttributeInstanced, 1, 2, {axis}));
    EXPECT_EQ(2u, axis->GetDefinitions().size());
    CTakeMutex lock(nullptr, false);
    // The list holds the replacement now stored under keyword 7, ahead of 8.
    EXPECT_EQ(axis->GetDefinitions().front(), table.LookupDefinition(7, lock));
}

TEST(APIDefinitionTable, AReplacedArgumentIsReplacedInTheDefinitionsThatUseIt) {
    CAPIDefinitionTable table;
    CAPIArgumentDefinition* axis = AddAxis(table, 1, 2);
    table.SetDefinition(7, TableDefinition(7, kAPIAttributeInstanced, 1, 1, {axis}, LimitedValue(1, Variant(), Variant(), Variant(LONG(3)))));
    // Creates the two values for axis 0 and 1, so that the later count of 5 shows a real resize.
    table.ResetAllToDefaults();
    // From here on axis points to a deleted argument and must not be used.
    CAPIArgumentDefinition* wider = AddAxis(table, 1, 5);
    CTakeMutex lock(nullptr, false);
    CAPIDefinition* definition = table.LookupDefinition(7, lock);
    EXPECT_EQ(wider, definition->GetArgument(0));
    // Replacing the argument also resized the values from 2 to 5, with no further reset call.
    EXPECT_EQ(5, definition->GetCurrentValueCount());
    EXPECT_EQ(1u, wider->GetDefinitions().size());
}

TEST(APIDefinitionTable, ResetAllToDefaultsTouchesOnlyInstancedDefinitions) {
    CAPIDefinitionTable table;
    CAPIArgumentDefinition* axis = AddAxis(table, 1, 3);
    table.SetDefinition(1, TableDefinition(1, kAPIAttributeInstanced, 1, 1, {axis}, LimitedValue(1, Variant(), Variant(), Variant(LONG(4)))));
    table.SetDefinition(2, TableDefinition(2, 0, 1, 2, {axis}, LimitedValue(1, Variant(), Variant(), Variant(LONG(5)))));
    table.ResetAllToDefaults();
    CTakeMutex lock(nullptr, false);
    // Index 2 is the last of the three instances, so the default reached the end of the range.
    EXPECT_EQ(4, table.LookupDefinition(1, lock)->GetCurrentValue({2}).lVal);
    // Without the instanced attribute no values are created, even though an argument and a default
    // are present.
    EXPECT_EQ(0, table.LookupDefinition(2, lock)->GetCurrentValueCount());
}

TEST(APIDefinitionTable, ClearKeepsErrorTextsAndConstants) {
    CAPIDefinitionTable table;
    AddAxis(table, 1, 2);
    table.SetDefinition(1, TableDefinition(1, 0, 1, 1));
    table.SetFamilyName(1, "Loop");
    table.SetErrorString(17, "Overrun");
    table.SetLanguage("English");
    table.AddConstant(CAPIConstant{"ONE", 1, Variant(LONG(1))});
    // Drops definitions, arguments, family names and the language.
    table.Clear();
    std::string text;
    EXPECT_FALSE(table.IsLoaded());
    EXPECT_FALSE(table.LookupFamilyName(1, text));
    EXPECT_EQ("", table.GetLanguage());
    CTakeMutex lock(nullptr, false);
    EXPECT_FALSE(table.GetFirstArgumentPosition(lock));
    EXPECT_TRUE(table.LookupErrorString(17, text));
    EXPECT_EQ("Overrun", text);
    EXPECT_EQ(1u, table.GetConstants().size());
}

TEST(APIDefinitionTable, ParameterInfoOfEachKindOfValue) {
    // Access 1 and 3 come out read-only, 0 and 2 do not. Boolean true is stored as -1 in a
    // Variant, so that maximum lies below its minimum. The unsigned case reads LONG(-1) as
    // 4294967295. The hexadecimal 16-bit case ignores its limits 0 and 9 and reports the widest
    // range, as the string does.
    const struct {
        const char* name;
        // A factory rather than a finished object, because the initializer list of the array would
        // have to copy a unique_ptr.
        std::function<std::unique_ptr<CAPIValueDefinition>()> value;
        uint16_t access;
        int32_t kind;
        bool numeric;
        bool readOnly;
        // Compared exactly, which works because -1.5 and 2.5 have exact float and double forms.
        double minimum;
        double maximum;
    } cases[] = {
        {"16-bit keeps its sign", [] { return LimitedValue(0, Variant(SHORT(-5)), Variant(SHORT(100))); }, 0, 2, true, false, -5, 100},
        {"float", [] { return LimitedValue(2, Variant(FLOAT(-1.5f)), Variant(FLOAT(2.5f))); }, 2, 3, true, false, -1.5, 2.5},
        {"enumerated", [] { return LimitedValue(4, Variant(SHORT(0)), Variant(SHORT(3))); }, 1, 2, false, true, 0, 3},
        {"boolean", [] { return LimitedValue(8, Variant(false), Variant(true)); }, 0, 2, true, false, 0, -1},
        {"four-character code", [] { return LimitedValue(21, Variant(), Variant()); }, 0, 1000, true, false, 0, 4294967295.0},
        {"date", [] { return LimitedValue(22, Variant(), Variant()); }, 0, 2, true, false, 0, 4294967295.0},
        {"unsigned", [] { return LimitedValue(24, Variant(LONG(0)), Variant(LONG(-1))); }, 0, 2, true, false, 0, 4294967295.0},
        {"hexadecimal 16-bit", [] { return LimitedValue(6, Variant(SHORT(0)), Variant(SHORT(9))); }, 0, 2, true, false,
         -4294967295.0, 4294967295.0},
        {"string", [] { return LimitedValue(3, Variant(), Variant()); }, 3, 2, true, true, -4294967295.0, 4294967295.0},
    };
    for (const auto& c : cases) {
        // A new table for each case, so keyword 5 can only mean the definition under test.
        CAPIDefinitionTable table;
        auto definition = std::make_unique<CAPIDefinition>(5, "P", "", 0, 0, c.access, 1, 1);
        definition->AddValueDefinition(c.value());
        table.SetDefinition(5, std::move(definition));
        APIParameterInfo info;
        ASSERT_EQ(0, table.GetParameterInfo(5, info)) << c.name;
        EXPECT_EQ(c.kind, info.kind) << c.name;
        EXPECT_EQ(c.numeric, info.numeric) << c.name;
        EXPECT_EQ(c.readOnly, info.readOnly) << c.name;
        EXPECT_EQ(c.minimum, info.minimum) << c.name;
        EXPECT_EQ(c.maximum, info.maximum) << c.name;
    }
    CAPIDefinitionTable table;
    APIParameterInfo info;
    EXPECT_EQ(3, table.GetParameterInfo(5, info));  // no such keyword
    table.SetDefinition(5, TableDefinition(5, 0, 1, 1));
    EXPECT_EQ(3, table.GetParameterInfo(5, info));  // no value definition
}

}  // namespace
}  // namespace vm::vorn

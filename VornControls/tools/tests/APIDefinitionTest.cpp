/*
 * Checks how a definition turns argument values into an instance and what it keeps and prints for
 * that instance. Each argument supplies a number of instances, the definition multiplies them, and
 * ResizeInstances or ResetToDefaults creates that many values, which later calls address by a list
 * of argument values. Input that names no instance is answered with -1, an empty Variant or no
 * change, not with an error. Definitions hold their arguments by raw pointer, so the tests declare
 * the arguments first and let them live longer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "VornControls/tools/APIDefinition.h"

namespace vm::vorn {
namespace {

using vm::com::Variant;

// Both ends belong to the range, so 0 to 3 gives four instances. Both limits are LONG because
// limits of different types yield no count.
std::unique_ptr<CAPIArgumentDefinition> Range(uint16_t id, const char* name, int32_t first, int32_t last) {
    return std::make_unique<CAPIArgumentDefinition>(id, name, "", 1, Variant(LONG(first)), Variant(LONG(last)));
}

// The instances come from the pairs, each a value and a name, with semicolons between them; the
// limits therefore stay empty.
std::unique_ptr<CAPIArgumentDefinition> Enumerated(uint16_t id, const char* name, const char* pairs) {
    return std::make_unique<CAPIArgumentDefinition>(id, name, pairs, 5, Variant(), Variant());
}

std::unique_ptr<CAPIValueDefinition> ValueDef(APIDataType type, const Variant& minimum, const Variant& maximum,
                                           const Variant& defaultValue, const char* units = "") {
    return std::make_unique<CAPIValueDefinition>(units, type, minimum, maximum, defaultValue, 2);
}

// The default access and storage add no remark to the description text, so a test sees only the
// remarks it asks for.
CAPIDefinition Parameter(uint16_t access = 0, uint16_t storage = kAPIStorageNonVolatile, uint16_t family = 3,
                         uint16_t number = 7) {
    return CAPIDefinition(42, "Gain", "Loop gain", kAPIAttributeInstanced, storage, access, family, number);
}

TEST(APIArgument, InstancesOfRangesAndEnumerations) {
    const auto axis = Range(1, "Axis", 0, 3);
    EXPECT_EQ(4, axis->GetInstanceCount());
    EXPECT_EQ(0, axis->GetFirstValue());
    const auto shifted = std::make_unique<CAPIArgumentDefinition>(2, "Channel", "", 0, Variant(SHORT(10)), Variant(SHORT(12)));
    EXPECT_EQ(3, shifted->GetInstanceCount());
    // The index counts from the first value: 11 - 10 = 1, and back again 10 + 2 = 12 for index 2.
    EXPECT_EQ(1, shifted->GetInstanceIndex(11));
    EXPECT_EQ(12, shifted->GetInstanceValue(2));
    EXPECT_EQ("Channel 11", shifted->GetInstanceName(11));

    const auto xyz = Enumerated(3, "Motor", "1 X;2 Y;4 Z");
    EXPECT_EQ(3, xyz->GetInstanceCount());
    // For an enumeration the index is the place in the list, not the value: 4 stands third and has
    // index 2.
    EXPECT_EQ(2, xyz->GetInstanceIndex(4));
    EXPECT_EQ(2, xyz->GetInstanceValue(1));
    EXPECT_EQ("Z", xyz->GetInstanceName(4));
    // No pair has the value 3, so the name falls back to the argument's name and the number, as
    // for a range.
    EXPECT_EQ("Motor 3", xyz->GetInstanceName(3));

    // Limits of mixed or non-integer types say nothing about the instances.
    const CAPIArgumentDefinition mixed(4, "Odd", "", 1, Variant(SHORT(0)), Variant(LONG(3)));
    EXPECT_EQ(-1, mixed.GetInstanceCount());
    // The plain count reports "unknown" as -1; the effective count turns it into 1 so that it can
    // serve as a factor.
    EXPECT_EQ(1, mixed.GetEffectiveInstanceCount());
    // A range as wide as 32 bits allow does not overflow its count.
    const auto wide = Range(5, "Wide", INT32_MIN, INT32_MAX);
    // The range spans 2^32 values, more than the result can hold, so the count stops at the
    // largest int32_t.
    EXPECT_EQ(INT32_MAX, wide->GetInstanceCount());
}

TEST(APIDefinition, InstanceIndexTakesTheFirstArgumentAsMostSignificant) {
    const auto first = Range(1, "A", 0, 3);
    const auto second = Range(2, "B", 0, 2);
    CAPIDefinition definition = Parameter();
    EXPECT_EQ(1, definition.GetInstanceCount());  // no arguments: one instance
    EXPECT_EQ(0, definition.GetInstanceIndex({}));
    definition.AddArgument(first.get());
    definition.AddArgument(second.get());
    EXPECT_EQ(12, definition.GetInstanceCount());
    // B has three instances, so (2, 1) is 2 * 3 + 1 = 7, and (3, 2) is 3 * 3 + 2 = 11, the last of
    // the 12.
    EXPECT_EQ(7, definition.GetInstanceIndex({2, 1}));
    EXPECT_EQ(11, definition.GetInstanceIndex({3, 2}));
    EXPECT_EQ(-1, definition.GetInstanceIndex({2}));  // fewer values than arguments
    // A value outside its argument's instances names no instance, though (1, 3) would count to the
    // index of (2, 0).
    EXPECT_EQ(-1, definition.GetInstanceIndex({1, 3}));
    EXPECT_EQ(-1, definition.GetInstanceIndex({-1, 0}));
    // Would count to 12, one past the last index.
    EXPECT_EQ(-1, definition.GetInstanceIndex({4, 0}));
}

TEST(APIDefinition, ValuesOfInstancesAndTheirLimits) {
    const auto axis = Range(1, "Axis", 0, 1);
    const auto motor = Enumerated(2, "Motor", "1 X;2 Y;4 Z");
    CAPIDefinition definition = Parameter();
    definition.AddArgument(axis.get());
    definition.AddArgument(motor.get());
    definition.AddValueDefinition(ValueDef(1, Variant(LONG(-10)), Variant(LONG(10)), Variant(LONG(5))));
    // Makes 2 * 3 = 6 empty values. This has to follow the last AddArgument, since the arguments
    // determine the number.
    definition.ResizeInstances();
    EXPECT_EQ(6, definition.GetCurrentValueCount());

    // Motor 4 has index 2, so this is 1 * 3 + 2 = 5, the last value.
    definition.SetInstanceValue({1, 4}, Variant(LONG(3)));
    definition.SetInstanceValue({1, 3}, Variant(LONG(99)));  // 3 is no motor: ignored
    EXPECT_EQ(3, definition.GetCurrentValue({1, 4}).lVal);
    EXPECT_EQ(VT_EMPTY, definition.GetCurrentValue({1, 2}).vt);
    // One value for two arguments names no instance, so the answer is empty.
    EXPECT_EQ(VT_EMPTY, definition.GetCurrentValue({1}).vt);

    Variant value, minimum, maximum, defaultValue;
    definition.GetCurrentValueWithLimits({1, 4}, value, minimum, maximum, defaultValue);
    EXPECT_EQ(3, value.lVal);
    EXPECT_EQ(-10, minimum.lVal);  // no limits of its own yet: the value definition's
    EXPECT_EQ(5, defaultValue.lVal);

    // Gives this one instance its own limits and default, which from now on take precedence over
    // those of the value definition.
    definition.SetCurrentValue({0, 1}, Variant(LONG(2)), Variant(LONG(0)), Variant(LONG(4)), Variant(LONG(1)), "mm/s");
    definition.GetCurrentValueWithLimits({0, 1}, value, minimum, maximum, defaultValue);
    EXPECT_EQ(2, value.lVal);
    EXPECT_EQ(0, minimum.lVal);
    EXPECT_EQ(4, maximum.lVal);
    EXPECT_EQ(1, defaultValue.lVal);
    // Units are not kept per instance: the text goes into the value definition that all instances
    // share.
    EXPECT_EQ("mm/s", definition.GetValueDefinition(0)->GetUnitsText());

    // Writes the default 5 of the value definition, not the instance's own default 1.
    definition.ResetToDefaults();
    for (int32_t a : {0, 1})
        for (int32_t m : {1, 2, 4}) EXPECT_EQ(5, definition.GetCurrentValue({a, m}).lVal) << a << "," << m;
    definition.GetCurrentValueWithLimits({0, 1}, value, minimum, maximum, defaultValue);
    EXPECT_EQ(-10, minimum.lVal);  // reset instances have no limits of their own
}

TEST(APIDefinition, ValueOperationsNeedExactlyOneValueDefinition) {
    CAPIDefinition definition = Parameter();
    definition.AddValueDefinition(ValueDef(1, Variant(LONG(0)), Variant(LONG(9)), Variant(LONG(1))));
    definition.AddValueDefinition(ValueDef(1, Variant(LONG(0)), Variant(LONG(9)), Variant(LONG(2))));
    // Without arguments there is still one instance, addressed by an empty list. A value could be
    // stored, so the empty results below come from the second value definition.
    definition.ResizeInstances();
    definition.SetCurrentValue({}, Variant(LONG(4)), Variant(LONG(0)), Variant(LONG(9)), Variant(LONG(1)), "new");
    EXPECT_EQ(VT_EMPTY, definition.GetCurrentValue({}).vt);
    // The refused call changes nothing at all, not even the units.
    EXPECT_EQ("", definition.GetValueDefinition(0)->GetUnitsText());
    std::string text;
    EXPECT_FALSE(definition.FormatValue(Variant(LONG(1)), text));
    EXPECT_FALSE(definition.FormatShortValue(1, text));
    EXPECT_EQ("", definition.GetLimitsText());
    definition.ResetToDefaults();
    EXPECT_EQ(VT_EMPTY, definition.GetCurrentValue({}).vt);
}

TEST(APIDefinition, UnknownArgumentCountsCountAsOneInstance) {
    // FLOAT limits give no instance count, so this argument enters the product as 1.
    const CAPIArgumentDefinition unknown(9, "Unknown", "", 2, Variant(FLOAT(0)), Variant(FLOAT(1)));
    const auto axis = Range(1, "Axis", 0, 2);
    CAPIDefinition definition = Parameter();
    definition.AddArgument(axis.get());
    definition.AddArgument(const_cast<CAPIArgumentDefinition*>(&unknown));
    definition.AddValueDefinition(ValueDef(1, Variant(), Variant(), Variant(LONG(8))));
    EXPECT_EQ(3, definition.GetInstanceCount());
    // Also creates the values; no ResizeInstances call is needed before it.
    definition.ResetToDefaults();
    EXPECT_EQ(3, definition.GetCurrentValueCount());
    EXPECT_EQ(8, definition.GetCurrentValue({2, 0}).lVal);
    // An argument of unknown count accepts only index 0, so 1 names no instance.
    EXPECT_EQ(VT_EMPTY, definition.GetCurrentValue({2, 1}).vt);
}

TEST(APIDefinition, TooManyInstancesKeepNoValues) {
    // Each range has 65537 values, together 4295098369 instances. That exceeds 32 bits and would
    // wrap to 131073 if the product were not checked.
    const auto wide = Range(1, "Wide", 0, 1 << 16);
    const auto wider = Range(2, "Wider", 0, 1 << 16);
    CAPIDefinition definition = Parameter();
    definition.AddArgument(wide.get());
    definition.AddArgument(wider.get());
    definition.AddValueDefinition(ValueDef(1, Variant(), Variant(), Variant(LONG(1))));
    definition.ResetToDefaults();
    EXPECT_EQ(0, definition.GetCurrentValueCount());
    // With no values kept, setting one is ignored and reading it gives an empty Variant.
    definition.SetInstanceValue({1, 1}, Variant(LONG(1)));
    EXPECT_EQ(VT_EMPTY, definition.GetCurrentValue({1, 1}).vt);
}

TEST(APIDefinition, BuiltFromControllerValues) {
    // This constructor builds the value definition itself from plain numbers and also creates the
    // value, so neither AddValueDefinition nor ResizeInstances follows.
    const CAPIDefinition definition(7, "Mode", "Operating mode", kAPIAttributeInstanced, 0, 1, 1000, 0,
                                    "0 Off;1 On", 4, 0u, 1u, 1u, 0);
    ASSERT_EQ(1, definition.GetValueDefinitionCount());
    EXPECT_EQ(1, definition.GetCurrentValueCount());
    std::string text;
    EXPECT_TRUE(definition.EnumValueToText(1, text));
    EXPECT_EQ("On", text);
    EXPECT_EQ("Default: On", definition.GetLimitsText());  // an enumeration shows its default only
    // No units were given, which is reported as false.
    EXPECT_FALSE(definition.GetUnitsText(text));
}

TEST(APIDefinition, DescriptionAddressAndLimitTexts) {
    CAPIDefinition writable = Parameter(0, kAPIStorageNonVolatile, 3, 7);
    EXPECT_EQ("\r\nLoop gain\r\nParameter Family 3, Index 7", writable.GetDescriptionText());
    EXPECT_EQ("3,7", writable.GetAddressText());
    // Family 1000 has no family and index address: both texts use the keyword id 42, and the
    // number 7 does not appear.
    CAPIDefinition readOnly = Parameter(1, 0, 1000, 7);
    EXPECT_EQ(" ( Read Only, Volatile )\r\nLoop gain\r\nParameter Number 42 ", readOnly.GetDescriptionText());
    EXPECT_EQ("42", readOnly.GetAddressText());
    EXPECT_EQ(" ( Volatile )\r\nLoop gain\r\nParameter Family 3, Index 7", Parameter(2, 0).GetDescriptionText());

    writable.AddValueDefinition(
        std::make_unique<CAPIValueDefinition>("mm", 2, Variant(FLOAT(-1)), Variant(FLOAT(2.5f)), Variant(FLOAT(0.5f)), 1));
    EXPECT_EQ("Default: 0.5, Min: -1.0, Max: 2.5", writable.GetLimitsText());
    // Limits passed in replace the definition's own. The LONG maximum does not match the float
    // type and the default is empty, so both are left out.
    EXPECT_EQ("Min: 1.0", writable.GetLimitsText(Variant(FLOAT(1)), Variant(LONG(2)), Variant()));
    std::string units;
    EXPECT_TRUE(writable.GetUnitsText(units));
    EXPECT_EQ("mm", units);
}

TEST(APIConstant, CompilerTextLines) {
    CAPIConstant integer{"MAX_AXES", 1, Variant(LONG(-8))};
    // The underscore and name are padded to 50 characters: 9 + 41 here, 3 + 47 for PI. Two number
    // fields follow, one for floats and one for integers, and the field not in use is 0.
    EXPECT_EQ("_MAX_AXES" + std::string(41, ' ') + " constant integer 0 -8\n", integer.FormatCompilerText());
    CAPIConstant real{"PI", 2, Variant()};
    float pi = 3.25f;
    uint32_t bits;
    // A float constant carries its bit pattern in a LONG, so the bits are copied instead of
    // converting 3.25 to 3.
    std::memcpy(&bits, &pi, sizeof bits);
    real.value = Variant(static_cast<LONG>(bits));
    EXPECT_EQ("_PI" + std::string(47, ' ') + " constant float 3.250000 0\n", real.FormatCompilerText());
    const std::string longName(60, 'N');
    CAPIConstant other{longName, 3, Variant(LONG(1))};
    EXPECT_EQ("_" + longName + " constant ", other.FormatCompilerText());  // never cut, no value part
}

TEST(FamilyIndexSetTest, AnAbsentKeySelectsEveryIndex) {
    FamilyIndexSet set;
    EXPECT_TRUE(set.Contains(7, 5));
    set.Add(7, 5);
    EXPECT_TRUE(set.Contains(7, 5));
    // Replaces the whole set for the key, so the 5 added before is gone.
    set.SetIndices(7, {4});
    EXPECT_FALSE(set.Contains(7, 5));
    EXPECT_TRUE(set.Contains(8, 5));
    // Removing the last index must not remove the key, because an absent key would select every
    // index again.
    set.Remove(7, 4);
    EXPECT_FALSE(set.Contains(7, 4));  // the key stays, with an empty set: nothing selected
    EXPECT_FALSE(set.IsEmpty());
}

}  // namespace
}  // namespace vm::vorn

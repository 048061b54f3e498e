/*
 * Checks how a CAPIDefinitionTable is saved to and loaded from its XML document. Most tests build
 * the same small table, save it to a temporary folder, and then either load it into a new table or
 * inspect the elements with pugixml. Others feed in hand-written documents to fix what the reader
 * skips, ignores or fills in. The expected numbers come from the values SmallTable assigns, so a
 * change there reaches most of the tests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <pugixml.hpp>

#include "VornControls/tools/APIDefinitionTable.h"
#include "platform/sys/Files.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn {
namespace {

using vm::com::Variant;
using vm::host::CTakeMutex;

// The static makes the folder once per process. All tests share it, so each must use file names of
// its own.
std::filesystem::path DocumentFolder() {
    static const std::filesystem::path folder = vm::testing::MakeTempFolder("apidoc");
    return folder;
}

std::string DocumentPath(const std::string& name) { return (DocumentFolder() / name).string(); }

// Wraps the body in the XML declaration and the root element. The stream is a temporary that
// closes at the end of its statement, so the file is complete when the path is returned.
std::string WriteDocument(const std::string& name, const std::string& body) {
    const std::string path = DocumentPath(name);
    std::ofstream(path, std::ios::binary) << "<?xml version=\"1.0\"?>\n<APIDefinitionTable>" << body
                                          << "</APIDefinitionTable>\n";
    return path;
}

std::string ReadText(const std::string& path) { return vm::sys::ReadFileContent(path).value_or("<unreadable>"); }

// A table with two arguments (an axis 0-1 and an enumerated motor X, Y, Z), an instanced parameter
// over both, a float parameter with three decimals, a date parameter, a string keyword and the
// texts around them.
struct SmallTable {
    static constexpr uint16_t kAxis = 1;
    static constexpr uint16_t kMotor = 2;

    CAPIDefinitionTable table;

    SmallTable() {
        table.SetLanguage("English");
        table.SetFamilyName(3, "Loop");
        table.SetFamilyName(4, "Limits & <stops>");
        table.SetErrorString(17, "Overrun");
        // The bounds 0 and 1 give the axis two instances.
        table.SetArgument(std::make_unique<CAPIArgumentDefinition>(kAxis, "Axis", "", 0, Variant(SHORT(0)), Variant(SHORT(1))));
        // The text lists value and name pairs. Value 3 is absent, so the motor has three instances
        // although its bounds run from 1 to 4.
        table.SetArgument(std::make_unique<CAPIArgumentDefinition>(kMotor, "Motor", "1 X;2 Y;4 Z", 5, Variant(LONG(1)),
                                                                   Variant(LONG(4))));
        // One lock object serves both lookups and stays in scope while the two argument pointers
        // are used.
        CTakeMutex lock(nullptr, false);
        CAPIArgumentDefinition* axis = table.LookupArgument(kAxis, lock);
        CAPIArgumentDefinition* motor = table.LookupArgument(kMotor, lock);

        // Family 3 and number 7 are what the definition filter test selects by. The line break in
        // the description checks that CR and LF both survive the document.
        auto gain = std::make_unique<CAPIDefinition>(100, "Gain", "Loop gain\r\nof the motor", kAPIAttributeInstanced,
                                                     kAPIStorageNonVolatile, 0, 3, 7);
        // The order of adding fixes the order of indexes: an instance is addressed as {axis,
        // motor}.
        gain->AddArgument(axis);
        gain->AddArgument(motor);
        gain->AddValueDefinition(std::make_unique<CAPIValueDefinition>("", 1, Variant(LONG(-50)), Variant(LONG(50)),
                                                                       Variant(LONG(10)), 2));
        // Comes after the arguments, which determine the number of instances: 2 axes times 3
        // motors gives 6.
        gain->ResizeInstances();
        int32_t n = 0;
        // Numbers the instances 1 to 6: axis 0 gets 1, 2, 3 for motors 1, 2, 4, and axis 1 gets 4,
        // 5, 6. Because all differ, a swapped or shifted index shows up in the tests.
        for (int32_t a : {0, 1})
            for (int32_t m : {1, 2, 4}) gain->SetInstanceValue({a, m}, Variant(LONG(++n)));
        table.SetDefinition(100, std::move(gain));

        // The float values used here, such as 0.125 and 1.5, are exact in binary and fit in three
        // decimals, so the tests can compare them for equality after the trip through text.
        auto speed = std::make_unique<CAPIDefinition>(101, "Speed", "", kAPIAttributeInstanced, 0, 1, 3, 8);
        speed->AddArgument(axis);
        speed->AddValueDefinition(std::make_unique<CAPIValueDefinition>("mm/s", 2, Variant(FLOAT(0)),
                                                                        Variant(FLOAT(2.5f)), Variant(FLOAT(0.125f)), 3));
        speed->ResizeInstances();
        speed->SetInstanceValue({1}, Variant(FLOAT(1.5f)));  // axis 0 keeps no value
        table.SetDefinition(101, std::move(speed));

        DATE date = 0;
        vm::com::DateFromParts(vm::com::DateParts{2005, 3, 14, 15, 9, 26, 0}, &date);
        // Instanced but without arguments, so it has a single value, addressed by the empty index
        // list.
        auto built = std::make_unique<CAPIDefinition>(1000, "Built", "", kAPIAttributeInstanced, 0, 1, 1000, 0);
        built->AddValueDefinition(std::make_unique<CAPIValueDefinition>("", 22, Variant(), Variant(), Variant(), 0));
        built->ResizeInstances();
        built->SetInstanceValue({}, Variant::Date(date));
        table.SetDefinition(1000, std::move(built));

        // Neither instanced nor non-volatile, so its values stay out of the document. It also
        // serves as the definition that a definition filter drops.
        auto name = std::make_unique<CAPIDefinition>(5, "Name", "Drive name", 0, 0, 0, 2, 1);
        name->AddValueDefinition(std::make_unique<CAPIValueDefinition>("", 3, Variant(), Variant(), Variant("none"), 2));
        table.SetDefinition(5, std::move(name));
    }
};

// The pointer is used after the lock object is gone; this suits tests in which no other thread
// touches the table.
CAPIDefinition* Lookup(CAPIDefinitionTable& table, uint16_t keyword) {
    CTakeMutex lock(nullptr, false);
    return table.LookupDefinition(keyword, lock);
}

// An empty set restricts nothing, whether passed as the instance filter or as the definition
// filter.
const FamilyIndexSet kEverything;

// Saves, loads into a new table, checks each kind of content, and finally saves the loaded table
// again to compare the two files.
TEST(APIDefinitionDocument, ATableRoundTripsThroughItsDocument) {
    SmallTable original;
    const std::string first = DocumentPath("round1.xml");
    ASSERT_TRUE(original.table.SaveToXML(first, true, kEverything, kEverything));

    CAPIDefinitionTable loaded;
    ASSERT_TRUE(loaded.LoadFromXML(first, true));
    EXPECT_EQ("English", loaded.GetLanguage());
    std::string text;
    ASSERT_TRUE(loaded.LookupFamilyName(4, text));
    // The ampersand and angle brackets have to be escaped in the file and restored on loading.
    EXPECT_EQ("Limits & <stops>", text);
    ASSERT_TRUE(loaded.LookupErrorString(17, text));
    EXPECT_EQ("Overrun", text);

    CTakeMutex lock(nullptr, false);
    const CAPIArgumentDefinition* motor = loaded.LookupArgument(SmallTable::kMotor, lock);
    ASSERT_NE(nullptr, motor);
    // Comes from the enumeration 1, 2, 4, not from the span of the bounds, which would give 4.
    EXPECT_EQ(3, motor->GetInstanceCount());
    EXPECT_EQ(1u, motor->GetDefinitions().size());  // Gain; Speed uses only the axis
    EXPECT_EQ(2u, loaded.LookupArgument(SmallTable::kAxis, lock)->GetDefinitions().size());
    EXPECT_TRUE(motor->AnyDefinitionFlagged());

    const CAPIDefinition* gain = loaded.LookupDefinition(100, lock);
    ASSERT_NE(nullptr, gain);
    // XML parsers turn a plain CR LF into LF, so the CR comes back only if the writer escapes it.
    EXPECT_EQ("Loop gain\r\nof the motor", gain->GetDescription());
    EXPECT_EQ(3, gain->GetFamily());
    EXPECT_EQ(7, gain->GetNumber());
    EXPECT_EQ(kAPIStorageNonVolatile, gain->GetStorage());
    ASSERT_EQ(2, gain->GetArgumentCount());
    // Compares pointers: the definition must refer to the table's own argument object, not to a
    // copy.
    EXPECT_EQ(motor, gain->GetArgument(1));
    int32_t n = 0;
    // Runs in the same order as the loop in SmallTable, so n again counts from 1 to 6.
    for (int32_t a : {0, 1})
        for (int32_t m : {1, 2, 4}) EXPECT_EQ(++n, gain->GetCurrentValue({a, m}).lVal) << a << "," << m;

    const CAPIDefinition* speed = loaded.LookupDefinition(101, lock);
    ASSERT_NE(nullptr, speed);
    // Axis 0 was never given a value and must come back empty, not as zero.
    EXPECT_EQ(VT_EMPTY, speed->GetCurrentValue({0}).vt);
    EXPECT_EQ(1.5f, speed->GetCurrentValue({1}).fltVal);
    EXPECT_EQ(3, speed->GetValueDefinition(0)->GetDecimalPlaces());
    EXPECT_EQ(0.125f, speed->GetValueDefinition(0)->GetDefault().fltVal);

    const CAPIDefinition* built = loaded.LookupDefinition(1000, lock);
    ASSERT_NE(nullptr, built);
    std::string date;
    ASSERT_TRUE(built->FormatValue(built->GetCurrentValue({}), date));
    EXPECT_EQ("14 March 2005, 15:09:26", date);
    EXPECT_EQ("none", vm::com::VariantToString(loaded.LookupDefinition(5, lock)->GetValueDefinition(0)->GetDefault()));

    // Written again, the loaded table gives the same document.
    const std::string second = DocumentPath("round2.xml");
    ASSERT_TRUE(loaded.SaveToXML(second, true, kEverything, kEverything));
    // Comparing the whole text also covers fields not checked one by one above, and requires the
    // order and number format to be the same on both saves.
    EXPECT_EQ(ReadText(first), ReadText(second));
}

// Counts the children of an element by name.
int Count(const pugi::xml_node& node, const char* name) {
    int count = 0;
    // Visits direct children only, so nested ArgInstance elements do not count for the outer
    // level. The void cast marks the loop variable as used.
    for (pugi::xml_node child : node.children(name)) (void)child, ++count;
    return count;
}

// Gain has two arguments, so its values sit two levels deep: an outer ArgInstance for the axis,
// and in it one ArgInstance per motor holding the ParamValue.
TEST(APIDefinitionDocument, ParamValuesNestOneLevelPerArgument) {
    SmallTable small;
    const std::string path = DocumentPath("nested.xml");
    ASSERT_TRUE(small.table.SaveToXML(path, true, kEverything, kEverything));
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(path.c_str()));
    const pugi::xml_node gain = document.select_node("/APIDefinitionTable/Definitions/Definition[Identifier='100']").node();
    ASSERT_TRUE(gain);
    // The values come last, after the arguments and value definitions that describe them.
    EXPECT_STREQ("ParamValues", gain.last_child().name());
    const pugi::xml_node values = gain.child("ParamValues");
    ASSERT_EQ(2, Count(values, "ArgInstance"));
    int axis = 0;
    for (pugi::xml_node outer : values.children("ArgInstance")) {
        EXPECT_STREQ("ArgValue", outer.first_child().name());
        // The outer instances must appear in axis order, 0 and then 1.
        EXPECT_EQ(axis++, outer.child("ArgValue").text().as_int());
        ASSERT_EQ(3, Count(outer, "ArgInstance"));
        std::vector<int> motors;
        for (pugi::xml_node inner : outer.children("ArgInstance")) {
            motors.push_back(inner.child("ArgValue").text().as_int());
            EXPECT_EQ(1, Count(inner, "ParamValue"));
        }
        // The elements carry the enumerated values themselves, not the positions 0, 1, 2.
        EXPECT_EQ((std::vector<int>{1, 2, 4}), motors);
    }
    // An instance without a value has no ParamValue; a definition without arguments has its
    // ParamValue right inside ParamValues.
    const pugi::xml_node speed = document.select_node("//Definition[Identifier='101']/ParamValues").node();
    EXPECT_EQ(2, Count(speed, "ArgInstance"));
    // The first ArgInstance is axis 0, the one without a value: its element is still written, but
    // without a ParamValue.
    EXPECT_EQ(0, Count(speed.child("ArgInstance"), "ParamValue"));
    // The last instance is axis 1 with 1.5, padded to the three decimals of its value definition.
    EXPECT_STREQ("1.500", speed.last_child().child_value("ParamValue"));
    // The date is stored as an element with parts such as HiPart, not as plain text.
    EXPECT_TRUE(document.select_node("//Definition[Identifier='1000']/ParamValues/ParamValue/HiPart"));
    // Without the values flag, and for a definition neither instanced nor non-volatile, there are none.
    EXPECT_FALSE(document.select_node("//Definition[Identifier='5']/ParamValues"));
    ASSERT_TRUE(small.table.SaveToXML(path, false, kEverything, kEverything));
    // Loading replaces the previous tree, so the nodes taken from it above must not be used after
    // this.
    ASSERT_TRUE(document.load_file(path.c_str()));
    EXPECT_FALSE(document.select_node("//ParamValues"));
}

TEST(APIDefinitionDocument, TheInstanceFilterSelectsArgumentValues) {
    SmallTable small;
    FamilyIndexSet filter;
    // For the instance filter the key is an argument identifier and the numbers are argument
    // values: this keeps axis 1. The motor has no entry and is therefore not restricted.
    filter.SetIndices(SmallTable::kAxis, {1});
    const std::string path = DocumentPath("filtered.xml");
    ASSERT_TRUE(small.table.SaveToXML(path, true, filter, kEverything));
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(path.c_str()));
    const pugi::xml_node values = document.select_node("//Definition[Identifier='100']/ParamValues").node();
    ASSERT_EQ(1, Count(values, "ArgInstance"));
    EXPECT_EQ(1, values.child("ArgInstance").child("ArgValue").text().as_int());
    EXPECT_EQ(3, Count(values.child("ArgInstance"), "ArgInstance"));  // every motor

    // Read back, only the selected instances have values.
    CAPIDefinitionTable loaded;
    ASSERT_TRUE(loaded.LoadFromXML(path, true));
    const CAPIDefinition* gain = Lookup(loaded, 100);
    // The left-out instance still has its slot, but no value. Axis 1 with motor 1 keeps the 4 it
    // got in SmallTable.
    EXPECT_EQ(VT_EMPTY, gain->GetCurrentValue({0, 1}).vt);
    EXPECT_EQ(4, gain->GetCurrentValue({1, 1}).lVal);
}

TEST(APIDefinitionDocument, ADefinitionFilterSelectsInstancedSelectableParameters) {
    SmallTable small;
    // Speed's number 8 is in the filter below, so only this flag can keep it out.
    Lookup(small.table, 101)->SetUnselectable(true);
    FamilyIndexSet definitions;
    // Selects by family and number: Gain is 3/7 and Speed is 3/8. Name belongs to family 2, which
    // is not listed, so its number would pass; it drops out because it is not instanced.
    definitions.SetIndices(3, {7, 8});
    const std::string path = DocumentPath("definitions.xml");
    ASSERT_TRUE(small.table.SaveToXML(path, false, kEverything, definitions));
    CAPIDefinitionTable loaded;
    ASSERT_TRUE(loaded.LoadFromXML(path, false));
    EXPECT_TRUE(loaded.HasDefinition(100));
    EXPECT_FALSE(loaded.HasDefinition(101));   // unselectable
    EXPECT_FALSE(loaded.HasDefinition(5));     // not instanced
    EXPECT_TRUE(loaded.HasDefinition(1000));   // family 1000 is not in the filter: every number
}

TEST(APIDefinitionDocument, ValuesLoadOnlyWhenAsked) {
    SmallTable small;
    const std::string path = DocumentPath("values.xml");
    ASSERT_TRUE(small.table.SaveToXML(path, true, kEverything, kEverything));

    CAPIDefinitionTable withoutValues;
    ASSERT_TRUE(withoutValues.LoadFromXML(path, false));
    CAPIDefinition* gain = Lookup(withoutValues, 100);
    // The slots follow from the arguments, 2 times 3, and exist even when the values are not
    // loaded.
    EXPECT_EQ(6, gain->GetCurrentValueCount());
    EXPECT_EQ(VT_EMPTY, gain->GetCurrentValue({1, 4}).vt);

    // Values alone, into the definitions the table already holds; nothing else changes.
    withoutValues.SetLanguage("Other");
    ASSERT_TRUE(withoutValues.LoadValuesFromXML(path));
    // Read through the pointer taken before the load, so the values must go into the existing
    // definition and not into a new one. Axis 1 with motor 4 is the sixth instance.
    EXPECT_EQ(6, gain->GetCurrentValue({1, 4}).lVal);
    EXPECT_EQ("Other", withoutValues.GetLanguage());

    CAPIDefinitionTable empty;
    // Reading succeeds because the document itself is fine; values for definitions the table does
    // not hold are passed over and create none.
    ASSERT_TRUE(empty.LoadValuesFromXML(path));
    EXPECT_FALSE(empty.IsLoaded());
    EXPECT_FALSE(empty.LoadValuesFromXML(DocumentPath("no-such.xml")));
}

// Covers malformed XML, a root without content, a foreign root element and a missing file. Loading
// must fail before the old content is cleared.
TEST(APIDefinitionDocument, UnreadableDocumentsLeaveTheTableUnchanged) {
    const std::string broken = DocumentPath("broken.xml");
    std::ofstream(broken) << "<APIDefinitionTable><Definitions></APIDefinitionTable>";
    const std::string empty = DocumentPath("emptyroot.xml");
    std::ofstream(empty) << "<APIDefinitionTable/>";
    const std::string other = DocumentPath("otherroot.xml");
    std::ofstream(other) << "<Firmware><Family/></Firmware>";
    for (const std::string& path : {broken, empty, other, DocumentPath("missing.xml")}) {
        // A new table for each path keeps one failed load from influencing the next check.
        SmallTable small;
        EXPECT_FALSE(small.table.LoadFromXML(path, true)) << path;
        EXPECT_TRUE(small.table.HasDefinition(100)) << path;
        EXPECT_EQ("English", small.table.GetLanguage()) << path;
        // Loading values is tried with the malformed and the missing file only; for the other two
        // documents the missing path is used, so nothing is fixed about them here.
        EXPECT_FALSE(small.table.LoadValuesFromXML(path == broken ? broken : DocumentPath("missing.xml"))) << path;
    }
}

TEST(APIDefinitionDocument, AFileThatCannotBeWrittenReportsFailure) {
    SmallTable small;
    EXPECT_FALSE(small.table.SaveToXML(DocumentPath("no-folder/table.xml"), true, kEverything, kEverything));
    // Saving does not create missing folders.
    EXPECT_FALSE(std::filesystem::exists(DocumentPath("no-folder")));
}

TEST(APIDefinitionDocument, HandWrittenDocumentsAreReadAsFarAsTheyMakeSense) {
    // Each oddity in this document is matched by a check below: sections in an unusual order,
    // missing and unknown elements, a comment between definitions, stray text in a number, and
    // values at the wrong level.
    const std::string path = WriteDocument("hand.xml", R"(
  <Language>Deutsch</Language>
  <Definitions>
    <Definition><Identifier>1</Identifier><Name>Early</Name><Description/><Attributes>1</Attributes>
      <Storage>0</Storage><Access>0</Access><ParamTableFamily>1</ParamTableFamily><ParamTableNumber>1</ParamTableNumber>
      <Argument>9</Argument></Definition>
  </Definitions>
  <Arguments>
    <Argument><Identifier>9</Identifier><Name>Axis</Name><Min>0</Min><Type>1</Type><Max>2</Max></Argument>
  </Arguments>
  <Unknown><Definition/></Unknown>
  <Definitions>
    <!-- hand-edited: the comment hides nothing after it -->
    <Definition><Identifier>2</Identifier><Name>NoStorage</Name><Description/><Attributes>0</Attributes>
      <Access>0</Access><ParamTableFamily>1</ParamTableFamily><ParamTableNumber>2</ParamTableNumber></Definition>
    <Definition><Identifier> 3x</Identifier><Name>Float</Name><Description>d</Description><Attributes>1</Attributes>
      <Storage>2</Storage><Access>0</Access><ParamTableFamily>1</ParamTableFamily><ParamTableNumber>3</ParamTableNumber>
      <Argument>9</Argument><Argument>77</Argument><Extra>ignored</Extra>
      <ValueDefinition><Type>2</Type><Units>V</Units><Min>-1.5</Min><Max>1.5</Max><Default>0.25</Default></ValueDefinition>
      <ParamValues>
        <ArgValue>5</ArgValue>
        <ArgInstance><ArgValue>1</ArgValue><ParamValue>0.75</ParamValue>
          <ArgInstance><ArgValue>0</ArgValue><ParamValue>9</ParamValue></ArgInstance></ArgInstance>
        <ArgInstance><ParamValue>8</ParamValue></ArgInstance>
        <ArgInstance><ArgValue>7</ArgValue><ParamValue>6</ParamValue></ArgInstance>
        <ArgInstance><ArgValue>2</ArgValue><ParamValue>-1.25</ParamValue></ArgInstance>
      </ParamValues>
      <ValueDefinition><Type>1</Type></ValueDefinition>
    </Definition>
  </Definitions>
  <Families><Family><Identifier>1</Identifier><Name>Basic</Name></Family><Family><Name>NoId</Name></Family></Families>
  <ErrorStrings><ErrorString><Identifier>5</Identifier></ErrorString>
    <ErrorString><Identifier>6</Identifier><Description>Six</Description></ErrorString></ErrorStrings>
  <MonitorItems>
    <MonitorItem><Label>Pos</Label><Identifier>3</Identifier><CaptureMode>2</CaptureMode><Argument/>
      <Argument>4</Argument><Argument>5</Argument><ArgLabel>Axis</ArgLabel></MonitorItem>
    <MonitorItem><Label>Fixed</Label><Identifier>3</Identifier><Argument>1</Argument></MonitorItem>
    <MonitorItem><Label>Nothing</Label><Identifier>99</Identifier><Argument>1</Argument></MonitorItem>
    <MonitorItem/>
  </MonitorItems>
)");
    CAPIDefinitionTable table;
    ASSERT_TRUE(table.LoadFromXML(path, true));
    EXPECT_EQ("Deutsch", table.GetLanguage());

    CTakeMutex lock(nullptr, false);
    // Definitions before Arguments cannot reach their arguments.
    const CAPIDefinition* early = table.LookupDefinition(1, lock);
    ASSERT_NE(nullptr, early);
    EXPECT_EQ(0, early->GetArgumentCount());
    // Min before Type is read as empty.
    const CAPIArgumentDefinition* axis = table.LookupArgument(9, lock);
    ASSERT_NE(nullptr, axis);
    EXPECT_EQ(VT_EMPTY, axis->GetMinimum().vt);
    // Max follows Type, so it is converted with the type already known, unlike Min.
    EXPECT_EQ(2, axis->GetMaximum().lVal);
    // Without a minimum the range cannot be counted, which is reported as -1 and not as 0.
    EXPECT_EQ(-1, axis->GetInstanceCount());
    // A definition without all its scalar children is skipped.
    EXPECT_FALSE(table.HasDefinition(2));

    // Its identifier is written " 3x" in the document: the leading blank and the trailing letter
    // are ignored and it reads as 3.
    const CAPIDefinition* real = table.LookupDefinition(3, lock);
    ASSERT_NE(nullptr, real);
    ASSERT_EQ(1, real->GetArgumentCount());  // the unknown argument 77 is left out
    ASSERT_EQ(1, real->GetValueDefinitionCount());  // the ValueDefinition after ParamValues ends nothing in
    EXPECT_EQ(2, real->GetValueDefinition(0)->GetDecimalPlaces());  // missing: 2
    // The axis counts as one instance (value 0): only the ParamValue at the argument's own level
    // names an instance; deeper levels, missing ArgValues and values outside the axis are ignored.
    EXPECT_EQ(1, real->GetCurrentValueCount());
    // The instances directly under ParamValues name 1, 7, 2 or nothing, and none of these is 0.
    // The only ArgValue 0 sits one level deeper, so its 9 is not taken and the slot stays empty.
    EXPECT_EQ(VT_EMPTY, real->GetCurrentValue({0}).vt);

    std::string text;
    EXPECT_TRUE(table.LookupFamilyName(1, text));
    // An error string needs its description; number 5 has none and is left out.
    EXPECT_FALSE(table.LookupErrorString(5, text));
    EXPECT_TRUE(table.LookupErrorString(6, text));

    const std::vector<CMonitorItem> items = table.GetMonitorItems();
    ASSERT_EQ(2u, items.size());  // the item naming no definition and the empty one are skipped
    EXPECT_EQ("Pos", items[0].label);
    EXPECT_EQ("Axis", items[0].argLabel);
    EXPECT_EQ(real, items[0].definition);
    EXPECT_EQ(2, items[0].captureMode);
    // The empty Argument element marks the free argument, here at position 0. Its stored value is
    // 0, and the 4 and 5 after it exceed the definition's single argument.
    EXPECT_EQ(0, items[0].freeArgument);
    EXPECT_EQ((std::vector<int16_t>{0}), items[0].argumentValues);  // extra arguments ignored
    // The item gives its argument a value, so none is free and the index is -1.
    EXPECT_EQ(-1, items[1].freeArgument);
    EXPECT_EQ((std::vector<int16_t>{1}), items[1].argumentValues);

    // Saved again, the float values have two decimals.
    const std::string saved = DocumentPath("hand-saved.xml");
    ASSERT_TRUE(table.SaveToXML(saved, true, kEverything, kEverything));
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(saved.c_str()));
    // The document gave no DecimalPlaces, so the 2 assumed on loading is now written out and also
    // formats the numbers: -1.5 becomes -1.50.
    const pugi::xml_node value = document.select_node("//Definition[Identifier='3']/ValueDefinition").node();
    EXPECT_STREQ("0.25", value.child_value("Default"));
    EXPECT_STREQ("-1.50", value.child_value("Min"));
    EXPECT_STREQ("2", value.child_value("DecimalPlaces"));
    EXPECT_FALSE(document.select_node("//MonitorItems"));  // never written
}

TEST(APIDefinitionDocument, ValuesNestedAsTheArgumentsSayAreRead) {
    // Argument A runs from 0 to 1 and B has the enumerated values 3 and 5, which makes 2 times 2
    // instances. Only a ParamValue exactly two levels deep, with A outside and B inside, names one
    // of them.
    const std::string path = WriteDocument("values-hand.xml", R"(
  <Arguments><Argument><Identifier>1</Identifier><Name>A</Name><Type>1</Type><Min>0</Min><Max>1</Max></Argument>
    <Argument><Identifier>2</Identifier><Name>B</Name><Type>5</Type><Units>3 P;5 Q</Units></Argument></Arguments>
  <Definitions><Definition><Identifier>8</Identifier><Name>N</Name><Description/><Attributes>1</Attributes>
    <Storage>0</Storage><Access>0</Access><ParamTableFamily>1</ParamTableFamily><ParamTableNumber>1</ParamTableNumber>
    <Argument>1</Argument><Argument>2</Argument><ValueDefinition><Type>0</Type></ValueDefinition>
    <ParamValues>
      <ArgInstance><ArgValue>1</ArgValue>
        <ParamValue>11</ParamValue>
        <ArgInstance><ArgValue>5</ArgValue><ParamValue>15</ParamValue>
          <ArgInstance><ArgValue>0</ArgValue><ParamValue>99</ParamValue></ArgInstance></ArgInstance>
        <ArgInstance><ArgValue>4</ArgValue><ParamValue>14</ParamValue></ArgInstance>
      </ArgInstance>
      <ArgInstance><ArgValue>0</ArgValue><ArgInstance><ArgValue>3</ArgValue><ParamValue>3</ParamValue></ArgInstance></ArgInstance>
    </ParamValues></Definition></Definitions>)");
    CAPIDefinitionTable table;
    ASSERT_TRUE(table.LoadFromXML(path, true));
    const CAPIDefinition* definition = Lookup(table, 8);
    ASSERT_NE(nullptr, definition);
    ASSERT_EQ(4, definition->GetCurrentValueCount());
    // The 99 nested below this instance is a third level, for which there is no argument, so it
    // does not replace the 15.
    EXPECT_EQ(15, definition->GetCurrentValue({1, 5}).iVal);
    EXPECT_EQ(3, definition->GetCurrentValue({0, 3}).iVal);
    EXPECT_EQ(VT_EMPTY, definition->GetCurrentValue({1, 3}).vt);  // neither 11 (too shallow) nor 14 (no such B)
    // The document has no entry for A 0 with B 5.
    EXPECT_EQ(VT_EMPTY, definition->GetCurrentValue({0, 5}).vt);
}

// The second document names no language, arguments or definitions, so whatever remains of those
// would come from the first load.
TEST(APIDefinitionDocument, ASecondLoadReplacesAllButErrorTexts) {
    SmallTable small;
    const std::string first = DocumentPath("first.xml");
    ASSERT_TRUE(small.table.SaveToXML(first, true, kEverything, kEverything));
    const std::string second = WriteDocument("second.xml", R"(
  <Families><Family><Identifier>9</Identifier><Name>Nine</Name></Family></Families>
  <ErrorStrings><ErrorString><Identifier>18</Identifier><Description>Underrun</Description></ErrorString></ErrorStrings>
  <MonitorItems/>)");
    CAPIDefinitionTable table;
    ASSERT_TRUE(table.LoadFromXML(first, true));
    ASSERT_TRUE(table.LoadFromXML(second, true));
    // Being loaded depends on the definitions, and the second document brings none although
    // reading it succeeded.
    EXPECT_FALSE(table.IsLoaded());
    EXPECT_EQ("", table.GetLanguage());
    std::string text;
    EXPECT_FALSE(table.LookupFamilyName(3, text));
    EXPECT_TRUE(table.LookupFamilyName(9, text));
    // Error texts add up over loads: 17 comes from the first document and 18 from the second.
    EXPECT_TRUE(table.LookupErrorString(17, text));
    EXPECT_TRUE(table.LookupErrorString(18, text));
    CTakeMutex lock(nullptr, false);
    // An empty position means that the arguments of the first document are gone as well.
    EXPECT_FALSE(table.GetFirstArgumentPosition(lock));
}

TEST(APIDefinitionDocument, ADocumentNamingOneKeywordTwiceKeepsTheLast) {
    // A template whose %s is replaced below, giving two definitions that share keyword 4 and
    // argument 1 and differ only in name.
    const std::string definition = R"(<Definition><Identifier>4</Identifier><Name>%s</Name><Description/>
      <Attributes>1</Attributes><Storage>0</Storage><Access>0</Access><ParamTableFamily>1</ParamTableFamily>
      <ParamTableNumber>1</ParamTableNumber><Argument>1</Argument></Definition>)";
    std::string twice;
    for (const char* name : {"Old", "New"}) {
        std::string one = definition;
        // The 2 is the length of the placeholder, so the name takes exactly its place.
        one.replace(one.find("%s"), 2, name);
        twice += one;
    }
    const std::string path = WriteDocument("twice.xml", R"(<Arguments><Argument><Identifier>1</Identifier><Name>A</Name>
      <Type>0</Type><Min>0</Min><Max>3</Max></Argument></Arguments><Definitions>)" + twice + "</Definitions>");
    CAPIDefinitionTable table;
    ASSERT_TRUE(table.LoadFromXML(path, false));
    CTakeMutex lock(nullptr, false);
    EXPECT_EQ("New", table.LookupDefinition(4, lock)->GetName());
    const CAPIArgumentDefinition* argument = table.LookupArgument(1, lock);
    // The argument keeps a list of the definitions using it. Replacing a definition must also take
    // the old one off that list, or the argument would still point at the replaced object.
    ASSERT_EQ(1u, argument->GetDefinitions().size());
    EXPECT_EQ("New", argument->GetDefinitions()[0]->GetName());
}

}  // namespace
}  // namespace vm::vorn

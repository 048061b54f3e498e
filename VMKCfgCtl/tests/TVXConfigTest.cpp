// The controller configuration object as install scripts use it: late-bound calls, then the
// rendering into an INI object of the library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DispatchTestHelper.h"
#include "VMKCfgCtl/LibraryMessage.h"
#include "VMKCfgCtl/TVXConfig.h"
#include "VMKCfgCtl/VeldINICtl.h"

namespace vmkcfg {
namespace {

using test::Late;
using test::Str;
using vm::com::ComPtr;
using vm::com::Variant;

// Gives two views of one configuration object: tvx makes late-bound calls as a script would, and
// obj reaches the stored fields directly. Since tvx is initialised from obj, obj has to be
// declared before it.
struct Tvx {
  ComPtr<CTVXConfig> obj = vm::com::MakeObject<CTVXConfig>();
  ComPtr<CVeldINICtl> ini = vm::com::MakeObject<CVeldINICtl>();
  Late tvx{static_cast<ITVXConfig*>(obj.Get())};

  // Renders into a fresh INI object and returns a value of it ("<none>" when missing).
  std::string Rendered(const std::string& section, const std::string& name) {
    Render();
    return Value(section, name);
  }
  // Each rendering goes into a new INI object that replaces the last one, so old values can't
  // satisfy a later check. Rendered renders again on each call, while Value only reads the current
  // object.
  void Render() {
    ini = vm::com::MakeObject<CVeldINICtl>();
    // The cast goes through IVeldINICtl to choose which interface's IDispatch is passed.
    tvx.Call("RenderConfiguration", {Variant(static_cast<IDispatch*>(static_cast<IVeldINICtl*>(ini.Get())))});
    EXPECT_EQ(S_OK, tvx.hr) << tvx.error.description;
  }
  std::string Value(const std::string& section, const std::string& name) {
    const INIValue* v = LiveValue(ini->Document(), section, name);
    return v ? v->m_strValue : "<none>";
  }
};

TEST(TVXConfig, SoftLimitsFollowRangeAndHomeDirection) {
  struct Case {
    double stroke, range;
    bool homeNeg;
    const char *neg, *pos;
  };
  // A negative range is itself the lower limit, and the stroke is added for the upper one: 10 and
  // -0.1 give -0.1 to 9.9. A positive range is the length of travel, placed on the side away from
  // home: 7.5 gives 0 to 7.5 when homing negative and -7.5 to 0 otherwise.
  const Case cases[] = {{10, -0.1, false, "-0.1", "9.9"}, {8, 7.5, true, "0", "7.5"}, {8, 7.5, false, "-7.5", "0"}};
  for (const Case& c : cases) {
    Tvx t;
    // The methods report success as -1 and refusal as 0.
    EXPECT_EQ(-1, t.tvx.Call("AddAxis", {LONG(0), "X", c.stroke, c.range, c.homeNeg}).lVal);
    EXPECT_EQ(c.neg, t.Rendered("Axis0", "SoftLimNeg")) << c.stroke << " " << c.range;
    EXPECT_EQ(c.pos, t.Value("Axis0", "SoftLimPos"));
    EXPECT_EQ("X", t.Value("Axis0", "ID"));
    EXPECT_EQ(c.homeNeg ? "1" : "0", t.Value("Axis0", "HomeNegDir"));
    // AddAxis takes no feed, so the value is left out instead of being written as 0. AddAxisEx
    // below does supply one.
    EXPECT_EQ("<none>", t.Value("Axis0", "MaxFeed"));
  }
}

TEST(TVXConfig, AxesAreNumberedOverFilledSlotsAndSlotsAreTakenOnce) {
  Tvx t;
  EXPECT_EQ(-1, t.tvx.Call("AddAxisEx", {LONG(1), "Y", 300.0, 8.0, -0.1, false}).lVal);
  EXPECT_EQ(-1, t.tvx.Call("AddAxis", {LONG(3), "A", 360.0, 0.0, false}).lVal);
  // Slot 1 already holds Y, so the call is refused and Y stays. Slot 4 is refused further down
  // because axis slots run from 0 to 3.
  EXPECT_EQ(0, t.tvx.Call("AddAxis", {LONG(1), "Z", 4.0, 0.0, false}).lVal);
  EXPECT_EQ(E_INVALIDARG, t.tvx.hr);
  t.tvx.Call("AddAxis", {LONG(4), "B", 4.0, 0.0, false});
  EXPECT_EQ(E_INVALIDARG, t.tvx.hr);
  // Slots 1 and 3 are filled, yet they render as Axis0 and Axis1: section numbers count filled
  // slots and don't repeat the slot index.
  EXPECT_EQ("Y", t.Rendered("Axis0", "ID"));
  EXPECT_EQ("300", t.Value("Axis0", "MaxFeed"));
  EXPECT_EQ("A", t.Value("Axis1", "ID"));
  EXPECT_EQ("2", t.Value("Settings", "NumAxes"));
  Tvx noId;
  noId.tvx.Call("AddAxis", {LONG(0), "", 1.0, 0.0, false});
  EXPECT_EQ("", noId.Rendered("Axis0", "ID"));
}

TEST(TVXConfig, ConfigureAxisNeedsTheAxisOnlyForTheFirstFour) {
  Tvx t;
  // Only the two indexes and KP vary between the calls, the other arguments stay fixed. The last
  // two, 3 and 4, are the limit inputs checked below.
  auto configure = [&](LONG index, LONG tvxIndex, double kp) {
    return t.tvx
        .Call("ConfigureAxis", {index, tvxIndex, 8000.0, kp, 0.5, 40.0, 0.0, 0.0, 1000.0, 15.0, 15.0, 2000.0, LONG(3),
                                LONG(4)})
        .lVal;
  };
  // Index 2 is among the first four and no axis was added there, so it is refused. Index 5 needs
  // no axis, and 8 lies past the last slot.
  EXPECT_EQ(0, configure(2, 2, 12));
  EXPECT_EQ(E_INVALIDARG, t.tvx.hr);
  EXPECT_EQ(-1, configure(5, 5, 7));
  EXPECT_EQ(0, configure(8, 1, 7));
  EXPECT_EQ(E_INVALIDARG, t.tvx.hr);
  // With the axis (homing to its negative end): limit inputs and the home input follow.
  t.tvx.Call("AddAxis", {LONG(0), "X", 10.0, -0.1, true});
  EXPECT_EQ(-1, configure(0, 0, 12));
  // Input numbers are stored plus one, so 3 and 4 become 4 and 5. Entry 100, the home input,
  // repeats the 4 of entry 96 because this axis homes to its negative end.
  EXPECT_EQ(4, t.obj->m_inMap[96]);
  EXPECT_EQ(5, t.obj->m_inMap[104]);
  EXPECT_EQ(4, t.obj->m_inMap[100]);
  EXPECT_EQ(0, configure(0, 0, 12));  // slot taken
  // Slots 5 and 0 were configured but only one axis was added, so the result follows the
  // configured slots.
  EXPECT_EQ(2, t.tvx.Get("AxesDefined").lVal);
}

TEST(TVXConfig, TuningSlotsArePackedForTheListsAndStayPacked) {
  Tvx t;
  for (LONG i : {0, 2}) t.tvx.Call("AddAxis", {i, std::string(1, "XYZ"[i]), 10.0, 0.0, false});
  // The values are derived from the slot, so each list entry shows where it came from: SPU is 100,
  // 300 and 600 for slots 0, 2 and 5, and KP is the slot number.
  for (LONG slot : {0, 2, 5}) {
    EXPECT_EQ(-1, t.tvx.Call("ConfigureAxis", {slot, slot, 100.0 * (slot + 1), double(slot), 0.5, 1.0, 0.0, 0.0,
                                               1000.0, 15.0, 15.0, 2000.0, LONG(0), LONG(1)})
                      .lVal);
  }
  // The lists skip empty slots, so a position in them is not a slot number. AxisMap gives the slot
  // for each position.
  EXPECT_EQ("0 2 5", t.Rendered("TVXConfig", "AxisMap"));
  EXPECT_EQ("100 300 600", t.Value("TVXConfig", "SPU"));
  EXPECT_EQ("0 2 5", t.Value("TVXConfig", "KP"));
  EXPECT_EQ("2000 2000 2000", t.Value("TVXConfig", "FollowErr"));
  // The rendering above packed the slots in the object itself, so index 1 now returns what was
  // configured as slot 2. An index obtained before a rendering may therefore mean another axis
  // afterwards.
  Variant axis = t.tvx.Call("GetTVXAxis", {LONG(1)});
  ASSERT_EQ(VT_DISPATCH, axis.vt);
  Late a(axis.pdispVal);
  EXPECT_EQ(300.0, a.Get("SPU").dblVal);
  // The axis object writes through to its configuration: the next rendering shows 9.5 in the same
  // place, and the packed order is unchanged.
  a.Put("KP", Variant(9.5));
  EXPECT_EQ("0 9.5 5", t.Rendered("TVXConfig", "KP"));
  // An empty slot gives an object whose properties fail.
  Variant empty = t.tvx.Call("GetTVXAxis", {LONG(6)});
  ASSERT_EQ(VT_DISPATCH, empty.vt);
  Late e(empty.pdispVal);
  e.Get("SPU");
  EXPECT_TRUE(FAILED(e.hr));
  // An empty slot still yields an object, but an index past the last slot, 7, fails in the call
  // itself.
  t.tvx.Call("GetTVXAxis", {LONG(8)});
  EXPECT_EQ(E_INVALIDARG, t.tvx.hr);
}

TEST(TVXConfig, AnAxisObjectKeepsItsConfigurationAlive) {
  ComPtr<IDispatch> axis;
  {
    Tvx t;
    t.tvx.Call("ConfigureAxis", {LONG(4), LONG(4), 1.0, 2.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, LONG(0), LONG(0)});
    // When the block ends, t drops its references and the axis object's own reference is all that
    // keeps the configuration alive. Without it, the KP read below would touch a destroyed object.
    ASSERT_EQ(S_OK, t.obj->GetTVXAxis(4, axis.ReleaseAndGetAddressOf()));
  }
  Late a(axis.Get());
  EXPECT_EQ(2.0, a.Get("KP").dblVal);
}

TEST(TVXConfig, MapLinesJoinValuesWithFewerThanFourZerosBetween) {
  Tvx t;
  EXPECT_EQ(-1, t.tvx.Call("MapInput", {"CycleStart", "DIGITAL", "7"}).lVal);
  EXPECT_EQ(8, t.obj->m_inMap[32]);
  // A map line holds the first index, the number of entries and then the entries. CycleStart is
  // index 32 and digital input 7 is stored as 8, hence "32 1 8". The section is also found under a
  // different letter case.
  EXPECT_EQ("32 1 8", t.Rendered("TVXCONFIG", "InMap0"));
  // Index 36 is three zeros after 32, so both share one line of five entries.
  t.tvx.Call("MapInput", {"36", "LITERAL", "3"});
  EXPECT_EQ("32 5 8 0 0 0 3", t.Rendered("TVXConfig", "InMap0"));
  // Four zeros end a run; a run that reaches the last entry keeps its trailing zeros.
  t.tvx.Call("MapInput", {"41", "LITERAL", "1"});
  t.tvx.Call("MapInput", {"509", "LITERAL", "2"});
  t.Render();
  EXPECT_EQ("32 5 8 0 0 0 3", t.Value("TVXConfig", "InMap0"));
  EXPECT_EQ("41 1 1", t.Value("TVXConfig", "InMap1"));
  EXPECT_EQ("509 3 2 0 0", t.Value("TVXConfig", "InMap2"));
  EXPECT_EQ("<none>", t.Value("TVXConfig", "InMap3"));
  // A map with no entries produces no line at all.
  EXPECT_EQ("<none>", t.Value("TVXConfig", "OutMap0"));
}

TEST(TVXConfig, LongMapLinesAndListsAreWrittenWhole) {
  Tvx t;
  // Fills the whole map with an entry that is printed long. Each one takes 11 characters with its
  // blank, so the line has 5 + 512 * 11 = 5637 characters and must be neither cut nor split.
  for (int i = 0; i < kMapSize; ++i) t.tvx.Call("MapOutput", {std::to_string(i), "LITERAL", "-100"});
  for (LONG slot = 4; slot < 8; ++slot) {
    t.tvx.Call("ConfigureAxis", {slot, slot, 123456.789, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, LONG(0), LONG(0)});
  }
  const std::string line = t.Rendered("TVXConfig", "OutMap0");
  EXPECT_EQ(std::string("0 512") + [] {
    std::string v;
    for (int i = 0; i < kMapSize; ++i) v += " 0xffffff9c";
    return v;
  }(), line);
  EXPECT_EQ("<none>", t.Value("TVXConfig", "OutMap1"));
  // List numbers are written with six significant digits, so 123456.789 becomes 123457.
  EXPECT_EQ("123457 123457 123457 123457", t.Value("TVXConfig", "SPU"));
}

TEST(TVXConfig, PublishedDispatchIdentifiers) {
  // The numbers are fixed per name. A caller may keep an identifier it has looked up, so a new
  // method needs a new number and the existing ones must stay.
  const std::vector<std::pair<const char*, DISPID>> rows = {
      {"AddAxis", 1},           {"ConfigureAxis", 2},      {"MapInput", 3},         {"MapOutput", 4},
      {"AddADCFiltered", 5},    {"AddADCBinary", 6},       {"AddADCSteadyState", 7}, {"RenderConfiguration", 8},
      {"AddInput", 9},          {"AddOutput", 10},         {"SetADCMode", 11},      {"GetADCMode", 12},
      {"SetOptionFlag", 13},    {"GetOptionFlag", 14},     {"SetExtraFlag", 15},    {"GetExtraFlag", 16},
      {"SetInputActiveLow", 17}, {"SetOutputActiveLow", 18}, {"DefaultErrorInput", 19}, {"GetTVXAxis", 20},
      {"AddCANModule", 21},     {"AddAxisEx", 22},         {"AxesDefined", 23}};
  Tvx t;
  for (const auto& [name, id] : rows) EXPECT_EQ(id, t.tvx.Id(name)) << name;
  auto axis = vm::com::MakeObject<CTVXAxis>();
  Late a(static_cast<ITVXAxis*>(axis.Get()));
  // The axis properties are numbered from 1 in exactly the order of this list, so the order of the
  // names is part of the check.
  DISPID id = 1;
  for (const char* name : {"SPU", "KP", "KI", "KD", "KV", "KVFF", "IntRange", "Accel", "Decel", "FollowErr"}) {
    EXPECT_EQ(id++, a.Id(name)) << name;
  }
}

TEST(TVXConfig, StoredMapValuesByType) {
  struct Case {
    bool output;
    const char *name, *type, *value;
    int index;
    int32_t stored;
  };
  // LITERAL stores the number as given, with C prefixes: "077" is octal 63. DIGITAL stores it plus
  // one: 0x0A is 10 and becomes 11. The CAN rows fit 128 + 32 * node + number: CAN2 with 5 gives
  // 128 + 64 + 5 = 197, and CAN0 with 3 gives 131. The name may also be a number, as "0x10" for
  // index 16.
  const Case cases[] = {
      {false, "DoorOpen", "logical", "TRUE", 1, -1},   {false, "DoorLocked", "LOGICAL", "no", 2, -2},
      {false, "User0", "LITERAL", "-100", 50, -100},   {false, "Probe", "DIGITAL", "0x0A", 118, 11},
      {false, "KeyLock", "CAN2", "5", 34, 197},        {false, "AirOK", "STEPPER", "x", 4, 0},
      {true, "Coolant", "DIGITAL", "RELAY", 1, 16},    {true, "Vise", "LOGICAL", "TRUE", 3, 0},
      {true, "WorkLight", "STEPPER", "dir1", 2, 36},   {true, "45KSpindleForward", "CAN0", "3", 107, 131},
      {true, "User9", "LITERAL", "077", 29, 63},       {true, "0x10", "DIGITAL", "2", 16, 3},
  };
  for (const Case& c : cases) {
    // A new object for each row keeps an entry stored by one case from hiding a failure in the
    // next.
    Tvx t;
    EXPECT_EQ(-1, t.tvx.Call(c.output ? "MapOutput" : "MapInput", {c.name, c.type, c.value}).lVal) << c.name;
    EXPECT_EQ(c.stored, (c.output ? t.obj->m_outMap : t.obj->m_inMap)[c.index]) << c.name;
  }
  // Decimal down to -5, eight hexadecimal digits below.
  Tvx t;
  t.tvx.Call("MapInput", {"0", "LITERAL", "-5"});
  t.tvx.Call("MapInput", {"1", "LOGICAL", "TRUE"});
  t.tvx.Call("MapInput", {"2", "LITERAL", "-100"});
  // As a 32-bit two's complement number, -100 is 0xffffff9c. Three neighbouring entries share one
  // line that starts at index 0.
  EXPECT_EQ("0 3 -5 -1 0xffffff9c", t.Rendered("TVXConfig", "InMap0"));
}

TEST(TVXConfig, UnreadableNamesTypesAndValuesFailWithTheirTextsAndStoreNothing) {
  struct Case {
    const char* method;
    const char *name, *type, *value;
    const char* text;
    HRESULT hr;
  };
  // An hr of 0 in a row means that only failure and the text are checked, not the exact code. The
  // last three rows give the same text as an unknown name but must return E_INVALIDARG: 512 and
  // 0x200 are the first index past the map.
  const Case cases[] = {
      {"MapInput", "CycleStart", "ANALOG", "1", "Invalid MapTo Type!", 0},
      {"MapInput", "CycleStart", "DIGITAL", "x", "Invalid InputValue Type", 0},
      {"MapOutput", "Coolant", "DIGITAL", "-1", "Invalid OutputValue Type", 0},
      {"MapOutput", "Coolant", "STEPPER", "PULSE4", "Invalid Stepper OutputValue Type", 0},
      {"MapInput", "NoSuchInput", "DIGITAL", "1", "Invalid VirtualInput Name!", 0},
      {"MapInput", "12abc", "DIGITAL", "1", "Invalid VirtualInput Name!", 0},
      {"MapOutput", "NoSuchOutput", "DIGITAL", "1", "Invalid VirtualOutput Name!", 0},
      // Outside the 512-entry maps.
      {"MapInput", "512", "DIGITAL", "1", "Invalid VirtualInput Name!", E_INVALIDARG},
      {"MapInput", "-1", "DIGITAL", "1", "Invalid VirtualInput Name!", E_INVALIDARG},
      {"MapOutput", "0x200", "DIGITAL", "1", "Invalid VirtualOutput Name!", E_INVALIDARG},
  };
  for (const Case& c : cases) {
    Tvx t;
    t.tvx.Call(c.method, {c.name, c.type, c.value});
    EXPECT_TRUE(FAILED(t.tvx.hr)) << c.name;
    EXPECT_EQ(c.text, t.tvx.error.description) << c.name << " " << c.value;
    if (c.hr != 0) {
      EXPECT_EQ(c.hr, t.tvx.hr) << c.name;
    }
    // The OR is zero only if both entries are zero, so one check covers both maps. ASSERT stops at
    // the first bad entry instead of reporting up to 512 of them.
    for (int i = 0; i < kMapSize; ++i) ASSERT_EQ(0, t.obj->m_inMap[i] | t.obj->m_outMap[i]) << c.name;
  }
  Tvx t;
  // A name followed by blanks is still a number; an empty name is 0.
  EXPECT_EQ(-1, t.tvx.Call("MapInput", {"7  ", "LITERAL", "9"}).lVal);
  EXPECT_EQ(9, t.obj->m_inMap[7]);
  EXPECT_EQ(-1, t.tvx.Call("MapInput", {"", "LITERAL", "4"}).lVal);
  EXPECT_EQ(4, t.obj->m_inMap[0]);
}

TEST(TVXConfig, ActiveLowListsClearOrSetMaskBits) {
  Tvx t;
  // The masks start with all bits set, and making an input active low clears its bit. Bits 3 and 5
  // are 0x28, which leaves 0x...ffd7. Passing false sets bit 5 again, so only bit 3 stays cleared.
  t.tvx.Call("SetInputActiveLow", {"3,5", true});
  EXPECT_EQ(S_OK, t.tvx.hr);
  EXPECT_EQ("0xffffffffffffffd7", t.Rendered("TVXConfig", "ActiveInLevel"));
  t.tvx.Call("SetInputActiveLow", {"5", false});
  EXPECT_EQ(~uint64_t{0x8}, t.obj->m_activeInLevel);
  // "all" stands for the whole mask in either letter case and needs no list of numbers.
  t.tvx.Call("SetOutputActiveLow", {"all", true});
  EXPECT_EQ("0x0", t.Rendered("TVXConfig", "ActiveOutLevel"));
  t.tvx.Call("SetOutputActiveLow", {"ALL", false});
  EXPECT_EQ(~uint64_t{0}, t.obj->m_activeOutLevel);
  // Blanks and semicolons separate entries as commas do, and hexadecimal is accepted: bits 63, 1
  // and 2 make 0x8000000000000006.
  t.tvx.Call("SetOutputActiveLow", {"0x3f 1;2", true});
  EXPECT_EQ(~uint64_t{0x8000000000000006}, t.obj->m_activeOutLevel);
  // A bit outside the 64-bit mask is refused and nothing changes.
  for (const char* list : {"2,64", "100"}) {
    const uint64_t before = t.obj->m_activeInLevel;
    t.tvx.Call("SetInputActiveLow", {list, true});
    EXPECT_EQ(E_INVALIDARG, t.tvx.hr) << list;
    EXPECT_EQ(before, t.obj->m_activeInLevel) << list;
  }
}

// The message presenter is a plain function pointer and can't capture anything, so it reaches the
// test's vector through this pointer. The pointer is valid only while that test runs.
std::vector<std::string>* g_tvxShown = nullptr;
void RecordTvxMessage(const char* text) { g_tvxShown->push_back(text); }

TEST(TVXConfig, CanModulesAndTheirErrors) {
  std::vector<std::string> shown;
  g_tvxShown = &shown;
  // The earlier presenter is kept and put back at the end. Otherwise a later message would be
  // recorded through a null pointer.
  const auto previous = VMKCfgCtlSetMessagePresenter(&RecordTvxMessage);
  Tvx t;
  t.tvx.Call("AddCANModule", {"INOUT24", LONG(1), LONG(12)});
  EXPECT_EQ(S_OK, t.tvx.hr);
  t.tvx.Call("AddCANModule", {"in8", LONG(0), LONG(3)});
  t.tvx.Call("AddCANModule", {"RELAY8", LONG(3), LONG(7)});
  // The position in each list is the node index. INOUT24 at node 1 puts its 12 into both the input
  // and the output map, IN8 only into the first and RELAY8 only into the second.
  EXPECT_EQ("3 12 0 0", t.Rendered("TVXConfig", "CANInMap"));
  EXPECT_EQ("1 8 0 0", t.Value("TVXConfig", "CANInType"));
  EXPECT_EQ("0 12 0 7", t.Value("TVXConfig", "CANOutMap"));
  EXPECT_EQ("0 8 0 3", t.Value("TVXConfig", "CANOutType"));
  EXPECT_TRUE(shown.empty());
  t.tvx.Call("AddCANModule", {"OUT16", LONG(0), LONG(1)});
  EXPECT_EQ(E_INVALIDARG, t.tvx.hr);
  t.tvx.Call("AddCANModule", {"OUT8", LONG(4), LONG(1)});
  EXPECT_EQ(E_INVALIDARG, t.tvx.hr);
  // Both refusals show a message in addition to returning E_INVALIDARG. The successful calls
  // before them showed none.
  EXPECT_EQ((std::vector<std::string>{"Unknown CAN Module Type: OUT16", "Invalid CAN Node Index (4)"}), shown);
  VMKCfgCtlSetMessagePresenter(previous);
  g_tvxShown = nullptr;
}

TEST(TVXConfig, AdcModesFlagsAndDefaultErrorInput) {
  Tvx t;
  EXPECT_EQ("4 4 4 4 4 4 4 4", t.Rendered("TVXConfig", "ADCModes"));
  // The default error input is written only once it has been set, while the modes and option flags
  // are written with their defaults.
  EXPECT_EQ("<none>", t.Value("TVXConfig", "DefaultErrorInput"));
  EXPECT_EQ("0x0", t.Value("Settings", "Options"));
  t.tvx.Call("SetADCMode", {LONG(2), LONG(1)});
  EXPECT_EQ(1, t.tvx.Call("GetADCMode", {LONG(2)}).lVal);
  t.tvx.Call("SetADCMode", {LONG(8), LONG(1)});
  EXPECT_EQ(E_INVALIDARG, t.tvx.hr);
  // Setting 0x30 and then clearing 0x10 leaves 0x20: the calls change only the bits they name.
  t.tvx.Call("SetOptionFlag", {LONG(0x30), true});
  t.tvx.Call("SetOptionFlag", {LONG(0x10), false});
  // One common bit is enough: 0x21 shares 0x20 with the stored flags although 0x01 is not set.
  EXPECT_EQ(VARIANT_TRUE, t.tvx.Call("GetOptionFlag", {LONG(0x21)}).boolVal);
  EXPECT_EQ(VARIANT_FALSE, t.tvx.Call("GetOptionFlag", {LONG(0x10)}).boolVal);
  t.tvx.Call("SetExtraFlag", {LONG(0x1a), true});
  t.tvx.Put("DefaultErrorInput", Variant("EncoderError"));
  EXPECT_EQ("116", Str(t.tvx.Get("DefaultErrorInput")));
  t.Render();
  EXPECT_EQ("4 4 1 4 4 4 4 4", t.Value("TVXConfig", "ADCModes"));
  EXPECT_EQ("116", t.Value("TVXConfig", "DefaultErrorInput"));
  EXPECT_EQ("0x20", t.Value("Settings", "Options"));
  EXPECT_EQ("0x1a", t.Value("Settings", "ExtraFlags"));
  t.tvx.Put("DefaultErrorInput", Variant("Nonsense"));
  EXPECT_EQ("Invalid VirtualInput Name!", t.tvx.error.description);
  // Here an empty name removes the setting and reads back as -1. In MapInput an empty name means
  // index 0.
  t.tvx.Put("DefaultErrorInput", Variant(""));
  EXPECT_EQ("-1", Str(t.tvx.Get("DefaultErrorInput")));
}

TEST(TVXConfig, InputsOutputsAndAnalogueInputsRenderBySlot) {
  Tvx t;
  t.tvx.Call("AddInput", {LONG(0), "Door switch", "DoorOpen", LONG(1), "Door open", "Door closed", false, true});
  t.tvx.Call("AddInput", {LONG(0), "Probe", "Probe", "", "", "", true, false});  // slot 0 taken: goes to 1
  // 49 is the last output slot. The search for a free slot only goes upward from the requested
  // one, so the next output at 49 finds no place.
  t.tvx.Call("AddOutput", {LONG(49), "Coolant pump", "Coolant", "", "", "", false, false, true, "Drawbar"});
  t.tvx.Call("AddOutput", {LONG(49), "Light", "WorkLight", "", "", "", false, false, false, ""});
  EXPECT_EQ(E_INVALIDARG, t.tvx.hr);  // no free slot from 49 up
  // The unknown name is refused before anything is stored, so Input3 must not appear in the
  // rendering.
  t.tvx.Call("AddInput", {LONG(3), "Bad", "NotAnInput", "", "", "", false, false});
  EXPECT_EQ("Invalid VirtualInput Name!", t.tvx.error.description);
  EXPECT_EQ(-1, t.tvx.Call("AddADCFiltered", {LONG(5), LONG(2), LONG(114), LONG(-10), LONG(10), LONG(2), LONG(1),
                                              LONG(0), LONG(100)})
                    .lVal);
  // Unlike inputs and outputs, an analogue entry whose slot is taken goes to the first free slot
  // from the start, so this one lands in ADCMap0.
  EXPECT_EQ(-1, t.tvx.Call("AddADCBinary", {LONG(5), LONG(3), "SpindleLoadWarn", LONG(100), LONG(200)}).lVal);
  EXPECT_EQ(-1, t.tvx.Call("AddADCSteadyState", {LONG(7), LONG(1), "AirOK", LONG(1), LONG(2), LONG(3), LONG(4),
                                                 LONG(5)})
                    .lVal);
  t.tvx.Call("AddADCBinary", {LONG(128), LONG(3), "Probe", LONG(1), LONG(2)});
  EXPECT_EQ(E_INVALIDARG, t.tvx.hr);
  t.Render();
  EXPECT_EQ("Door switch", t.Value("Input0", "Desc"));
  EXPECT_EQ("1", t.Value("Input0", "MapTo"));
  EXPECT_EQ("1", t.Value("Input0", "TBBtn"));
  EXPECT_EQ("Door closed", t.Value("Input0", "OffDesc"));
  // Flags that are false leave no value behind instead of a 0, while Invert, passed as true for
  // this input, is written as 1.
  EXPECT_EQ("<none>", t.Value("Input0", "Ignore"));
  EXPECT_EQ("1", t.Value("Input0", "Invert"));
  EXPECT_EQ("118", t.Value("Input1", "MapTo"));
  EXPECT_EQ("<none>", t.Value("Input1", "TBBtn"));
  EXPECT_EQ("1", t.Value("Input1", "Ignore"));
  EXPECT_EQ("<none>", t.Value("Input3", "Desc"));
  EXPECT_EQ("1", t.Value("Output49", "MapTo"));
  EXPECT_EQ("1", t.Value("Output49", "Reset"));
  EXPECT_EQ("100", t.Value("Output49", "ControlInput"));
  EXPECT_EQ("2", t.Value("ADCMap5", "Type"));
  EXPECT_EQ("-10", t.Value("ADCMap5", "FMin"));
  EXPECT_EQ("100", t.Value("ADCMap5", "FRange"));
  EXPECT_EQ("3", t.Value("ADCMap0", "Type"));  // slot 5 taken: the first free slot
  EXPECT_EQ("115", t.Value("ADCMap0", "MapTo"));
  EXPECT_EQ("200", t.Value("ADCMap0", "BMinOn"));
  EXPECT_EQ("4", t.Value("ADCMap7", "MapTo"));
  EXPECT_EQ("5", t.Value("ADCMap7", "SCount"));
}

TEST(TVXConfig, RenderingUpdatesExistingValuesInPlace) {
  Tvx t;
  t.tvx.Call("AddAxis", {LONG(0), "X", 10.0, 0.0, false});
  // The section exists beforehand in another letter case, with one value the rendering also writes
  // and one it doesn't know. ParseLine adds to the section just created.
  t.ini->Document().AddSection("axis0");
  t.ini->Document().ParseLine("Stroke=1");
  t.ini->Document().ParseLine("Keep=me");
  // Called directly because Render would replace the INI object and lose the values prepared
  // above.
  t.tvx.Call("RenderConfiguration", {Variant(static_cast<IDispatch*>(static_cast<IVeldINICtl*>(t.ini.Get())))});
  EXPECT_EQ("10", t.Value("Axis0", "Stroke"));
  EXPECT_EQ("me", t.Value("Axis0", "Keep"));
  int axisSections = 0;
  // Counts both spellings, so a rendering that added its own Axis0 beside axis0 would give 2.
  for (const auto& s : t.ini->Document().m_sections) axisSections += s->m_strName == "axis0" || s->m_strName == "Axis0";
  EXPECT_EQ(1, axisSections);
}

}  // namespace
}  // namespace vmkcfg

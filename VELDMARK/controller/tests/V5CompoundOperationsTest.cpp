/*
 * Runs the V5 wrapper against a recording control and checks the operations that turn one request
 * into several calls, into arrays or into a derived value. A test connects with a card number,
 * scripts the control's values, errors or handlers, calls the wrapper, and compares the recorded
 * calls, the log and the returned code. The number given to ConnectAs matters, since node setup
 * and firmware loading differ with it. Recorded calls and log lines pile up within a test, so they
 * are cleared before a part that counts them afresh.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "V5Fixture.h"
#include "inprocess/FirmwareFiles.h"
#include "VELDMARK/controller/ProdInfoFile.h"
#include "platform/com/SafeArray.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::testing {
namespace {

namespace id = vorn_dispid;
using vm::com::Variant;

// Copies a one-dimensional, zero-based array out of a VARIANT. T must be the C++ type of vt,
// because the elements are read through a plain cast. A wrong type fails the test and gives an
// empty vector, which keeps the cast from running on foreign data; a null array of the right type
// also reads as empty.
template <class T>
std::vector<T> Elements(const VARIANT& value, VARTYPE vt) {
  std::vector<T> out;
  EXPECT_EQ(value.vt, VT_ARRAY | vt);
  if (value.vt != (VT_ARRAY | vt) || !value.parray) return out;
  EXPECT_EQ(SafeArrayGetDim(value.parray), 1u);
  LONG lower = -1;
  SafeArrayGetLBound(value.parray, 1, &lower);
  EXPECT_EQ(lower, 0);
  void* data = nullptr;
  SafeArrayAccessData(value.parray, &data);
  const T* items = static_cast<const T*>(data);
  // The copy has to happen before the unaccess call, since the data pointer is valid only while
  // the array is being accessed.
  out.assign(items, items + vm::com::SafeArrayTotalCount(value.parray));
  SafeArrayUnaccessData(value.parray);
  return out;
}

// Word 275 is answered from analogue input 3, scaled so that 100 percent is 2048 counts and
// sign-extended to 16 bits. So 50 gives 1024 (0x0400), -50 gives -1024 (0xFC00), and 0.05 gives
// 1.024, which becomes 1.
TEST_F(V5Test, AnalogueInputsReadAsSigned12BitCounts) {
  ConnectAs(3);
  const std::pair<float, std::uint16_t> cases[] = {
      {-100.0f, 0xF800}, {0.0f, 0x0000}, {100.0f, 0x0800}, {50.0f, 0x0400}, {-50.0f, 0xFC00}, {0.05f, 0x0001},
  };
  for (const auto& [percent, word] : cases) {
    SCOPED_TRACE(percent);
    control.ClearCalls();
    log.Clear();
    control.SetValue(id::ADC, Variant(percent));
    // A value that is in none of the cases, so that even the expected 0 proves the wrapper wrote
    // the word.
    std::uint16_t value = 0x7777;
    EXPECT_EQ(wrapper.GetDPRWord(275, &value), 0);
    EXPECT_EQ(value, word);
    const RecordedCall call = OnlyCall();
    EXPECT_EQ(call.id, id::ADC);
    EXPECT_EQ(call.args[0].iVal, 3);
    EXPECT_EQ(log.All(), std::vector<std::string>{"getADC"});
  }
}

// The word takes the low half of the output bank and sets 0x1000 while the relay is on: 0x00030005
// with the relay on gives 0x1005, and the 3 in the upper half does not show.
TEST_F(V5Test, Word282CombinesOutputBankAndRelay) {
  ConnectAs(3);
  std::uint16_t value = 0;
  control.SetValue(id::Out, Variant(LONG{0x00030005}));
  control.SetValue(id::Relay, Variant(true));
  EXPECT_EQ(wrapper.GetDPRWord(282, &value), 0);
  EXPECT_EQ(value, 0x1005);
  control.SetValue(id::Relay, Variant(false));
  EXPECT_EQ(wrapper.GetDPRWord(282, &value), 0);
  EXPECT_EQ(value, 0x0005);

  control.SetError(id::Out, 41);
  // Preset again to show that a failed read sets the word to 0 instead of leaving the caller's old
  // value.
  value = 0x7777;
  EXPECT_EQ(wrapper.GetDPRWord(282, &value), 41);
  EXPECT_EQ(value, 0);
  control.SetError(id::Relay, 42);
  EXPECT_EQ(wrapper.GetDPRWord(282, &value), 42);  // both failed: the relay read's code
  // With the output bank readable again, the relay's failure alone still fails the whole word.
  control.SetError(id::Out, 0);
  EXPECT_EQ(wrapper.GetDPRWord(282, &value), 42);
}

// A word without a special meaning is read as a 32-bit value under the same index and cut to its
// low half, so 0x12345678 gives 0x5678. A failed read returns the control's code and sets the word
// to 0.
TEST_F(V5Test, OtherWordsAreTheLow16BitsOfTheMemoryWord) {
  ConnectAs(3);
  control.SetValue(id::DPRLong, Variant(LONG{0x12345678}));
  std::uint16_t value = 0;
  EXPECT_EQ(wrapper.GetDPRWord(0x300, &value), 0);
  EXPECT_EQ(value, 0x5678);
  EXPECT_EQ(OnlyCall().args[0].iVal, 0x300);
  control.SetError(id::DPRLong, 67);
  EXPECT_EQ(wrapper.GetDPRWord(0x300, &value), 67);
  EXPECT_EQ(value, 0);
}

TEST_F(V5Test, VectorMovesSendAxesAndSinglePrecisionValuesAsArrays) {
  ConnectAs(3);
  // The last axis does not fit 16 bits: as a SHORT, 0x10001 keeps only its low half and arrives as
  // 1. The wrapper sends it on without refusing it.
  const std::int32_t axes[] = {2, 0, 0x10001};
  const double positions[] = {1.5, -2.25, 1e-9};
  EXPECT_EQ(wrapper.SetVectorA(3, axes, positions), 0);
  EXPECT_EQ(wrapper.VectorR(3, axes, positions), 0);
  const auto calls = control.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].id, id::VectorA);
  EXPECT_EQ(calls[1].id, id::VectorR);
  for (const RecordedCall& call : calls) {
    EXPECT_EQ(call.kind, DISPATCH_METHOD);
    ASSERT_EQ(call.args.size(), 3u);
    EXPECT_EQ(call.args[0].iVal, 3);
    EXPECT_EQ(Elements<SHORT>(call.args[1], VT_I2), (std::vector<SHORT>{2, 0, 1}));
    // The positions arrive as the doubles rounded to float. 1.5 and -2.25 are exact in both types,
    // while 1e-9 has to match the nearest float.
    EXPECT_EQ(Elements<FLOAT>(call.args[2], VT_R4), (std::vector<FLOAT>{1.5f, -2.25f, 1e-9f}));
  }
  EXPECT_EQ(log.All(), (std::vector<std::string>{"SetVectorA", "VectorR"}));
}

// Eight axes are the most a request holds. Nine, a negative count or a null axis array give 1066
// before the control is called. The eight accepted axes are all 0 here, so repeated axis numbers
// are not refused at this level.
TEST_F(V5Test, VectorMovesBeyondTheRequestArraysAreRefused) {
  ConnectAs(3);
  std::int32_t axes[9] = {};
  double positions[9] = {};
  EXPECT_EQ(wrapper.SetVectorA(8, axes, positions), 0);
  control.ClearCalls();
  EXPECT_EQ(wrapper.SetVectorA(9, axes, positions), 1066);
  EXPECT_EQ(wrapper.VectorR(9, axes, positions), 1066);
  EXPECT_EQ(wrapper.VectorR(-1, axes, positions), 1066);
  EXPECT_EQ(wrapper.SetVectorA(2, nullptr, positions), 1066);
  EXPECT_TRUE(control.Calls().empty());
}

// A refused SetVectorA logs the refusal, the count of axes and one line per axis, with positions
// printed to six decimals. The lines use the axis numbers passed in, 0 and 2, not their places in
// the array.
TEST_F(V5Test, ARefusedVectorMoveNamesItsAxesAndPositions) {
  ConnectAs(3);
  control.SetError(id::VectorA, 59);
  control.SetError(id::VectorR, 59);
  const std::int32_t axes[] = {0, 2};
  const double positions[] = {1.5, -0.25};
  EXPECT_EQ(wrapper.SetVectorA(2, axes, positions), 59);
  const std::string refusal =
      "VORN5: SetVectorA returns (59) : Move buffer full\tThe move cannot be loaded into the move buffer because it is full.";
  EXPECT_EQ(log.All(), (std::vector<std::string>{refusal, " >> 2 axes", " >> Axis 0: 1.500000", " >> Axis 2: -0.250000"}));
  log.Clear();
  EXPECT_EQ(wrapper.VectorR(2, axes, positions), 59);
  // VectorR logs the refusal alone, without the lines for its axes.
  EXPECT_EQ(log.All().size(), 1u);
}

// The first forward value is the count of the values after it. A count of 3 therefore sends four
// forward values, the count included, and three reverse values, which carry no count of their own.
TEST_F(V5Test, CompensationTableSendsCountPlusOneForwardAndCountReverseValues) {
  ConnectAs(3);
  const float forward[] = {3, 0.1f, 0.2f, 0.3f};
  const float reverse[] = {-0.1f, -0.2f, -0.3f};
  EXPECT_EQ(wrapper.setPrecisionTable(1, forward, reverse), 0);
  RecordedCall call = OnlyCall();
  EXPECT_EQ(call.id, id::PrecisionTable);
  EXPECT_EQ(call.args[0].iVal, 1);
  EXPECT_EQ(Elements<FLOAT>(call.args[1], VT_R4), (std::vector<FLOAT>{3, 0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(Elements<FLOAT>(call.args[2], VT_R4), (std::vector<FLOAT>{-0.1f, -0.2f, -0.3f}));

  control.ClearCalls();
  // A count of 0 is a valid table: the count itself is still sent, the reverse array goes out
  // empty, and the reverse pointer may be null because nothing is read through it.
  const float none[] = {0};
  EXPECT_EQ(wrapper.setPrecisionTable(1, none, nullptr), 0);
  call = OnlyCall();
  EXPECT_EQ(Elements<FLOAT>(call.args[1], VT_R4), (std::vector<FLOAT>{0}));
  EXPECT_TRUE(Elements<FLOAT>(call.args[2], VT_R4).empty());

  control.ClearCalls();
  // These tables hold nothing but their count, so the count has to be judged before any value
  // behind it is read. NaN needs care in a range check, since it compares false with both limits.
  const float bad[][1] = {{-1}, {std::numeric_limits<float>::quiet_NaN()}, {1e9f}};
  for (const auto& table : bad) EXPECT_EQ(wrapper.setPrecisionTable(1, table, reverse), 1066);
  EXPECT_EQ(wrapper.setPrecisionTable(1, nullptr, reverse), 1066);
  EXPECT_TRUE(control.Calls().empty());
}

// The node number packs the bus into its upper byte: 0x105 becomes bus 2, counted from 1, and node
// 5. Only the low byte of the type is sent, so 0x1FE arrives as 0xFE.
TEST_F(V5Test, NodeTypeOnTheSecondBusIsSentAsIs) {
  ConnectAs(3);
  EXPECT_EQ(wrapper.PutNodeType(0x105, 0x1FE), 0);
  const RecordedCall call = OnlyCall();
  EXPECT_EQ(call.id, id::NodeType);
  EXPECT_EQ(call.kind, DISPATCH_PROPERTYPUT);
  ASSERT_EQ(call.args.size(), 3u);
  EXPECT_EQ(call.args[0].iVal, 2);
  EXPECT_EQ(call.args[1].iVal, 5);
  EXPECT_EQ(call.args[2].iVal, 0xFE);
  EXPECT_EQ(log.All(), std::vector<std::string>{"PutNodeType "});
}

// With card number 4, setting a node's type becomes a sequence of calls: reset the bus, send the
// type, scan for the node, connect it. The reset belongs to the first node only, because repeating
// it would disturb nodes that are already connected.
TEST_F(V5Test, CanOpenNodesResetTheBusOnceThenScanAndConnect) {
  ConnectAs(4);
  EXPECT_EQ(wrapper.PutNodeType(7, 3), 0);
  std::vector<DISPID> ids;
  for (const RecordedCall& call : control.Calls()) ids.push_back(call.id);
  EXPECT_EQ(ids, (std::vector<DISPID>{id::DoCANBusReset, id::NodeType, id::DoNodeScan, id::Connect}));
  const auto calls = control.Calls();
  EXPECT_EQ(calls[0].args[0].iVal, 1);
  EXPECT_EQ(calls[1].args[2].iVal, 0);  // the requested type is not sent on this bus
  EXPECT_EQ(calls[2].args[1].iVal, 7);
  ASSERT_EQ(calls[3].args.size(), 4u);
  EXPECT_EQ(calls[3].kind, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(calls[3].args[0].iVal, 1);
  EXPECT_EQ(calls[3].args[1].iVal, 1);
  EXPECT_EQ(calls[3].args[2].iVal, 7);
  EXPECT_EQ(calls[3].args[3].iVal, 1);
  EXPECT_EQ(log.All(), (std::vector<std::string>{"CanBusReset ", "PutNodeType ", "DoNodeScan ", "Connect "}));

  // For the second node the expected list starts at NodeType, which shows that the wrapper
  // remembers the earlier reset.
  control.ClearCalls();
  control.SetError(id::DoNodeScan, 21);
  EXPECT_EQ(wrapper.PutNodeType(8, 3), 0);  // a failed scan is reported; the connect decides
  ids.clear();
  for (const RecordedCall& call : control.Calls()) ids.push_back(call.id);
  EXPECT_EQ(ids, (std::vector<DISPID>{id::NodeType, id::DoNodeScan, id::Connect}));
  // The scan is still set to fail with 21, yet the result is 104: the connect's code is the one
  // returned.
  control.SetError(id::Connect, 104);
  EXPECT_EQ(wrapper.PutNodeType(8, 3), 104);
}

TEST_F(V5Test, AsyncErrorsFillTheRecordOnlyWhenPresent) {
  ConnectAs(3);
  // The handler holds this by reference, so setting it to 0 further down changes the next answer
  // without installing a new handler.
  LONG present = 1;
  control.SetHandler(id::GetAsyncError, [&](const std::vector<VARIANT*>& args, VARIANT*) -> WORD {
    // A request of the wrong shape is answered with an error code, so it shows up as a wrapper
    // result other than 0. The numbers 1138 and 1139 tell which check failed.
    if (args.size() != 4 || args[0]->vt != (VT_I4 | VT_BYREF) || args[2]->vt != (VT_VARIANT | VT_BYREF)) return 1138;
    *args[0]->plVal = present;
    *args[1]->plVal = 0x40;
    for (int which : {2, 3}) {
      VARIANT* array = args[which]->pvarVal;
      if (array->vt != (VT_ARRAY | VT_I4) || vm::com::SafeArrayTotalCount(array->parray) != 12) return 1139;
      void* data = nullptr;
      SafeArrayAccessData(array->parray, &data);
      // Gives each array its own range, 200 to 211 for the errors and 300 to 311 for the warnings,
      // so that swapped arrays or shifted entries would be noticed.
      for (int i = 0; i < 12; ++i) static_cast<LONG*>(data)[i] = which * 100 + i;
      SafeArrayUnaccessData(array->parray);
    }
    return 0;
  });
  ControllerAsyncError error;
  EXPECT_EQ(wrapper.getAsyncError(&error), 0);
  EXPECT_EQ(error.present, 1);
  EXPECT_EQ(error.misc, 0x40);
  EXPECT_EQ(error.axisErrors[0], 200);
  EXPECT_EQ(error.axisErrors[11], 211);
  EXPECT_EQ(error.axisWarnings[5], 305);

  // The handler still fills both arrays, but with present at 0 the wrapper clears the axis entries
  // in the record. The misc value is passed on all the same.
  present = 0;
  EXPECT_EQ(wrapper.getAsyncError(&error), 0);
  EXPECT_EQ(error.present, 0);
  EXPECT_EQ(error.misc, 0x40);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(error.axisErrors[i] | error.axisWarnings[i], 0);
}

// The controller's error list of axis errors (group 3, every axis): the words of each entry less
// one, then the entries, the code and the axis first; a list cut short keeps its whole entries.
TEST_F(V5Test, ActiveAxisErrorsAreTakenFromTheErrorListEntryByEntry) {
  ConnectAs(3);
  // The first word is the entry length less one: 1 means pairs, 3 means entries of four words,
  // whose last two are skipped. In the last case 10001 has no axis word behind it, so only the
  // pair 10003, 1 is kept.
  const struct {
    const char* what;
    std::vector<LONG> list;
    std::vector<std::pair<std::int32_t, std::int32_t>> errors;
  } cases[] = {
      {"none", {}, {}},
      {"pairs", {1, 10003, 1, 10000, 4}, {{10003, 1}, {10000, 4}}},
      {"entries of four words", {3, 10004, 2, 7, 7, 10005, 0, 7, 7}, {{10004, 2}, {10005, 0}}},
      {"a last entry cut short", {1, 10003, 1, 10001}, {{10003, 1}}},
  };
  for (const auto& c : cases) {
    control.SetHandler(id::ErrorList, [&](const std::vector<VARIANT*>& args, VARIANT* result) -> WORD {
      if (args.size() != 2 || args[0]->vt != VT_I2 || args[0]->iVal != 3 || args[1]->vt != VT_I4 || args[1]->lVal != -1)
        return 1138;
      SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(c.list.size()));
      void* data = nullptr;
      // An empty list still returns an array, one without elements, and there is nothing to copy
      // into it.
      if (!c.list.empty() && SafeArrayAccessData(array, &data) == S_OK) {
        std::memcpy(data, c.list.data(), c.list.size() * sizeof(LONG));
        SafeArrayUnaccessData(array);
      }
      result->vt = VT_ARRAY | VT_I4;
      result->parray = array;
      return 0;
    });
    // Starts with a stale entry, so the case without errors passes only if the wrapper empties the
    // caller's vector first.
    std::vector<ControllerAxisError> errors = {{1, 1}};
    EXPECT_EQ(wrapper.getActiveAxisErrors(&errors), 0) << c.what;
    std::vector<std::pair<std::int32_t, std::int32_t>> got;
    for (const ControllerAxisError& e : errors) got.emplace_back(e.code, e.axis);
    EXPECT_EQ(got, c.errors) << c.what;
  }
  // The error set here has to win over the handler that the loop left installed for the same
  // member.
  control.SetError(id::ErrorList, 66);
  std::vector<ControllerAxisError> errors;
  EXPECT_EQ(wrapper.getActiveAxisErrors(&errors), 66);
  control.ClearCalls();
  EXPECT_EQ(wrapper.clearActiveAxisErrors(2), 0);
  const RecordedCall call = OnlyCall();
  EXPECT_EQ(call.id, id::DoErrorClear);
  ASSERT_EQ(call.args.size(), 2u);
  EXPECT_EQ(call.args[0].iVal, 3);
  EXPECT_EQ(call.args[1].lVal, 2);
}

// Of the caller's record only present and misc are sent; both axis arrays go out as twelve zeros.
// Neither the 77 left by an earlier read nor the caller's own entry of 5 may reach the control.
TEST_F(V5Test, SettingAsyncErrorsSendsPresentMiscAndZeroArrays) {
  ConnectAs(3);
  control.SetHandler(id::GetAsyncError, [](const std::vector<VARIANT*>& args, VARIANT*) -> WORD {
    void* data = nullptr;
    SafeArrayAccessData(args[2]->pvarVal->parray, &data);
    static_cast<LONG*>(data)[4] = 77;  // leaves something in the object's array
    SafeArrayUnaccessData(args[2]->pvarVal->parray);
    return 0;
  });
  ControllerAsyncError error;
  // This read is only there to get the 77 into the wrapper's arrays before the call under test.
  wrapper.getAsyncError(&error);
  control.ClearCalls();
  error.present = 3;
  error.misc = 9;
  error.axisErrors[1] = 5;
  EXPECT_EQ(wrapper.SetAsyncError(error), 0);
  const RecordedCall call = OnlyCall();
  EXPECT_EQ(call.id, id::SetAsyncError);
  ASSERT_EQ(call.args.size(), 4u);
  EXPECT_EQ(call.args[0].lVal, 3);
  EXPECT_EQ(call.args[1].lVal, 9);
  EXPECT_EQ(Elements<LONG>(call.args[2], VT_I4), std::vector<LONG>(12, 0));
  EXPECT_EQ(Elements<LONG>(call.args[3], VT_I4), std::vector<LONG>(12, 0));
}

// Removes the product information file before and after each test, because the wrapper falls back
// on that file and a leftover one would change the result of a later test.
class ProdInfoTest : public V5Test {
 protected:
  ProdInfoTest() { std::filesystem::remove(ProdInfoFilePath()); }
  ~ProdInfoTest() override { std::filesystem::remove(ProdInfoFilePath()); }

  // Scripts the control's product information. The handler keeps copies of the type and board
  // type, since it runs after this method has returned. The strings are newly allocated for each
  // answer and handed over through the by-reference arguments.
  void AnswerProdInfo(std::string type, SHORT boardType = 3) {
    control.SetHandler(id::GetControllerProdInfo, [type, boardType](const std::vector<VARIANT*>& args, VARIANT*) -> WORD {
      if (args.size() != 8) return 1138;
      *args[0]->pbstrVal = vm::com::AllocBstr(type);
      *args[1]->pbstrVal = vm::com::AllocBstr("5.411");
      *args[2]->pbstrVal = vm::com::AllocBstr("SN-0042");
      *args[3]->piVal = 12;
      *args[4]->piVal = boardType;
      *args[5]->plVal = 1000;
      *args[6]->piVal = 4;
      *args[7]->piVal = 0;
      return 0;
    });
  }
};

// The first request asks the control, and the second is served from the cache without a call.
// Comparing the encoded forms checks the two records as a whole instead of field by field. The
// description stays empty, as the answer has no argument for it.
TEST_F(ProdInfoTest, TheControllersAnswerFillsTheCacheOnce) {
  ConnectAs(3);
  AnswerProdInfo("VEV-2");
  ControllerProdInfo info;
  EXPECT_EQ(wrapper.getControllerProdInfo(&info), 0);
  EXPECT_EQ(info.functionRevision, 12);
  EXPECT_EQ(info.boardType, 3);
  EXPECT_STREQ(info.type, "VEV-2");
  EXPECT_STREQ(info.version, "5.411");
  EXPECT_STREQ(info.serial, "SN-0042");
  EXPECT_STREQ(info.description, "");
  const RecordedCall call = OnlyCall();
  const std::vector<VARTYPE> types = {VT_BSTR | VT_BYREF, VT_BSTR | VT_BYREF, VT_BSTR | VT_BYREF, VT_I2 | VT_BYREF,
                                      VT_I2 | VT_BYREF,   VT_I4 | VT_BYREF,   VT_I2 | VT_BYREF,   VT_I2 | VT_BYREF};
  EXPECT_EQ(call.types, types);
  control.ClearCalls();
  ControllerProdInfo again;
  EXPECT_EQ(wrapper.getControllerProdInfo(&again), 0);
  EXPECT_TRUE(control.Calls().empty());
  EXPECT_EQ(EncodeProdInfo(again), EncodeProdInfo(info));
}

TEST_F(ProdInfoTest, OverlongTextsAreCutToKeepTheirTerminator) {
  ConnectAs(3);
  AnswerProdInfo(std::string(80, 'T'));
  ControllerProdInfo info;
  EXPECT_EQ(wrapper.getControllerProdInfo(&info), 0);
  // Of the 80 characters 63 are kept, which leaves room for the terminating zero.
  EXPECT_EQ(std::string(info.type), std::string(63, 'T'));
}

TEST_F(ProdInfoTest, WithoutAnAnswerTheFileIsTheFallbackOnce) {
  ConnectAs(3);
  control.SetError(id::GetControllerProdInfo, 1068);
  ControllerProdInfo info;
  // Set to a value that neither the control nor the file supplies, so the clearing of the record
  // can be seen.
  info.boardType = 99;
  EXPECT_EQ(wrapper.getControllerProdInfo(&info), 1068);
  EXPECT_EQ(EncodeProdInfo(info), EncodeProdInfo(ControllerProdInfo{}));  // no file, no answer: all zero

  ControllerProdInfo stored;
  stored.boardType = 2;
  std::strcpy(stored.type, "PCI1");
  WriteProdInfoFile(stored);
  EXPECT_EQ(wrapper.getControllerProdInfo(&info), 1068);
  EXPECT_EQ(info.boardType, 0);  // the file was tried already

  // The file is tried once per wrapper object, so a new object reads what was stored meanwhile.
  // Its first call still returns the control's 1068 although the record is filled; the next one
  // returns 0 from the cache.
  CTVXWrapperV5 fresh;
  EXPECT_EQ(fresh.getControllerProdInfo(&info), 1068);
  EXPECT_EQ(info.boardType, 2);
  EXPECT_STREQ(info.type, "PCI1");
  control.ClearCalls();
  EXPECT_EQ(fresh.getControllerProdInfo(&info), 0);  // the cache is filled now
  EXPECT_TRUE(control.Calls().empty());
}

// A firmware file the card's loader takes: an executable of the card's processor.
std::string CardFirmwareFile() {
  const std::filesystem::path path = vm::testing::MakeTempFolder("fw") / "vev2.out";
  const std::vector<std::uint8_t> bytes = CoffFile(0x800000, {{0x800000, {1, 2, 3}}});
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before its path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

// Reduces recorded calls to their member ids, so that a test can compare the order of a whole
// sequence at once.
std::vector<DISPID> Ids(const std::vector<RecordedCall>& calls) {
  std::vector<DISPID> ids;
  for (const RecordedCall& call : calls) ids.push_back(call.id);
  return ids;
}

// The product information is fetched before the reset and written to its file, and the firmware is
// loaded last. Reading the file back shows that it holds the control's answer and not an empty
// record.
TEST_F(ProdInfoTest, FirmwareUpdateResetsStoresTheInformationAndLoads) {
  ConnectAs(3);
  AnswerProdInfo("VEV-2");
  const std::string firmware = CardFirmwareFile();
  EXPECT_EQ(wrapper.updateFirmware(firmware.c_str()), 0);
  EXPECT_EQ(Ids(control.Calls()),
            (std::vector<DISPID>{id::GetControllerProdInfo, id::DoControllerReset, id::DoUpdateFirmware}));
  EXPECT_EQ(vm::com::VariantToString(control.CallsTo(id::DoUpdateFirmware)[0].args[0]), firmware);
  EXPECT_EQ(std::filesystem::file_size(ProdInfoFilePath()), 232u);
  ControllerProdInfo stored;
  ReadProdInfoFile(stored);
  EXPECT_STREQ(stored.type, "VEV-2");
  EXPECT_EQ(host.activated, 1);
}

// The image is found through the host's data files and loaded between the reset and the firmware.
// If that load fails, its code is returned and the firmware is not sent. The second update does
// not ask for the product information, which is cached by then.
TEST_F(ProdInfoTest, SecondGenerationCardsLoadTheFpgaImageFirstWhenThereIsOne) {
  ConnectAs(3);
  AnswerProdInfo("VEV-2");
  host.dataFiles["TVXPCI2.fpga"] = "/data/TVXPCI2.fpga";
  EXPECT_EQ(wrapper.updateFirmware(CardFirmwareFile().c_str()), 0);
  EXPECT_EQ(Ids(control.Calls()), (std::vector<DISPID>{id::GetControllerProdInfo, id::DoControllerReset,
                                                        id::DoUpdateFPGA, id::DoUpdateFirmware}));
  EXPECT_EQ(vm::com::VariantToString(control.CallsTo(id::DoUpdateFPGA)[0].args[0]), "/data/TVXPCI2.fpga");

  control.ClearCalls();
  control.SetError(id::DoUpdateFPGA, 50);
  EXPECT_EQ(wrapper.updateFirmware(CardFirmwareFile().c_str()), 50);
  EXPECT_EQ(Ids(control.Calls()), (std::vector<DISPID>{id::DoControllerReset, id::DoUpdateFPGA}));
}

// The image is available here and the scripted answer still says board type 3, as in the test
// above, so neither of these alone makes the wrapper load it.
TEST_F(ProdInfoTest, FirstGenerationCardsNeverLoadAnFpgaImage) {
  ConnectAs(2);
  AnswerProdInfo("PCI1");
  host.dataFiles["TVXPCI2.fpga"] = "/data/TVXPCI2.fpga";
  EXPECT_EQ(wrapper.updateFirmware(CardFirmwareFile().c_str()), 0);
  EXPECT_TRUE(control.CallsTo(id::DoUpdateFPGA).empty());
}

// Failing to get the product information does not stop the update: the file is written at its
// usual size and the reset is tried. The reset's failure does stop it, and its code 1014 is
// returned, not the earlier 1068.
TEST_F(ProdInfoTest, AFailedResetStillStoresTheInformationAndLoadsNothing) {
  ConnectAs(3);
  control.SetError(id::GetControllerProdInfo, 1068);
  control.SetError(id::DoControllerReset, 1014);
  EXPECT_EQ(wrapper.updateFirmware(CardFirmwareFile().c_str()), 1014);
  EXPECT_EQ(Ids(control.Calls()), (std::vector<DISPID>{id::GetControllerProdInfo, id::DoControllerReset}));
  EXPECT_EQ(std::filesystem::file_size(ProdInfoFilePath()), 232u);
  EXPECT_EQ(host.activated, 1);
}

// Nodes 1 and 2 share one bus reset. After the update node 3 causes a second one and node 4 none,
// which makes 2 in all, since the calls are not cleared in between.
TEST_F(ProdInfoTest, AFirmwareUpdateRearmsTheCanOpenBusReset) {
  ConnectAs(4);
  AnswerProdInfo("VEV-2");
  wrapper.PutNodeType(1, 0);
  wrapper.PutNodeType(2, 0);
  EXPECT_EQ(control.CallsTo(id::DoCANBusReset).size(), 1u);
  EXPECT_EQ(wrapper.updateFirmware(CardFirmwareFile().c_str()), 0);
  wrapper.PutNodeType(3, 0);
  wrapper.PutNodeType(4, 0);
  EXPECT_EQ(control.CallsTo(id::DoCANBusReset).size(), 2u);
}

TEST_F(V5Test, DownloadCompilesIntoAPrivateNewFileAndRemovesIt) {
  ConnectAs(3);
  std::string compiledName;
  bool existedPrivately = false;
  // The compiled file exists only while the wrapper runs, so its permissions have to be checked
  // from inside the compile call. lstat does not follow links, so a symbolic link in its place
  // would not pass as a regular file.
  control.SetHandler(id::DoCompileVornProgram, [&](const std::vector<VARIANT*>& args, VARIANT*) -> WORD {
    compiledName = std::string(vm::com::BstrView(args[1]->bstrVal));
    struct stat file{}, folder{};
    existedPrivately = ::lstat(compiledName.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
                       (file.st_mode & 0777) == 0600 &&
                       ::stat(std::filesystem::path(compiledName).parent_path().c_str(), &folder) == 0 &&
                       (folder.st_mode & 0777) == 0700;
    return 0;
  });
  EXPECT_EQ(wrapper.downloadVORNFile("/progs/support.vrn"), 0);
  const auto calls = control.Calls();
  ASSERT_EQ(Ids(calls), (std::vector<DISPID>{id::DoCompileVornProgram, id::DoVornFileDownload}));
  EXPECT_EQ(vm::com::VariantToString(calls[0].args[0]), "/progs/support.vrn");
  EXPECT_EQ(calls[0].args[2].vt, VT_I4);
  EXPECT_EQ(calls[0].args[2].lVal, 3);
  // The download has to be given the very file that the compiler was told to write.
  EXPECT_EQ(vm::com::VariantToString(calls[1].args[0]), compiledName);
  EXPECT_TRUE(existedPrivately);
  EXPECT_NE(std::filesystem::path(compiledName).filename().string().find("VRNC"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(compiledName));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(compiledName).parent_path()));
  EXPECT_EQ(log.All(), (std::vector<std::string>{"downloadVORNFile:Compile", "downloadVORNFile:Download"}));
}

TEST_F(V5Test, AFailedCompilationDownloadsNothingAndStillRemovesTheFile) {
  ConnectAs(3);
  std::string compiledName;
  control.SetHandler(id::DoCompileVornProgram, [&](const std::vector<VARIANT*>& args, VARIANT*) -> WORD {
    compiledName = std::string(vm::com::BstrView(args[1]->bstrVal));
    return 1164;
  });
  EXPECT_EQ(wrapper.downloadVORNFile("bad.vrn"), 1164);
  EXPECT_TRUE(control.CallsTo(id::DoVornFileDownload).empty());
  // Without this, a compile handler that never ran would leave the name unset and the next check
  // would pass for nothing.
  ASSERT_FALSE(compiledName.empty());
  EXPECT_FALSE(std::filesystem::exists(compiledName));
}

// The parameter is sent only after contour mode 3 has been accepted, with a 0 between the axis and
// the value. If the mode is refused, its code 143 is returned and the parameter is not sent.
TEST_F(V5Test, ContourParameterSetsModeThreeFirst) {
  ConnectAs(3);
  EXPECT_EQ(wrapper.SetContourParameter(2, 0.75f), 0);
  const auto calls = control.Calls();
  ASSERT_EQ(Ids(calls), (std::vector<DISPID>{id::ContourMode, id::ContourParameter}));
  EXPECT_EQ(calls[0].args[1].iVal, 3);
  ASSERT_EQ(calls[1].args.size(), 3u);
  EXPECT_EQ(calls[1].args[0].iVal, 2);
  EXPECT_EQ(calls[1].args[1].iVal, 0);
  EXPECT_EQ(calls[1].args[2].fltVal, 0.75f);
  EXPECT_EQ(log.All(), (std::vector<std::string>{"SetContouring", "SetContourParameter"}));

  control.ClearCalls();
  control.SetError(id::ContourMode, 143);
  EXPECT_EQ(wrapper.SetContourParameter(2, 0.75f), 143);
  EXPECT_EQ(Ids(control.Calls()), std::vector<DISPID>{id::ContourMode});
}

}  // namespace
}  // namespace veld::testing

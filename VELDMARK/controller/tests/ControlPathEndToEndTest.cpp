// VELDMARK's controller-control path against the real controller control, through the server
// program, the PCI link and the card driver's program with the simulated controller behind its
// card. A controller start calls the control as reviewed in the golden files (each folder under
// golden/start holds the machine profile "Mill.INI" and the expected call trace "trace.txt";
// VM_UPDATE_GOLDEN=1 rewrites the traces after a reviewed change), and every member the path
// calls is answered by the control.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ControlPathFixture.h"
#include "ControllerAnswers.h"
#include "MachineScope.h"
#include "WrapperMembers.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/CTVXServices.h"
#include "VELDMARK/controller/CTVXWrapperV5.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "pcidriver/simvanta/ReleaseFiles.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/GoldenCases.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::testing {
namespace {

namespace fs = std::filesystem;
using vm::com::Variant;

constexpr WORD kNotAvailable = 1062;  // "The function is not available on this platform"

// Empty when the call's outcome is an answer of the control (a value, or a failure the controller
// or the link reported); otherwise what is wrong with it.
std::string Unanswered(HRESULT hr, const EXCEPINFO& info) {
  if (hr == DISP_E_EXCEPTION && info.scode == E_NOTIMPL) return "not built";
  if (hr == DISP_E_EXCEPTION && info.wCode == kNotAvailable) return "not available (1062)";
  if (hr == E_NOTIMPL || hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_TYPEMISMATCH ||
      hr == DISP_E_PARAMNOTFOUND) {
    char text[48];
    std::snprintf(text, sizeof text, "call refused (0x%08X)", static_cast<unsigned>(hr));
    return text;
  }
  return {};
}

TEST_F(ControlPathTest, AControllerStartCallsTheControlAsReviewed) {
  // The support program is compiled on the PC.
  ASSERT_EQ(vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY), S_OK);
  // The simulated controller's analogue inputs carry noise.
  m_trace->ShowAsReading(vorn_dispid::ADC);
  // The system state word changes with the controller's tick (a start is taken at its next tick).
  m_trace->ShowAsReading(vorn_dispid::SystemState);
  vm::testing::ForEachGoldenCase(fs::path(VELD_CONTROL_GOLDEN_DIR) / "start", [&](const fs::path& dir) {
    m_trace->Clear();
    std::string folder;
    size_t firstStartLines = 0;
    {
      MachineScope machine(dir / "Mill.INI");
      folder = machine.Folder().string();
      // Two starts, as on two days: the second finds the firmware and the support program running.
      for (int start = 0; start < 2; ++start) {
        CTVX tvx;
        ASSERT_EQ(tvx.Init(1), 1);
        ReadAxisLists(tvx);
        EXPECT_EQ(tvx.Init(0), 1);
        tvx.PollStatus();
        double positions[8] = {};
        std::uint32_t changed = 0;
        tvx.GetPositions(positions, &changed);
        // The load left the marker that tells the next start the card runs this firmware.
        float marker = 0;
        ASSERT_NE(tvx.Wrapper(), nullptr);
        EXPECT_EQ(tvx.Wrapper()->getFloat(kFirmwareAliveAddress, &marker), 0);
        EXPECT_EQ(marker, kFirmwareAliveMarker);
        EXPECT_EQ(tvx.GetControllerVersion(4), 101u) << "the support program's version";
        tvx.Shutdown();
        if (start == 0) firstStartLines = m_trace->Lines().size();
      }
      std::string shown;
      for (const auto& box : machine.Ui().MessageBoxes()) shown += "\n  " + box.text;
      EXPECT_TRUE(machine.Ui().MessageBoxes().empty()) << "the starts showed:" << shown;
    }
    const std::vector<std::string> lines = m_trace->Lines();
    for (size_t n = firstStartLines; n < lines.size(); ++n) {
      EXPECT_EQ(lines[n].find("DoUpdateFirmware"), std::string::npos) << "the second start loads the firmware";
      EXPECT_EQ(lines[n].find("DoVornFileDownload"), std::string::npos) << "the second start loads the support program";
    }
    std::string trace;
    for (const std::string& line : m_trace->Lines()) {
      EXPECT_EQ(line.find("error 1062"), std::string::npos) << line;
      EXPECT_EQ(line.find("error 0x80004001"), std::string::npos) << line;
      EXPECT_EQ(UnnamedErrorAnswer(line), "") << "an error answer the controller does not give by its own table";
      std::string shown = line;
      for (size_t at = shown.find(folder); !folder.empty() && at != std::string::npos; at = shown.find(folder))
        shown.replace(at, folder.size(), "<machine>");
      // The compiled support program goes to a new temporary file every time.
      shown = std::regex_replace(shown, std::regex("\"[^\"]*/VRNC[^/\"]*/VRNC[^/\"]*\""), "\"<compiled program>\"");
      trace += shown + "\n";
    }
    vm::testing::ExpectGoldenFile(dir / "trace.txt", trace);
  });
}

// The real control (through the trace) on the fast link to the second-generation card.
HRESULT CreateControlOnTheCard(vm::com::ComPtr<IDispatch>* control) {
  const HRESULT hr = CoCreateInstance(CLSID_VornController, nullptr, CLSCTX_ALL, _DVornControllerCtrl::kIid,
                                      control->ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  return vm::com::CallMethod(control->Get(), vorn_dispid::SetTavrixPCI2FastLink, {Variant(SHORT{0}), Variant(SHORT{0})});
}

// A firmware file that the card's loader would refuse is refused before the controller is reset or
// anything is written to the card, with the loader's error; the card keeps its firmware.
TEST_F(ControlPathTest, ABadFirmwareFileIsRefusedBeforeTheCardIsTouched) {
  std::ifstream in(VM_TAVRIXPCI_FIRMWARE_FILE, std::ios::binary);
  const std::vector<std::uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(good.size(), 40u);
  std::vector<std::uint8_t> damaged = good;
  // The packed block's unpacked length, just after the container's header text.
  const size_t block = 12 + (good[8] | good[9] << 8);
  damaged[block + 8] ^= 0x40;
  const std::string hex = ":0400000001020304F2\r\n:00000001FF\r\n";
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::int32_t code;
  } cases[] = {
      {"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2), 1138},
      {"a first-generation card's HEX image", std::vector<std::uint8_t>(hex.begin(), hex.end()), 1064},
      {"a damaged container", damaged, 1138},
      {"empty", {}, 1064},
  };
  CTVXWrapperV5 wrapper;
  ASSERT_GE(wrapper.Connect(3, 800), 0);
  ASSERT_EQ(wrapper.putFloat(kFirmwareAliveAddress, kFirmwareAliveMarker), 0);
  const fs::path folder = vm::testing::MakeTempFolder("firmware");
  for (const auto& c : cases) {
    const fs::path file = folder / "TVXPCI2.CHX";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    m_trace->Clear();
    EXPECT_EQ(wrapper.updateFirmware(file.string().c_str()), c.code) << c.what;
    for (const std::string& line : m_trace->Lines()) {
      EXPECT_EQ(line.find("DoControllerReset"), std::string::npos) << c.what << ": " << line;
      EXPECT_EQ(line.find("DoUpdateFirmware"), std::string::npos) << c.what << ": " << line;
    }
  }
  float marker = 0;
  EXPECT_EQ(wrapper.getFloat(kFirmwareAliveAddress, &marker), 0);
  EXPECT_EQ(marker, kFirmwareAliveMarker);
  std::int32_t build = 0;
  EXPECT_EQ(wrapper.getAAABuild(&build), 0);
  EXPECT_EQ(build, 5600);
  wrapper.Disconnect();
}

// The compiler's symbol table of the controller comes from the controller's file system, where
// the card's driver program stored the release's table; a program compiled against it by the
// control downloads and runs on the controller's virtual machine.
TEST_F(ControlPathTest, AProgramCompiledAgainstTheUploadedSymbolTableRunsOnTheController) {
  constexpr DISPID kDoSymbolTableUpload = 206;
  vm::com::ComPtr<IDispatch> control;
  ASSERT_EQ(CreateControlOnTheCard(&control), S_OK);
  const fs::path table = vm::testing::MakeTempFolder("symbols") / "Controller.stb";
  ASSERT_EQ(vm::com::CallMethod(control.Get(), kDoSymbolTableUpload, {Variant(std::string_view(table.string()))}), S_OK);
  std::ifstream in(table, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, tavrixpci::sim::kSimvantaSymbolTable);
  EXPECT_NE(text.find("\r\nConfig VML 0 - 1 1 1 11 97 0 2 2\r\n"), std::string::npos);

  // A program for the controller compiles against the table the control fetches itself.
  constexpr DISPID kDoCompileVornProgram = 141;
  ASSERT_EQ(vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY), S_OK);
  const fs::path folder = table.parent_path();
  std::ofstream(folder / "Support.vrn") << "Comms(99) = 101\r\nComms(98) = 0\r\n";
  const std::string source = (folder / "Support.vrn").string(), object = (folder / "Support.out").string();
  EXPECT_EQ(vm::com::CallMethod(control.Get(), kDoCompileVornProgram,
                                {Variant(std::string_view(source)), Variant(std::string_view(object)), Variant(LONG{0})}),
            S_OK);
  EXPECT_TRUE(fs::exists(object));
  vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY, true);
  EXPECT_EQ(vm::com::CallMethod(control.Get(), vorn_dispid::DoVornFileDownload, {Variant(std::string_view(object))}), S_OK);
  EXPECT_EQ(vm::com::CallMethod(control.Get(), vorn_dispid::DoVornRun, {}), S_OK);
  // The program runs on the controller's virtual machine and sets its version word.
  Variant comms;
  EXPECT_TRUE(vm::testing::Eventually([&] {
    comms = Variant();
    return vm::com::GetProperty(control.Get(), vorn_dispid::Comms, &comms, {Variant(SHORT{99})}) == S_OK &&
           comms.vt == VT_R4 && comms.fltVal == 101.0f;
  }));
}

// ---- Every member the path calls ---------------------------------------------------------------

struct Parameter {
  std::string name;
  VARTYPE type = VT_EMPTY;
  bool byRef = false;
};

struct MemberRow {
  std::vector<Parameter> params;
  VARTYPE type = VT_EMPTY;
  std::string access;
};

VARTYPE TypeOf(const std::string& text) {
  static const std::map<std::string, VARTYPE> kTypes = {
      {"I2", VT_I2},     {"I4", VT_I4},     {"R4", VT_R4},           {"R8", VT_R8},    {"BOOL", VT_BOOL},
      {"BSTR", VT_BSTR}, {"DATE", VT_DATE}, {"VARIANT", VT_VARIANT}, {"EMPTY", VT_EMPTY}};
  const auto it = kTypes.find(text);
  return it == kTypes.end() ? VARTYPE{VT_EMPTY} : it->second;
}

// The control's declared members (id, name, kind, params, type, access), by name.
std::map<std::string, MemberRow> ReadMembers() {
  std::map<std::string, MemberRow> rows;
  std::ifstream in(VORN_MEMBERS_FILE);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, name, kind, params, type, access;
    for (std::string* field : {&id, &name, &kind, &params, &type, &access}) std::getline(fields, *field, '\t');
    MemberRow row;
    row.type = TypeOf(type);
    row.access = access;
    std::istringstream list(params);
    for (std::string param; params != "-" && std::getline(list, param, ',');) {
      Parameter p;
      const size_t colon = param.find(':');
      p.name = param.substr(0, colon);
      std::string text = param.substr(colon + 1);
      p.byRef = !text.empty() && text.back() == '*';
      if (p.byRef) text.pop_back();
      p.type = TypeOf(text);
      row.params.push_back(p);
    }
    rows[name] = row;
  }
  return rows;
}

// An array argument of zeros, of the type its name's prefix gives (n: I2, l: I4, otherwise R4), with
// as many elements as the path passes for its per-axis arrays.
Variant ArrayArgument(const std::string& name) {
  constexpr ULONG kAxisWords = 12;
  const VARTYPE type = name.rfind("n", 0) == 0 ? VT_I2 : name.rfind("l", 0) == 0 ? VT_I4 : VT_R4;
  Variant array = Variant::Array(SafeArrayCreateVector(type, 0, kAxisWords));
  std::memset(array.parray->pvData, 0, kAxisWords * (type == VT_I2 ? 2 : 4));
  array.vt = static_cast<VARTYPE>(VT_ARRAY | type);
  return array;
}

// The arguments of one call: zeros, empty texts and arrays of zeros; outputs by reference.
class Arguments {
 public:
  explicit Arguments(const std::vector<Parameter>& params) : m_outputs(params.size()) {
    for (size_t i = 0; i < params.size(); ++i) {
      const Parameter& p = params[i];
      Variant value;
      if (p.type == VT_VARIANT) {
        if (!p.byRef) value = ArrayArgument(p.name);
      } else if (p.type == VT_BSTR) {
        value = Variant(std::string_view());
      } else {
        value.llVal = 0;
        value.vt = p.type;
      }
      if (p.byRef) {
        m_outputs[i] = std::move(value);
        m_outputs[i].vt = p.type == VT_VARIANT ? VARTYPE{VT_EMPTY} : p.type;
        Variant ref;
        if (p.type == VT_VARIANT) {
          ref.vt = VT_BYREF | VT_VARIANT;
          ref.pvarVal = &m_outputs[i];
        } else {
          ref.vt = static_cast<VARTYPE>(VT_BYREF | p.type);
          ref.byref = &m_outputs[i].llVal;
        }
        m_values.push_back(ref);
      } else {
        m_values.push_back(std::move(value));
      }
    }
  }
  ~Arguments() {
    for (Variant& v : m_values)
      if (v.vt & VT_BYREF) VariantInit(&v);  // the outputs own what the references point at
  }
  void Add(Variant value) { m_values.push_back(std::move(value)); }
  DISPPARAMS Params(bool put) {
    m_reversed.assign(m_values.rbegin(), m_values.rend());
    return DISPPARAMS{m_reversed.data(), put ? &m_put : nullptr, static_cast<UINT>(m_reversed.size()), put ? 1u : 0u};
  }

 private:
  std::vector<Variant> m_outputs;
  std::vector<Variant> m_values;
  std::vector<VARIANT> m_reversed;
  DISPID m_put = DISPID_PROPERTYPUT;
};

TEST_F(ControlPathTest, EveryMemberThePathCallsIsAnsweredThroughTheServerAndTheCard) {
  const auto rows = ReadMembers();
  vm::com::ComPtr<IDispatch> control;
  ASSERT_EQ(CreateControlOnTheCard(&control), S_OK);

  std::vector<std::string> unanswered;
  for (const WrapperMember& member : kWrapperMembers) {
    const auto row = rows.find(member.name);
    ASSERT_NE(row, rows.end()) << member.name;
    std::vector<WORD> calls;
    if (member.method) {
      calls.push_back(DISPATCH_METHOD);
    } else {
      if (row->second.access != "wo") calls.push_back(DISPATCH_PROPERTYGET);
      if (row->second.access == "rw" || row->second.access == "wo") calls.push_back(DISPATCH_PROPERTYPUT);
    }
    for (WORD flags : calls) {
      Arguments args(row->second.params);
      const bool put = flags == DISPATCH_PROPERTYPUT;
      if (put) {
        Variant value;
        value.llVal = 0;
        value.vt = row->second.type;
        if (row->second.type == VT_BSTR) value = Variant(std::string_view());
        args.Add(std::move(value));
      }
      DISPPARAMS params = args.Params(put);
      Variant result;
      EXCEPINFO info{};
      UINT argErr = 0;
      const HRESULT hr = control->Invoke(member.id, IID_NULL, 0, flags, &params, &result, &info, &argErr);
      const std::string wrong = Unanswered(hr, info);
      vm::com::ClearExcepInfo(&info);
      if (!wrong.empty()) unanswered.push_back(std::string(member.name) + (put ? " put" : "") + ": " + wrong);
    }
  }
  std::string list;
  for (const std::string& entry : unanswered) list += "\n  " + entry;
  EXPECT_TRUE(unanswered.empty()) << unanswered.size() << " calls of the path are not answered:" << list;
  // Every call reached the control through its dispatch interface.
  EXPECT_FALSE(m_trace->Lines().empty());
}

}  // namespace
}  // namespace veld::testing

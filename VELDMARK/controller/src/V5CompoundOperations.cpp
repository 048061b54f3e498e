// The operations of the controller-control path that take more than one plain dispatch call:
// dual-port words from parameters, vector moves, compensation tables, CAN nodes, asynchronous
// errors, product information, firmware update and program download.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "V5Internal.h"
#include "VELDMARK/controller/ControllerErrorTable.h"
#include "VELDMARK/controller/ControllerHost.h"
#include "VELDMARK/controller/ProdInfoFile.h"
#include "VELDMARK/controller/VornControllerIds.h"
#include "VELDMARK/core/CtlLog.h"
#include "common/host/ApplicationImage.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Files.h"

namespace veld {

using vm::com::Variant;
using namespace v5;
namespace id = vorn_dispid;

namespace v5_special {

// A one-dimensional array of count elements of type vt, filled from values.
template <class T, class From>
Variant MakeVector(VARTYPE vt, const From* values, std::int32_t count) {
  SAFEARRAY* array = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(count));
  if (!array) return Variant();
  void* data = nullptr;
  // With a count of 0 values is never read, so it may be null; setPrecisionTable relies on this
  // for an empty reverse table.
  if (count > 0 && SafeArrayAccessData(array, &data) == S_OK) {
    T* out = static_cast<T*>(data);
    for (std::int32_t i = 0; i < count; ++i) out[i] = static_cast<T>(values[i]);
    SafeArrayUnaccessData(array);
  }
  return Variant::Array(array);
}

// Up to 12 axis words of an array variant; missing entries read 0.
void ReadAxisWords(const VARIANT& value, std::int32_t (&out)[ControllerAsyncError::kAxes]) {
  std::fill(std::begin(out), std::end(out), 0);
  if (value.vt != (VT_ARRAY | VT_I4) || !value.parray) return;
  SAFEARRAY* array = value.parray;
  // The smaller count bounds the copy on both sides: 16 words fill the 12 places, and 5 words
  // leave 7 zeros.
  const ULONG count = std::min<ULONG>(vm::com::SafeArrayTotalCount(array), ControllerAsyncError::kAxes);
  void* data = nullptr;
  if (SafeArrayAccessData(array, &data) != S_OK) return;
  const LONG* words = static_cast<const LONG*>(data);
  for (ULONG i = 0; i < count; ++i) out[i] = words[i];
  SafeArrayUnaccessData(array);
}

// Clears the elements in place, so the same array can go out with SetAsyncError and be handed to
// getAsyncError again. A variant that holds no VT_I4 array is left as it is.
void ZeroAxisWords(VARIANT& value) {
  if (value.vt != (VT_ARRAY | VT_I4) || !value.parray) return;
  void* data = nullptr;
  if (SafeArrayAccessData(value.parray, &data) != S_OK) return;
  std::memset(data, 0, vm::com::SafeArrayTotalCount(value.parray) * sizeof(LONG));
  SafeArrayUnaccessData(value.parray);
}

// Copies at most N - 1 bytes into the zeroed field, so the text always ends in a zero; with N = 8,
// a text of 10 bytes keeps its first 7.
template <std::size_t N>
void CopyText(char (&field)[N], BSTR text) {
  std::memset(field, 0, N);
  const std::string_view view = vm::com::BstrView(text);
  std::memcpy(field, view.data(), std::min(view.size(), N - 1));
}

// The analogue input word of a percentage: -2048 at -100 %, 0 at 0 %, 2048 at +100 %.
std::uint16_t AdcWord(double percent) {
  // One step is 200 / 4096, about 0.049 %. For 50 %, t is 150 * -20.48 = -3072, and 0xF800 + 3072
  // = 66560 keeps 1024 in its low 16 bits. Truncation acts on the distance from -100 %, so values
  // round down: 0.03 % gives 0 and -0.03 % gives 0xFFFF, which is -1.
  double t = std::trunc((percent + 100.0) * -4096.0 / 200.0);
  // NaN and infinity become 0 here, which yields 0xF800, the word of -100 %. The clamp then keeps
  // the cast to a 64-bit integer in range for huge finite values.
  if (!std::isfinite(t)) t = 0;
  t = std::clamp(t, -1.0e9, 1.0e9);
  return static_cast<std::uint16_t>((0xF800 - static_cast<std::int64_t>(t)) & 0xFFFF);
}

// Checks and converts the axes and values for both vector moves; the caller's dispatch id decides
// which move is made. A count of 0 passes the check, even with null pointers, and is sent as empty
// arrays.
std::int32_t VectorMove(const char* label, DISPID dispid, std::int32_t count, const std::int32_t* axes,
                        const double* values, bool logRefusal) {
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  // The request arrays have room for a fixed number of axes; more would overrun them.
  if (count < 0 || count > ITVXWrapper::kMaxVectorAxes || (count > 0 && (!axes || !values))) {
    return ReportError(label, Refusal(vm::host::kErrArraySizeOrPointer));
  }
  SHORT axisWords[ITVXWrapper::kMaxVectorAxes] = {};
  FLOAT positions[ITVXWrapper::kMaxVectorAxes] = {};
  for (std::int32_t i = 0; i < count; ++i) {
    // Only the low 16 bits of an axis number travel: 65537 would go out as 1.
    axisWords[i] = static_cast<SHORT>(static_cast<std::uint16_t>(axes[i]));
    positions[i] = static_cast<FLOAT>(values[i]);
  }
  const std::int32_t code = session.Method(
      label, dispid, {I2(count), MakeVector<SHORT>(VT_I2, axisWords, count), MakeVector<FLOAT>(VT_R4, positions, count)});
  if (code != 0 && logRefusal) {
    LogPrintf(LOG_VORN_ERR, " >> %d axes", static_cast<int>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      LogPrintf(LOG_VORN_ERR, " >> Axis %d: %lf", static_cast<int>(axes[i]), values[i]);
    }
  }
  return code;
}

// The compile target: a new file, created exclusively, in a new private folder.
struct CompileTarget {
  std::filesystem::path folder;
  std::filesystem::path file;
  // Runs on every return from downloadVORNFile, so that neither the file nor the folder is left
  // behind. The error_code overloads report a failed removal through ec instead of throwing, which
  // matters in a destructor.
  ~CompileTarget() {
    std::error_code ec;
    if (!file.empty()) std::filesystem::remove(file, ec);
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
};

bool MakeCompileTarget(CompileTarget& target) {
  auto folder = vm::sys::CreateTempFolder("VRNC");
  if (!folder) return false;
  // The folder is recorded before the file is tried, so that the destructor still removes it when
  // no file can be made.
  target.folder = *folder;
  auto file = vm::sys::CreateTempFile("VRNC", ".tmp", *folder);
  if (!file) return false;
  target.file = file->path;
  return true;
}

}  // namespace v5_special

using namespace v5_special;

// Sorts addresses into three sources: 272 to 279 are computed from analogue percentages, 282 is
// put together from outputs and relay, and the rest are read as stored words. A failed read writes
// 0 to value, but a refused session returns before value is touched, so callers must check the
// code first.
std::int32_t CTVXWrapperV5::GetDPRWord(std::int32_t address, std::uint16_t* value) {
  if (address >= 272 && address <= 279) {
    const char* label = "getADC";
    V5Session session(label);
    if (session.Refused()) return session.Refused();
    Variant percent;
    const std::int32_t code = session.Get(label, id::ADC, {I2(address - 272)}, VT_R4, &percent);
    if (value) *value = code == 0 ? AdcWord(percent.fltVal) : 0;
    return code;
  }
  if (address == 282) {
    V5Session session("GetOut");
    if (session.Refused()) return session.Refused();
    Variant outputs;
    Variant relay;
    const std::int32_t outCode = session.Get("GetOut", id::Out, {I2(0)}, VT_I4, &outputs);
    const std::int32_t relayCode = session.Get("GetRelay", id::Relay, {I2(0)}, VT_BOOL, &relay);
    if (outCode != 0 || relayCode != 0) {
      if (value) *value = 0;
      return relayCode != 0 ? relayCode : outCode;
    }
    if (value) {
      *value = static_cast<std::uint16_t>((outputs.lVal & 0xFFFF) + (relay.boolVal != 0 ? 0x1000 : 0));
    }
    return 0;
  }
  const char* label = "GetDPRLong";
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  Variant word;
  // The read is a long, of which the low 16 bits are kept: 0x12345678 gives 0x5678.
  const std::int32_t code = session.Get(label, id::DPRLong, {I2(address)}, VT_I4, &word);
  if (value) *value = code == 0 ? static_cast<std::uint16_t>(word.lVal & 0xFFFF) : 0;
  return code;
}

std::int32_t CTVXWrapperV5::SetVectorA(std::int32_t count, const std::int32_t* axes, const double* positions) {
  return VectorMove("SetVectorA", id::VectorA, count, axes, positions, true);
}

std::int32_t CTVXWrapperV5::VectorR(std::int32_t count, const std::int32_t* axes, const double* distances) {
  return VectorMove("VectorR", id::VectorR, count, axes, distances, false);
}

std::int32_t CTVXWrapperV5::setPrecisionTable(std::int32_t axis, const float* forward, const float* reverse) {
  const char* label = "setPrecisionTable";
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  // The point count travels as element 0 of the forward table.
  const double first = forward ? std::trunc(static_cast<double>(forward[0])) : -1.0;
  // A null forward table counts as -1 and is refused, and NaN fails the comparison. Forward must
  // hold the count plus that many points: with forward[0] = 3, four floats are sent from forward
  // and three from reverse.
  if (!(first >= 0.0 && first <= 65535.0) || (first > 0.0 && !reverse)) {
    return ReportError(label, Refusal(vm::host::kErrArraySizeOrPointer));
  }
  const auto points = static_cast<std::int32_t>(first);
  return session.Method(label, id::PrecisionTable,
                        {I2(axis), MakeVector<FLOAT>(VT_R4, forward, points + 1),
                         MakeVector<FLOAT>(VT_R4, reverse, points)});
}

std::int32_t CTVXWrapperV5::PutNodeType(std::int32_t node, std::int32_t nodeType) {
  V5Session session("PutNodeType ");
  if (session.Refused()) return session.Refused();
  const std::int32_t bus = m_canBus;
  const std::int32_t nodeNumber = node & 0xFF;
  // Connect sets m_canBus to 1 for controller type 4 and to 2 otherwise. Off bus 1 a single put is
  // enough, with node and type cut to their low bytes.
  if (bus != 1) {
    return session.Put("PutNodeType ", id::NodeType, {I2(bus), I2(nodeNumber)}, I2(nodeType & 0xFF));
  }
  // CANopen: the bus is reset once, then the node is scanned and connected; the requested type
  // is not sent on this bus. Earlier steps are reported and the sequence goes on.
  if (!m_canReset) {
    // The flag is set before the call, so a reset that fails is not tried again until
    // updateFirmware clears the flag.
    m_canReset = true;
    session.Method("CanBusReset ", id::DoCANBusReset, {I2(bus)});
  }
  session.Put("PutNodeType ", id::NodeType, {I2(bus), I2(nodeNumber)}, I2(0));
  session.Method("DoNodeScan ", id::DoNodeScan, {I2(bus), I2(nodeNumber)});
  // Only this step's code reaches the caller. A late answer does not repeat it, as Connect is
  // among the puts that are made once.
  return session.Put("Connect ", id::Connect, {I2(bus), I2(1), I2(nodeNumber)}, I2(1));
}

std::int32_t CTVXWrapperV5::getAsyncError(ControllerAsyncError* error) {
  const char* label = "getAsyncError";
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  if (!error) return ReportError(label, Refusal(vm::host::kErrArraySizeOrPointer));
  // The control writes present and misc straight into the caller's structure, but the axis words
  // into the wrapper's two arrays, from which they are copied below.
  const std::int32_t code = session.Method(
      label, id::GetAsyncError,
      {Variant::ByRef(VT_I4, &error->present), Variant::ByRef(VT_I4, &error->misc),
       Variant::ByRef(VT_VARIANT, static_cast<VARIANT*>(&m_axisErrors)),
       Variant::ByRef(VT_VARIANT, static_cast<VARIANT*>(&m_axisWarnings))});
  // The member arrays can still hold the words of an earlier error, so without a present error the
  // result is zeroed instead of copied.
  if (error->present != 0) {
    ReadAxisWords(m_axisErrors, error->axisErrors);
    ReadAxisWords(m_axisWarnings, error->axisWarnings);
  } else {
    std::fill(std::begin(error->axisErrors), std::end(error->axisErrors), 0);
    std::fill(std::begin(error->axisWarnings), std::end(error->axisWarnings), 0);
  }
  return code;
}

std::int32_t CTVXWrapperV5::SetAsyncError(const ControllerAsyncError& error) {
  const char* label = "SetAsyncError";
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  ZeroAxisWords(m_axisErrors);
  ZeroAxisWords(m_axisWarnings);
  // The arrays are lent to the call, not copied.
  const VARIANT args[] = {I4(error.present), I4(error.misc), m_axisErrors, m_axisWarnings};
  return session.Method(label, id::SetAsyncError, vm::com::CallArgs(args, 4));
}

namespace v5_special {
// The controller's error list: group 3 holds the axis errors (of every axis with -1).
constexpr std::int32_t kAxisErrorGroup = 3;
constexpr std::int32_t kEveryAxis = -1;
}  // namespace v5_special

std::int32_t CTVXWrapperV5::getActiveAxisErrors(std::vector<ControllerAxisError>* errors) {
  const char* label = "getActiveAxisErrors";
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  if (!errors) return ReportError(label, Refusal(vm::host::kErrArraySizeOrPointer));
  // Cleared before the read, so a failed call leaves an empty list and not an old one.
  errors->clear();
  Variant list;
  const std::int32_t code = session.Get(label, id::ErrorList, {I2(v5_special::kAxisErrorGroup), I4(v5_special::kEveryAxis)},
                                        VT_ARRAY | VT_I4, &list);
  if (code != 0 || !list.parray) return code;
  // The words of each entry less one, then the entries: the code and the axis first.
  std::vector<LONG> words(vm::com::SafeArrayTotalCount(list.parray));
  void* data = nullptr;
  if (!words.empty() && SafeArrayAccessData(list.parray, &data) == S_OK) {
    std::memcpy(words.data(), data, words.size() * sizeof(LONG));
    SafeArrayUnaccessData(list.parray);
  }
  // The list 1, 110, 0, 131, 2 has words[0] = 1, so each entry takes 2 words and the result is
  // {110, 0} and {131, 2}. At least 1 is required here so that words[at + 1] exists in each entry;
  // an incomplete entry at the end is dropped.
  if (words.empty() || words[0] < 1) return 0;
  const size_t perEntry = static_cast<size_t>(words[0]) + 1;
  for (size_t at = 1; at + perEntry <= words.size(); at += perEntry) errors->push_back({words[at], words[at + 1]});
  return 0;
}

std::int32_t CTVXWrapperV5::clearActiveAxisErrors(std::int32_t axis) {
  const char* label = "clearActiveAxisErrors";
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  return session.Method(label, id::DoErrorClear, {I2(v5_special::kAxisErrorGroup), I4(axis)});
}

std::int32_t CTVXWrapperV5::getErrorText(std::int32_t code, std::string* text) {
  const char* label = "getErrorText";
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  if (!text) return ReportError(label, Refusal(vm::host::kErrArraySizeOrPointer));
  Variant value;
  const std::int32_t result = session.Get(label, id::ErrorString, {I4(code)}, VT_BSTR, &value);
  if (result == 0) *text = std::string(vm::com::BstrView(value.bstrVal));
  return result;
}

std::int32_t CTVXWrapperV5::getMotionStoppedForGoneHost(std::int32_t axis, bool* stopped) {
  const char* label = "getMotionStoppedForGoneHost";
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  if (!stopped) return ReportError(label, Refusal(vm::host::kErrArraySizeOrPointer));
  Variant value;
  const std::int32_t result = session.Get(label, id::MotionStoppedForGoneHost, {I2(axis)}, VT_BOOL, &value);
  if (result == 0) *stopped = value.boolVal != VARIANT_FALSE;
  return result;
}

std::int32_t CTVXWrapperV5::getControllerProdInfo(ControllerProdInfo* info) {
  const char* label = "getControllerProdInfo";
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  std::int32_t code = 0;
  // A board type of 0 marks product information not yet obtained. A successful call fills
  // m_prodInfo and later calls answer from it without asking the controller, unless the controller
  // itself reported type 0.
  if (m_prodInfo.boardType == 0) {
    vm::com::Bstr type;
    vm::com::Bstr version;
    vm::com::Bstr serial;
    SHORT functionRevision = 0;
    SHORT boardType = 0;
    LONG powerCycles = 0;
    SHORT axes = 0;
    SHORT expansionCards = 0;
    code = session.Method(label, id::GetControllerProdInfo,
                          {Variant::ByRef(VT_BSTR, type.ReleaseAndGetAddressOf()),
                           Variant::ByRef(VT_BSTR, version.ReleaseAndGetAddressOf()),
                           Variant::ByRef(VT_BSTR, serial.ReleaseAndGetAddressOf()),
                           Variant::ByRef(VT_I2, &functionRevision), Variant::ByRef(VT_I2, &boardType),
                           Variant::ByRef(VT_I4, &powerCycles), Variant::ByRef(VT_I2, &axes),
                           Variant::ByRef(VT_I2, &expansionCards)});
    if (code == 0) {
      m_prodInfo = ControllerProdInfo{};
      m_prodInfo.functionRevision = functionRevision;
      m_prodInfo.boardType = boardType;
      CopyText(m_prodInfo.type, type.Get());
      CopyText(m_prodInfo.version, version.Get());
      CopyText(m_prodInfo.serial, serial.Get());
    } else if (!m_fileTried) {
      // The file is tried after the first failed call only; the code returned stays that of the
      // failed call, even if the file supplied the information.
      m_fileTried = true;
      ReadProdInfoFile(m_prodInfo);
    }
  }
  if (info) *info = m_prodInfo;
  return code;
}

std::int32_t CTVXWrapperV5::updateFirmware(const char* firmwareFile) {
  V5Session session("updateFirmware:controllerReset");
  if (session.Refused()) return session.Refused();
  // The card's loader reads the file only after the reset: a file it would refuse (truncated, not
  // an executable of the card's processor, a damaged container) is refused here, before anything
  // reaches the card, so that the card keeps running its firmware.
  vm::host::ApplicationImage checked;
  if (const std::int16_t rc = vm::host::ReadFirmwareApplication(firmwareFile ? firmwareFile : "", &checked)) {
    return V5Session::Step("updateFirmware:checkFile", v5::Refusal(rc));
  }
  ControllerProdInfo ignored;
  // Fetched before the reset, because the same m_prodInfo is written to the file after it. The
  // result is ignored: missing information does not stop the update.
  getControllerProdInfo(&ignored);
  std::int32_t code = session.Method("updateFirmware:controllerReset", id::DoControllerReset, {});
  WriteProdInfoFile(m_prodInfo);
  if (code == 0) {
    bool loadFirmware = true;
    const std::int32_t type = ControllerType();
    // For these two types the FPGA image goes first when the host finds one; if that load fails,
    // the firmware is not sent and the failure's code is returned. Without the file the firmware
    // is loaded alone.
    if (type == 3 || type == 4) {
      if (const auto fpga = GetControllerHost().FindDataFile("TVXPCI2.fpga")) {
        code = session.Method("updateFirmware:DoUpdateFPGA", id::DoUpdateFPGA, {Text(fpga->c_str())});
        if (code != 0) {
          // The card has been reset, so the next PutNodeType on bus 1 must reset the CAN bus
          // again.
          m_canReset = false;
          loadFirmware = false;
        }
      }
    }
    if (loadFirmware) {
      code = session.Method("updateFirmware:DoUpdateFirmware", id::DoUpdateFirmware, {Text(firmwareFile)});
      m_canReset = false;
    }
  }
  GetControllerHost().ActivateMainWindow();
  return code;
}

std::int32_t CTVXWrapperV5::downloadVORNFile(const char* programFile) {
  const char* label = "downloadVORNFile:Compile";
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  CompileTarget target;
  if (!MakeCompileTarget(target)) {
    // Nothing was downloaded: say so rather than report success.
    return ReportError(label, Refusal(1033));  // erTEMP_FILE_ERROR
  }
  // target must live until both calls are done, since its destructor deletes the file the download
  // reads. The download may be sent again after a late answer, the compile is not.
  const std::string compiled = target.file.string();
  std::int32_t code = session.Method(label, id::DoCompileVornProgram,
                                     {Text(programFile), Text(compiled.c_str()), I4(3)});
  if (code == 0) {
    code = session.Method("downloadVORNFile:Download", id::DoVornFileDownload, {Text(compiled.c_str())});
  }
  return code;
}

std::int32_t CTVXWrapperV5::SetContourParameter(std::int32_t axis, float value) {
  V5Session session("SetContouring");
  if (session.Refused()) return session.Refused();
  // The parameter is sent only once the axis has accepted mode 3; a refused mode returns without
  // sending it.
  const std::int32_t code = session.Put("SetContouring", id::ContourMode, {I2(axis)}, I2(3));
  if (code != 0) return code;
  return session.Put("SetContourParameter", id::ContourParameter, {I2(axis), I2(0)}, R4(value));
}

}  // namespace veld

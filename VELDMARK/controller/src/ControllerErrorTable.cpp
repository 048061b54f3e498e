/*
 * Turns the results of controller calls into codes, texts and log lines, and tells which of them
 * mean a lost controller. A result comes either as a plain code such as 59 or packed as 0x80040200
 * plus the code; the lookup takes the packed form and searches one ascending table. ReportError
 * logs an operation's failure once and counts its repeats in a shared, locked store.
 * ReportAnswered closes that failure and writes out the count, and ForgetReportedErrors empties
 * the store. The store knows an operation by its label alone, so both calls must pass the same
 * one.
 */
#include "VELDMARK/controller/ControllerErrorTable.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "VELDMARK/core/CtlLog.h"
#include "common/host/HostErrors.h"

namespace veld {

namespace {

// Code, name, explanation (null: the host's text of the code).
constexpr ControllerErrorEntry kControllerErrors[] = {
    {0, "Success", "The Err keyword will return 0 if no error has occurred."},
    {1, "Synchronous VML error", nullptr},
    {2, "Axis specified out of range", nullptr},
    {3, "Data specified out of range  ", nullptr},
    {4, "Channel out of range  ", nullptr},
    {5, "No digital input assigned", nullptr},
    {6, "No output specified", nullptr},
    {7, "Digital input specified out of range", nullptr},
    {8, "Digital output specified out of range", nullptr},
    {9, "Not enough heap memory for operation", nullptr},
    {10, "Action not possible when axis in motion", nullptr},
    {11, "Incorrect axis configuration", nullptr},
    {12, "Asynchronous axis error", nullptr},
    {13, "Table data incorrect or missing", nullptr},
    {14, "Unable to initialize CAN bus", nullptr},
    {15, "Incorrect ADC channel setup", nullptr},
    {17, "Keyword not supported on this platform", nullptr},
    {19, "Serial communication error", nullptr},
    {20, "CAN node not correct type", nullptr},
    {21, "CAN node failed to reply in time", nullptr},
    {22, "CAN node not live", nullptr},
    {23, "CAN node type not supported", nullptr},
    {24, "Required hardware not present", nullptr},
    {25, "All CMS COBIDs have been allocated", nullptr},
    {26, "Node number out of range", nullptr},
    {27, "Problem writing to EEPROM on CAN node", nullptr},
    {28, "CAN node doesn't support Baud rate", nullptr},
    {29, "CAN node reported a synchronous error", nullptr},
    {30, "CAN node in emergency stop condition", nullptr},
    {31, "Incorrect bus number for this action", nullptr},
    {32, "No free message objects on CAN controller", nullptr},
    {34, "CAN transmit buffer full", nullptr},
    {36, "Terminal device out of range", nullptr},
    {37, "Non-volatile data corrupted", nullptr},
    {38, "Terminal buffer empty", nullptr},
    {39, "Terminal buffer full", nullptr},
    {40, "Drive is not enabled", nullptr},
    {41, "No connection exists", nullptr},
    {42, "CAN protocol error during comms", nullptr},
    {43, "Local CAN node not correct", nullptr},
    {44, "Must be RS485 master node", nullptr},
    {45, "COMMS element is read only", nullptr},
    {46, "COMMS element is reserved", nullptr},
    {50, "Error programming flash", nullptr},
    {51, "Error addressing flash", nullptr},
    {52, "Error in checksum", nullptr},
    {55, "Invalid CAN object", nullptr},
    {57, "Invalid remote I/O channel", nullptr},
    {58, "CAN parameter out of range", nullptr},
    {59, "Move buffer full", "The move cannot be loaded into the move buffer because it is full."},
    {62, "ICM timeout (Controller data timeout) )", nullptr},
    {63, "ICM protocol error", nullptr},
    {64, "ICM protocol error", nullptr},
    {65, "ICM timeout (Controller return timeout)", nullptr},
    {66, "Function not available", nullptr},
    {67, "Pointer access outside valid memory range", nullptr},
    {68, "Invalid error action mode", nullptr},
    {70, "Invalid Master Channel", nullptr},
    {72, "Move not allowed in this mode", nullptr},
    {73, "Timeout during file download", nullptr},
    {74, "Cannot upload while capture in progress", nullptr},
    {75, "Invalid number of capture points", nullptr},
    {89, "Hardware channel required is in use", nullptr},
    {90, "Action not possible when axis is enabled", nullptr},
    {95, "Output is already in use", nullptr},
    {96, "Invalid capture channel mix", nullptr},
    {97, "All controllable axes in use", nullptr},
    {98, "Invalid CANopen variable type", nullptr},
    {99, "CAN confirmed service is busy", nullptr},
    {103, "Two devices updating same parameter", nullptr},
    {104, "CANopen node is already connected", nullptr},
    {105, "Remote drive disabled", nullptr},
    {106, "Remote drive fault", nullptr},
    {107, "Remote drive state incorrect", nullptr},
    {108, "Remote drive move failed", nullptr},
    {109, "Incompatible controller settings", nullptr},
    {110, "Inter-processor communications error", nullptr},
    {111, "Autotuning process failed", nullptr},
    {117, "ICM: TL is busy - still processing command", nullptr},
    {118, "ICM: Invalid No of packets specified", nullptr},
    {119, "ICM: Group message id mismatch", nullptr},
    {120, "ICM: Group message packet sequence", nullptr},
    {121, "Error accessing EEPROM device", nullptr},
    {122, "Initialization of controller failure", nullptr},
    {123, "Invalid object allocation table", nullptr},
    {124, "Application data object not found", nullptr},
    {125, "A Vorn program is already running", nullptr},
    {126, "The Vorn command is invalid", nullptr},
    {127, "Port type for terminal is not valid", nullptr},
    {128, "Device for terminal is not valid", nullptr},
    {130, "Terminal is not defined", nullptr},
    {131, "A single terminal is required", nullptr},
    {132, "Host busy", nullptr},
    {133, "Invalid platform code", nullptr},
    {134, "Invalid image format", nullptr},
    {135, "Axis/drive not commissioned", nullptr},
    {136, "Feedback device not responding", nullptr},
    {137, "Feedback device comms message is corrupt", nullptr},
    {138, "Feedback device comms are busy", nullptr},
    {139, "Feedback device has an error", nullptr},
    {140, "Invalid subindex for the CAN object", nullptr},
    {141, "Invalid access to CAN object", nullptr},
    {142, "Move buffer is not empty", nullptr},
    {143, "Incorrect control mode", nullptr},
    {144, "Static variable not found", nullptr},
    {145, "Invalid handle for static variable", nullptr},
    {146, "Invalid static chunk specified", nullptr},
    {147, "Static data overrun", nullptr},
    {148, "Static data underrun", nullptr},
    {149, "Incorrect reference source", nullptr},
    {150, "Feedback device is unable to find a datum", nullptr},
    {151, "Phase search is in progress", nullptr},
    {152, "Motor data stored on encoder is invalid", nullptr},
    {153, "Error accessing Sturvain EEPROM", nullptr},
    {154, "Error initialising Fieldbus card", nullptr},
    {155, "Parameter Table version not supported", nullptr},
    {156, "Parameter Table type doesn't match", nullptr},
    {157, "Can't download Parameter Table", nullptr},
    {158, "Can't contour and blend at the same time", nullptr},
    {162, "Knife handler not installed", nullptr},
    {163, "Knife axes not configured", nullptr},
    {164, "CAN message is disabled in the COB_ID", nullptr},
    {165, "CAN message is disabled in the NMT state", nullptr},
    {166, "Knife rotation out of range", nullptr},
    {167, "Too many tasks in Vorn program", nullptr},
    {170, "Event handler is already installed", nullptr},
    {204, "Unable to pend event ", nullptr},
    {214, "Incorrect PDO data configuration ", nullptr},
    {215, "Parameter application failed ", nullptr},
    {216, "No access to remote data", nullptr},
    {217, "Design time parameter ", nullptr},
    {218, "Motor brake is engaged", nullptr},
    {219, "Capture not running", nullptr},
    {220, "Capture not waiting for Trigger", nullptr},
    {227, "Duplicate PLC action", nullptr},
    {500, "Axis error present *", nullptr},
    {501, "Miscellaneous error present *", nullptr},
    {502, "Axis warning present *", nullptr},
    {1003, "erBAD_COMMAND", nullptr},
    {1004, "erBAD_ADDRESS", nullptr},
    {1005, "erBAD_ERASE", nullptr},
    {1006, "erBAD_BURN", nullptr},
    {1010, "erTIMEOUT", nullptr},
    {1011, "erDPRAM_LOCATION", nullptr},
    {1012, "erNOT_ENOUGH_MEM", nullptr},
    {1013, "erBAD_BOOT_DEVICE", nullptr},
    {1014, "erCARD_NOT_FOUND", nullptr},
    {1017, "erINVALID_STRING_FORMAT", nullptr},
    {1020, "erCOMMAND_ABORTED", nullptr},
    {1024, "erFRONT_DISABLED", nullptr},
    {1025, "erINVALID_HANDLE", nullptr},
    {1027, "erPROTOCOL_ERROR", nullptr},
    {1028, "erFILE_ERROR", nullptr},
    {1029, "erINVALID_FILETYPE", nullptr},
    {1033, "erTEMP_FILE_ERROR", nullptr},
    {1034, "erCODE_ERROR", nullptr},
    {1039, "erPORT_NOT_OPEN", nullptr},
    {1043, "erCHECKSUM_ERROR", nullptr},
    {1044, "erNAK_RECEIVED", nullptr},
    {1046, "erERROR_OPENING_PORT", nullptr},
    {1047, "erINVALID_CARDNUMBER", nullptr},
    {1053, "erUSER_ABORT", nullptr},
    {1056, "erRECEIVE_BUFFER_EMPTY", nullptr},
    {1057, "erTRANSMIT_BUFFER_FULL", nullptr},
    {1058, "erINVALID_RETRIES", nullptr},
    {1060, "erUNDEFINED_SERIAL_ERROR", nullptr},
    {1061, "erPSERIAL_BUFFER_CORRUPTION", nullptr},
    {1062, "erFUNCTION_NOT_SUPPORTED", nullptr},
    {1063, "erCANNOT_OPEN_FILE", nullptr},
    {1064, "erINVALID_FORMAT", nullptr},
    {1065, "erDATA_TOO_LONG", nullptr},
    {1066, "erINCORRECT_ARRAY_SIZE", nullptr},
    {1067, "erUNKNOWN_ERROR_CODE", nullptr},
    {1068, "erCONTROLLER_NOT_RUNNING", "The controller is not running"},
    {1070, "erNO_DEVICE_DRIVER_SUPPORT", nullptr},
    {1079, "erINVALID_PLATFORM", nullptr},
    {1084, "erBAD_DEVICE_DRIVER_CALL", nullptr},
    {1086, "erINVALID_EVENT", nullptr},
    {1087, "erFUNCTION_NOT_AVAILABLE", nullptr},
    {1088, "erBOOT_TEST_FAIL", nullptr},
    {1089, "erBUFFER_TOO_SMALL", nullptr},
    {1090, "erREQUIRES_DEV_DRIVER", nullptr},
    {1092, "erICM_RX_TIMEOUT", nullptr},
    {1093, "erICM_RX_SIZE_ERROR", nullptr},
    {1094, "erICM_PROCESS_TIMEOUT", nullptr},
    {1095, "erDEV_DRV_UNKNOWN_IOCTL", nullptr},
    {1096, "erZBP_ACK_TIMEOUT", nullptr},
    {1101, "erZBP_INVALID_DATA_LENGTH", nullptr},
    {1107, "erZBP_END_OF_BLOCK", nullptr},
    {1108, "erZBP_PACKET_ID_MISMATC", nullptr},
    {1110, "erNO_CAPTURED_DATA", nullptr},
    {1127, "erNO_LINK_TO_CONTROLLER", "Must use a setXXXLink function"},
    {1128, "erFIRST_ARRAY_ELEMENT_IS_SIZE", nullptr},
    {1129, "erPOS_ARRAY_REQUIRED", nullptr},
    {1130, "erARRAY_SIZE_MISMATC", nullptr},
    {1131, "erPARAMETER_CANNOT_BE_NEGATIVE", nullptr},
    {1132, "erCAN_INIT_FAILED", nullptr},
    {1133, "erEEPROM_CRC_FAILED", nullptr},
    {1134, "erINSUFFICENT_MEMORY", nullptr},
    {1135, "erCANNOT_RUN_APP", nullptr},
    {1136, "erEVENT_HANDLER_IN_USE", nullptr},
    {1137, "erSERIAL_PORT_OPEN", nullptr},
    {1138, "erBAD_PARAMETER1", nullptr},
    {1139, "erBAD_PARAMETER2", nullptr},
    {1140, "erBAD_PARAMETER3", nullptr},
    {1141, "erBAD_PARAMETER4", nullptr},
    {1142, "erBAD_PARAMETER5", nullptr},
    {1143, "erBAD_PARAMETER6", nullptr},
    {1144, "erAUTOTUNE_POLES_OR_PPR", nullptr},
    {1145, "erAUTOTUNE_INDEX_PULSE_MISSING", nullptr},
    {1146, "erAUTOTUNE_UVW_SIGNAL_LOSS", nullptr},
    {1147, "erINCORRECT_UVW_PHASING", nullptr},
    {1148, "erLOGGING_NOT_ENABLED", nullptr},
    {1149, "erVORNCONTROLLER_NOT_FOUND", nullptr},
    {1150, "erMONOSPACED_FONT_REQUIRED", nullptr},
    {1151, "erOBJECT_TOO_BIG", nullptr},
    {1152, "erVORN_CONTROLLER_ID", nullptr},
    {1153, "erCAPTURE_UPLOAD_RESTART", nullptr},
    {1154, "erINVALID_ANSI328_NODE", nullptr},
    {1155, "erINV_COMPILER_VERSION", nullptr},
    {1156, "erCOMPILER_NOT_REG", nullptr},
    {1157, "erBAD_SYMBOL_TABL", nullptr},
    {1159, "erNO_HOST_FIRMWAR", nullptr},
    {1160, "erINV_PARAM_TABLE", nullptr},
    {1161, "erINCOMPATIBLE_FIRMWAR", nullptr},
    {1162, "erBOOTLOADER_NOT_INITIALISE", nullptr},
    {1163, "erBOOTLOADER_PROGRAMMING_FAILE", nullptr},
    {1164, "erCOMPILE_FAILE", nullptr},
    {1165, "erBAD_FIRMWARE_OOP", nullptr},
    {1166, "erCOMPONENT_REG_FAILED", nullptr},
    {1167, "erNO_USB_DEVICES", nullptr},
    {1168, "erNON_UNIQUE_NODE_NUMBERS", nullptr},
    {1169, "erNODE_NOT_FOUND", nullptr},
    {1170, "erDEVICE_NOT_OPEN", nullptr},
    {1171, "erMODBUS_PACKET_TOO_BIG", nullptr},
    {1172, "erMODBUS_PACKET_TOO_SMALL", nullptr},
    {1173, "erINVALID_FLASH_TYPE", nullptr},
    {1174, "erINVALID_FLASH_BLOCK", nullptr},
    {1175, "erINVALID_TEST_TYPE", nullptr},
    {1176, "erINVALID_PACKET_ID", nullptr},
    {1177, "erINVALID_SPI_DEVICE", nullptr},
    {1178, "erINVALID_DOWNLOAD_MODE", nullptr},
    {1179, "erMODBUS_EXCEPTION", nullptr},
    {1180, "erMB_ILLEGAL_FUNCTION", nullptr},
    {1181, "erMB_ILLEGAL_DATA_ADDRESS", nullptr},
    {1182, "erMB_ILLEGAL_DATA_VALUE", nullptr},
    {1183, "erMB_SLAVE_DEVICE_FAILURE", nullptr},
    {1184, "erMB_EXCEPTION_ACK", nullptr},
    {1185, "erMB_SLAVE_DEVICE_BUSY", nullptr},
    {1186, "erMODBUS_PACKET_SYNC", nullptr},
    {1187, "erMODBUS_RX_PACKET_SIZE", nullptr},
    {1188, "erMODBUS_WRITE_ERROR", nullptr},
    {1189, "erMODBUS_NODE_INVALID", nullptr},
    {1190, "erMODBUS_ARRAY_SIZE_INVALID", nullptr},
    {1191, "erMODBUS_RX_TIMEOUT", nullptr},
    {1192, "erINVALID_INDEX", nullptr},
    {1193, "erMODBUS_EMPTY_PACKET", nullptr},
    {1194, "erNOT_IN_BOOTBLOCK_MODE", nullptr},
    {1195, "erONLY_ONE_USB_DEVICE_FOR_FIRMWARE_UPDATE", nullptr},
    {1196, "erMB_EXCEPTION_PID_ENCODING", nullptr},
    {1197, "erMB_EXCEPTION_PID_UNKNOWN", nullptr},
    {1198, "erMB_EXCEPTION_WRONG_PACKET_TYPE", nullptr},
    {1199, "erMB_EXCEPTION_TOKEN_CRC_ERROR", nullptr},
    {1200, "erMB_EXCEPTION_DATA_CRC_ERROR", nullptr},
    {1201, "erMB_EXCEPTION_TIMEOUT_ERROR", nullptr},
    {1202, "erMB_EXCEPTION_BABBLE_ERROR", nullptr},
    {1203, "erMB_EXCEPTION_UNEXPECTED_END_OF_PACKET", nullptr},
    {1204, "erMB_EXCEPTION_NAK", nullptr},
    {1205, "erMB_EXCEPTION_SEND_STALL", nullptr},
    {1206, "erMB_EXCEPTION_OVERFLOW", nullptr},
    {1207, "erMB_EXCEPTION_SENT_EMPTY_PACKET", nullptr},
    {1208, "erMB_EXCEPTION_BIT_STUFF_ERROR", nullptr},
    {1209, "erMB_EXCEPTION_SYNC_ERROR", nullptr},
    {1210, "erMB_EXCEPTION_WRONG_TOGGLE_BIT", nullptr},
    {1211, "erMB_EXCEPTION_RECEIVED_LENGTH_ERROR", nullptr},
    {1212, "erMB_EXCEPTION_RECEIVED_CRC_ERROR", nullptr},
    {1213, "erEND_OF_FILE", nullptr},
    {1214, "erUSB_PACKET_NUMBER_MISMATCH", nullptr},
    {1215, "erNO_ICM_SUPPORT", "No ICM support for fn"},
    {1216, "erWRITE_FAILED", nullptr},
    {1217, "erUSB_ONLY", nullptr},
    {1218, "erADDRESS_TOO_LARGE_FOR_DEVICE", nullptr},
    {1219, "erINCOMPATIBLE_PARAMETERS", "Incompatible parameter"},
};

}  // namespace

// The span covers an array with static storage, so it stays valid for the whole run. Entries must
// stay in ascending order of code, because LookupControllerError searches by halves and an entry
// out of place could hide itself or others.
std::span<const ControllerErrorEntry> ControllerErrorTable() { return kControllerErrors; }

// Gives the long text of an entry, as against its short name: 59 has its own sentence about the
// full move buffer, while 10 has a null text and is passed to the host.
std::string ControllerErrorText(const ControllerErrorEntry& entry) {
  if (entry.text) return entry.text;
  // The host is given a 16-bit code. The table's largest, 1219, fits; an entry above 32767 would
  // be changed by the cast.
  return vm::host::ErrorText(static_cast<std::int16_t>(entry.code));
}

// Finds the entry of a packed result, which has 0x8004 in its upper half and 0x200 plus the code
// in its lower. 0x8004023B gives 0x23B - 0x200 = 59, Move buffer full. A plain 59 has a zero upper
// half and is refused, so a caller holding a plain code packs it first, as ControllerResultText
// does. When the answer is false, *entry is left as it was.
bool LookupControllerError(std::int32_t result, ControllerErrorEntry* entry) {
  // The unsigned copy makes the shift bring in zeros; a negative signed value would bring in its
  // sign bit and could not equal 0x8004.
  const auto bits = static_cast<std::uint32_t>(result);
  if ((bits >> 16) != 0x8004u) return false;
  // A lower half below 0x200 gives a negative code, which the table does not hold, so it ends in
  // false without a test of its own.
  const int code = static_cast<int>(bits & 0xFFFFu) - 0x200;
  const auto table = ControllerErrorTable();
  const auto it = std::lower_bound(table.begin(), table.end(), code,
                                   [](const ControllerErrorEntry& e, int c) { return e.code < c; });
  // lower_bound stops at the first code not below the one sought, so gaps must be caught here: 16
  // stops at the entry for 17 and is turned down.
  if (it == table.end() || it->code != code) return false;
  // The entry may be null, for a caller that needs only the yes or no.
  if (entry) *entry = *it;
  return true;
}

// Unpacks a result without asking the table, so 0x80040210 gives 16 although 16 has no entry. A
// value that is not packed comes back unchanged, so a second call alters nothing.
std::int32_t ControllerResultCode(std::int32_t result) {
  const auto bits = static_cast<std::uint32_t>(result);
  // With a lower half under 0x200 the subtraction would leave a small negative number; returning
  // the value whole keeps its bits.
  if ((bits >> 16) != 0x8004u || (bits & 0xFFFFu) < 0x200u) return result;
  return static_cast<std::int32_t>(bits & 0xFFFFu) - 0x200;
}

// Text for one result, plain or packed. 1068 gives "Controller error 1068: The controller is not
// running"; 16, which has no entry, gives "Controller error 16".
std::string ControllerResultText(std::int32_t result) {
  result = ControllerResultCode(result);
  ControllerErrorEntry entry{};
  // The code is packed again for the lookup. 0xFDFF is the limit because 0x200 + 0xFDFF = 0xFFFF;
  // one more would carry into the upper half and make it 0x8005. Zero is kept out as well, so it
  // reads "Controller error 0" and not Success.
  if (result <= 0 || result > 0xFDFF || !LookupControllerError(static_cast<std::int32_t>(0x80040200u + result), &entry)) {
    char text[64];
    std::snprintf(text, sizeof text, "Controller error %ld", static_cast<long>(result));
    return text;
  }
  // Above 1000 the names are symbols beginning with er, so the explanation is shown instead. Below
  // that the name is plain words and is used even where the table has a longer text, as for 59.
  std::string text = entry.code > 1000 ? ControllerErrorText(entry) : std::string(entry.name);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // Some names end in spaces, such as that of code 3; they are trimmed by now, so none reach the
  // message.
  return "Controller error " + std::to_string(entry.code) + ": " + text;
}

// Accepts both forms of a result: 0x80040200 + 1127 unpacks to 1127, which is listed, and gives
// true. 59 is not listed and gives false, as does 0.
bool IsControllerUnreachable(std::int32_t result) {
  // ICM time-outs, the driver's and the link's failures.
  static constexpr std::int32_t kUnreachable[] = {62,   65,   1010, 1014, 1025, 1068,
                                                  1084, 1092, 1094, 1127, 1170};
  result = ControllerResultCode(result);
  // A value still negative after unpacking carries no controller code, and it counts as
  // unreachable.
  if (result < 0) return true;
  return std::find(std::begin(kUnreachable), std::end(kUnreachable), result) != std::end(kUnreachable);
}

// Narrower than IsControllerUnreachable, and it does not unpack: 1084 matches but 0x80040200 +
// 1084 does not, so it needs a plain code such as ReportError returns.
bool IsControllerStateGone(std::int32_t result) {
  // The driver call failed (the driver's program is gone), or the link opened the device again
  // (the card was started afresh).
  return result == 1084 || result == vm::host::kErrDeviceReopened;
}

namespace {

// An operation's failure that ended: its result and how many times it came again after its line.
struct Ended {
  // Kept in the form ReportError received it, since LogEnded looks it up again.
  std::int32_t result;
  std::uint64_t repeats;
};

// The failure each operation returned last and has not yet answered without, with how many times
// it came again since it was logged. Bounded: a full table starts again (at worst one more line
// per operation).
class RepeatedErrors {
 public:
  // Whether to log this failure now: the operation's first failure, or another result than its
  // last; *ended takes the last failure's repeats when another result ends them.
  bool ShouldLog(const std::string& label, std::int32_t result, Ended* ended) {
    // The comparison, the count and the replacement share one hold of the lock, so of two threads
    // failing alike on one label only one is told to log.
    std::lock_guard hold(m_lock);
    // Cleared before the insertion, so the iterator taken below stays valid. Repeats not yet
    // reported are lost with it, and at the limit this happens even when the label is already in
    // the map.
    if (m_open.size() >= kMaxEntries) m_open.clear();
    // try_emplace leaves an existing entry alone, so when fresh is false it->second still holds
    // the previous failure.
    auto [it, fresh] = m_open.try_emplace(label, Entry{result, 0});
    if (!fresh && it->second.result == result) {
      // Take the results 59, 59, 59, 10 under one label: the first is logged, the next two bring
      // repeats to 2, and the 10 hands back {59, 2} and starts again at 0.
      ++it->second.repeats;
      return false;
    }
    // For a new label *ended is not touched, so the caller must set its repeats to 0 beforehand.
    if (!fresh) *ended = Ended{it->second.result, it->second.repeats};
    it->second = Entry{result, 0};
    // Stored while the lock is held, so the count follows the changes of the map in their order.
    m_count.store(m_open.size(), std::memory_order_relaxed);
    return true;
  }
  // Drops the open failures without a line about their repeats; afterwards an operation's next
  // failure is logged as a first one, even if it is the same as before.
  void Forget() {
    std::lock_guard hold(m_lock);
    m_open.clear();
    m_count.store(0, std::memory_order_relaxed);
  }
  // The operation answered: its open failure, if any, ends; true with it when it came again.
  bool End(const char* label, Ended* ended) {
    // With nothing open, an answered call costs one atomic read and no lock. The read may miss an
    // entry that another thread is just adding; that entry then stays open until a later answer
    // under its label.
    if (m_count.load(std::memory_order_relaxed) == 0) return false;
    std::lock_guard hold(m_lock);
    auto it = m_open.find(label);
    // The count covers all labels and may have changed since it was read, so a miss here is
    // normal.
    if (it == m_open.end()) return false;
    *ended = Ended{it->second.result, it->second.repeats};
    // The result and repeats had to be copied out first, because erase invalidates the iterator.
    m_open.erase(it);
    m_count.store(m_open.size(), std::memory_order_relaxed);
    // A failure that came once already has its line, so it ends silently; only repeats are still
    // unreported.
    return ended->repeats > 0;
  }

 private:
  // Labels come from the callers, so the limit keeps a stream of differing ones from growing the
  // map without end.
  static constexpr std::size_t kMaxEntries = 1024;
  struct Entry {
    std::int32_t result;
    std::uint64_t repeats;
  };
  std::mutex m_lock;
  // std::less<> lets find compare a const char* with the stored strings, so End needs no temporary
  // std::string for each answer.
  std::map<std::string, Entry, std::less<>> m_open;
  std::atomic<std::size_t> m_count{0};  // entries of m_open, read without the lock
};

// The store is constructed on first use, by one thread even when several arrive together, and is
// shared by all reports.
RepeatedErrors& Repeated() {
  static RepeatedErrors repeated;
  return repeated;
}

// Works on a copy that ShouldLog or End handed over, after the store's lock was released, so a
// slow log does not hold up other operations.
void LogEnded(const char* label, const Ended& ended) {
  ControllerErrorEntry entry{};
  // A known result is written as its decimal code and another as eight hex digits, in step with
  // the lines of ReportError, so both can be matched in the log.
  if (LookupControllerError(ended.result, &entry)) {
    LogPrintf(LOG_VORN_ERR, "VORN5: %s returned (%d) %llu more time%s", label, static_cast<int>(entry.code),
              static_cast<unsigned long long>(ended.repeats), ended.repeats == 1 ? "" : "s");
  } else {
    LogPrintf(LOG_VORN_ERR, "VORN5: %s returned unknown error 0x%08lx %llu more time%s", label,
              static_cast<unsigned long>(static_cast<std::uint32_t>(ended.result)),
              static_cast<unsigned long long>(ended.repeats), ended.repeats == 1 ? "" : "s");
  }
}

}  // namespace

// Reports one failure and returns the code to act on: 0x8004023B comes back as 59, a result
// without an entry unchanged. Zero returns at once and leaves the store alone, so an open failure
// is closed through ReportAnswered and not by passing 0 here.
std::int32_t ReportError(const char* label, std::int32_t result) {
  if (result == 0) return 0;
  // Null and empty labels share one key, here and in ReportAnswered, so an answer without a label
  // closes a failure without one.
  if (label == nullptr) label = "";
  ControllerErrorEntry entry{};
  // Looked up even when nothing gets logged, because the return value depends on it.
  const bool known = LookupControllerError(result, &entry);
  Ended ended{0, 0};
  if (Repeated().ShouldLog(label, result, &ended)) {
    // The repeats of the former result go out ahead of the new failure's line, which keeps the log
    // in the order of events.
    if (ended.repeats > 0) LogEnded(label, ended);
    if (known) {
      const std::string text = ControllerErrorText(entry);
      LogPrintf(LOG_VORN_ERR, "VORN5: %s returns (%d) : %s\t%s", label, static_cast<int>(entry.code), entry.name,
                text.c_str());
    } else {
      LogPrintf(LOG_VORN_ERR, "VORN5: %s returns unknown error 0x%08lx", label,
                static_cast<unsigned long>(static_cast<std::uint32_t>(result)));
    }
  }
  return known ? entry.code : result;
}

void ForgetReportedErrors() { Repeated().Forget(); }

// For an operation that succeeded. A line is written only if the failure came again after it was
// logged, for instance "returned (59) 2 more times". In either case the entry is gone, and the
// next failure under the label is logged anew.
void ReportAnswered(const char* label) {
  Ended ended{0, 0};
  if (Repeated().End(label != nullptr ? label : "", &ended)) LogEnded(label != nullptr ? label : "", ended);
}

}  // namespace veld

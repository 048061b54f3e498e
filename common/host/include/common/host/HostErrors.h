#pragma once
#include <cstdint>
#include <string>

namespace vm::host {

// Host error codes: signed 16-bit numbers, 0 for success, shared by the controller firmware, the
// host communication server and the control module. The codes the host code names directly:
constexpr int16_t kErrSuccess = 0;
constexpr int16_t kErrAxisOutOfRange = 2;
constexpr int16_t kErrDataOutOfRange = 3;
constexpr int16_t kErrChannelOutOfRange = 4;
constexpr int16_t kErrMoveBufferFull = 59;
constexpr int16_t kErrFunctionNotAvailable = 66;
constexpr int16_t kErrInvalidProtocol = 1027;
constexpr int16_t kErrFileReadWrite = 1028;
constexpr int16_t kErrCancelledByUser = 1053;
constexpr int16_t kErrFunctionNotCurrentlyAvailable = 1087;
constexpr int16_t kErrNotAvailableOnPlatform = 1062;
constexpr int16_t kErrDataStringTooLong = 1065;
constexpr int16_t kErrArraySizeOrPointer = 1066;
constexpr int16_t kErrCodeUnrecognised = 1067;
constexpr int16_t kErrNoLink = 1127;               // "Must use a setXXXLink function"
constexpr int16_t kErrNoICMSupport = 1215;
constexpr int16_t kErrCannotBufferCommand = 1221;
constexpr int16_t kErrCommandBufferFull = 1222;
constexpr int16_t kErrNoCommandsBuffered = 1223;
constexpr int16_t kErrInternalCOM = 1224;

// The codes of the PCI card driver and its hosts.
constexpr int16_t kErrICMProtocol = 63;              // "ICM protocol error" (request too large)
constexpr int16_t kErrFirmwareNotRunning = 1002;   // also: the boot loader reported failure
constexpr int16_t kErrUnrecognisedCommand = 1003;
constexpr int16_t kErrTimeout = 1010;
constexpr int16_t kErrDprLocationOutOfRange = 1011;
constexpr int16_t kErrBadBootSource = 1013;
constexpr int16_t kErrUnableToLocateTavrix = 1014;
constexpr int16_t kErrStringNotTerminated = 1017;  // also: a text destination too small
constexpr int16_t kErrReturnCodeCorrupted = 1023;  // also: a wait abandoned by its abort flag
constexpr int16_t kErrCommsAddressOutOfRange = 1050;
constexpr int16_t kErrPortNotOpen = 1039;
constexpr int16_t kErrCorruption = 1040;
constexpr int16_t kErrChecksumFailure = 1043;
constexpr int16_t kErrControllerNak = 1044;
constexpr int16_t kErrReceiveBufferEmpty = 1056;
constexpr int16_t kErrTransmitBufferFull = 1057;
constexpr int16_t kErrPseudoSerialCorrupt = 1061;
constexpr int16_t kErrControllerNotRunning = 1068;
constexpr int16_t kErrDriverNotInstalled = 1070;
constexpr int16_t kErrInvalidFirmware = 1079;
constexpr int16_t kErrDriverCallFailed = 1084;
// erINVALID_HANDLE "The handle to the controller is not valid": the first answer of a device
// opened again after its driver was lost (the card behind the new driver has lost its settings).
constexpr int16_t kErrDeviceReopened = 1025;
constexpr int16_t kErrSelfTestFailed = 1088;
constexpr int16_t kErrNotEnoughMemoryToLoad = 1089;
constexpr int16_t kErrICMRxSize = 1093;              // erICM_RX_SIZE_ERROR
constexpr int16_t kErrICMHostTimeout = 1094;
constexpr int16_t kErrCanInitFailed = 1132;
constexpr int16_t kErrEepromCrc = 1133;
constexpr int16_t kErrInsufficientMemoryToRun = 1134;
constexpr int16_t kErrCannotRunApplication = 1135;
constexpr int16_t kErrEventHandlerInstalled = 1136;
constexpr int16_t kErrInvalidEvent = 1086;            // erINVALID_EVENT: event type 8, 10 or above 16
constexpr int16_t kErrNotEnoughMemory = 1012;         // erNOT_ENOUGH_MEM "Insufficient memory"
constexpr int16_t kErrNoWriteAccessToInterrupts = 1126;  // a checked write to a mailbox word

// The codes of the network links.
constexpr int16_t kErrHostTxTimeout = 1091;          // "Timeout on ICM ( Host TX )"
constexpr int16_t kErrHostRxTimeout = 1092;          // "Timeout on ICM ( Host RX )"
constexpr int16_t kErrDeviceNotOpen = 1170;          // "Device not open: bad handle"

// File and packed-block codes.
constexpr int16_t kErrWrongFileType = 183;           // packed block header does not match its buffer
constexpr int16_t kErrParameter1 = 1138;             // input unreadable or packed data corrupt
constexpr int16_t kErrParameter2 = 1139;             // output cannot be written
constexpr int16_t kErrParameter3 = 1140;             // "Error with parameter 3"
constexpr int16_t kErrIncorrectFileType = 1029;
constexpr int16_t kErrCreatingTempFile = 1033;
constexpr int16_t kErrUnexpectedEndOfFile = 1213;
constexpr int16_t kErrAddressTooLarge = 1218;        // a word beyond the device's image

// The codes of the controller's program, its program memory and its file system.
constexpr int16_t kErrInvalidObjectTable = 123;      // "Invalid object allocation table"
constexpr int16_t kErrObjectNotFound = 124;          // "Vorn object not found"
constexpr int16_t kErrVornCommandInvalid = 126;      // "The Vorn command is invalid"
constexpr int16_t kErrFileDoesNotExist = 180;        // "File does not exist"
constexpr int16_t kErrFileNotExpectedFormat = 1064;  // "The file is not the expected format"
constexpr int16_t kErrParameterNegative = 1131;      // "The parameter cannot be negative"
constexpr int16_t kErrObjectTooBig = 1151;           // "Application object too big"

// The codes of the K7 drives, their application layer and their Modbus links.
constexpr int16_t kErrBadAddressRecord = 1004;       // also: an address outside the device's range
constexpr int16_t kErrInternal = 1034;               // "Internal error : please contact supplier"
constexpr int16_t kErrIncompatibleFirmware = 1161;
constexpr int16_t kErrBootLoaderProgramming = 1163;
constexpr int16_t kErrPacketTooBig = 1171;
constexpr int16_t kErrPacketTooSmall = 1172;
constexpr int16_t kErrFlashBlockInvalid = 1174;
constexpr int16_t kErrPacketIdInvalid = 1176;
constexpr int16_t kErrSpiDeviceInvalid = 1177;
constexpr int16_t kErrModbusIllegalFunction = 1180;  // Modbus exception 1; exceptions 1 to 6 are 1180 to 1185
constexpr int16_t kErrModbusIllegalDataValue = 1182;
constexpr int16_t kErrModbusProtocol = 1186;         // the reply's function code is not the request's
constexpr int16_t kErrModbusPacketSize = 1187;
constexpr int16_t kErrModbusReceiveTimeout = 1191;
constexpr int16_t kErrIndexOutOfRange = 1192;
constexpr int16_t kErrModbusEmptyPacket = 1193;
constexpr int16_t kErrNotInBootblock = 1194;
constexpr int16_t kErrOneUsbDeviceOnly = 1195;

// The codes of the K7 parameter tables and values.
constexpr int16_t kErrDriveParameterNotSupported = 91;
constexpr int16_t kErrModbusSubFunction = 821;       // "Received invalid Modbus sub-function code"
constexpr int16_t kErrIncompatibleDataType = 1158;
constexpr int16_t kErrParametersIncompatible = 1219;
constexpr int16_t kErrInvalidTableNumber = 1225;     // "Invalid parameter table number"
constexpr int16_t kErrInvalidDataType = 1226;

// Size of the buffer callers pass to the text lookups; it holds every text with its NUL.
constexpr int kErrorTextBytes = 100;

// Copies the text of a host error code, with its NUL, into out (kErrorTextBytes bytes). Codes
// without a text of their own read "Unrecognised error ( code %d )". Returns 0.
int16_t GetErrorText(char* out, int16_t code);

// The same text as a string.
std::string ErrorText(int16_t code);

// Copies the text of a drive fault code (0 to 37) into out (kErrorTextBytes bytes) and returns 0;
// any other code gets "Unrecognised drive fault ( code %d )" and returns 1067. The second argument
// is not used.
int16_t GetDriveFaultText(char* out, int32_t unused, int16_t code);

}  // namespace vm::host

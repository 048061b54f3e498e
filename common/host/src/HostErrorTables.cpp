/*
 * Holds the message texts for numeric error and fault codes as five constant arrays, with no
 * lookup logic of its own. A text is found by position alone: the code minus the first code of its
 * array is the index, and the number after each entry records that code. The error arrays cover 0
 * to 234, 500 to 502, 800 to 839 and 1001 to 1226, with gaps between them, so a reader has to pick
 * the array by range before subtracting. Drive faults are numbered separately from 0, so their
 * codes overlap the controller errors.
 */
#include "HostErrorTables.h"

// The texts exactly as the controller firmware and the host tools show them (runs of blanks included).

namespace vm::host {

// This array starts at 0, so the code is the index, and 234 is the last valid one. An entry cannot
// be removed or inserted in the middle without moving all later codes to the wrong text. A dropped
// comma does the same silently, because C++ joins adjacent string literals into one. Texts are not
// unique: 60, 61, 63 and 64 share one, as do 176 and 177, so a text cannot be turned back into its
// code. The literals have static storage, so a pointer taken from here stays valid and must not be
// freed.
const char* const kControllerErrorTexts[] = {
    "Success",  // 0
    "Synchronous VML error",  // 1
    "Axis specified out of range",  // 2
    "Data specified out of range",  // 3
    "Channel out of range",  // 4
    "No digital input assigned",  // 5
    "No digital output assigned",  // 6
    "Digital input specified out of range",  // 7
    "Digital output specified out of range",  // 8
    "Not enough heap memory for operation",  // 9
    "Action not possible when axis in motion",  // 10
    "Incorrect axis configuration",  // 11
    "Axis is in error",  // 12
    "Table data incorrect or missing",  // 13
    "Unable to initialize CAN bus",  // 14
    "Incorrect ADC channel setup",  // 15
    "Dual port RAM data transfer timeout",  // 16
    "Function not supported",  // 17
    "Expansion card failed to initialize",  // 18
    "Serial communication error",  // 19
    "Node not correct type",  // 20
    "Node failed to reply in time",  // 21
    "Node is not live",  // 22
    "Type of node not supported",  // 23
    "Required hardware not present",  // 24
    "All CMS COBIDs have been allocated",  // 25
    "Node number out of range",  // 26
    "Problem writing to EEPROM on CAN node",  // 27
    "CAN node doesn't support baud rate",  // 28
    "CAN node reported a synchronous error",  // 29
    "CAN node in emergency stop condition",  // 30
    "Incorrect bus number for this action",  // 31
    "No free message objects on CAN controller",  // 32
    "CAN bus not in operational state",  // 33
    "CAN transmit buffer full",  // 34
    "Terminal device currently not available",  // 35
    "Terminal device out of range",  // 36
    "Non-volatile data corrupted",  // 37
    "Terminal buffer empty",  // 38
    "Terminal buffer full",  // 39
    "Drive is not enabled",  // 40
    "No connection exists",  // 41
    "CAN protocol error during communication",  // 42
    "Invalid local node ID for operation",  // 43
    "Must be RS485 master node",  // 44
    "COMMS element is read only",  // 45
    "COMMS element is reserved",  // 46
    "Digital output driver fault",  // 47
    "Drive failed to clear the error",  // 48
    "The offset cannot be profiled",  // 49
    "Error programming Flash",  // 50
    "Error addressing flash",  // 51
    "Error in checksum",  // 52
    "Cannot write to flash with drive enabled",  // 53
    "File too big",  // 54
    "Invalid CAN object",  // 55
    "CAN object is reserved",  // 56
    "Invalid remote I/O channel",  // 57
    "CAN parameter out of range",  // 58
    "Move buffer full",  // 59
    "ICM protocol error",  // 60
    "ICM protocol error",  // 61
    "ICM timeout (Controller data timeout)",  // 62
    "ICM protocol error",  // 63
    "ICM protocol error",  // 64
    "ICM timeout (Controller return timeout)",  // 65
    "Function not available",  // 66
    "Pointer access outside valid memory range",  // 67
    "Action not possible in current mode",  // 68
    "Debug keywords disabled",  // 69
    "Invalid Master Channel",  // 70
    "All axes must be configured Off",  // 71
    "Move not allowed in this mode",  // 72
    "Timeout during file download",  // 73
    "Cannot upload while capture in progress",  // 74
    "Invalid number of capture points",  // 75
    "Invalid ZBP transaction number",  // 76
    "Invalid ZBP field length",  // 77
    "Drive data out of range",  // 78
    "Drive data modified by control",  // 79
    "Drive fault prevents execution",  // 80
    "Drive state/mode prevents execution",  // 81
    "ZBP Block transfer not accepted",  // 82
    "ZBP End of block reached",  // 83
    "ZBP transaction error unknown",  // 84
    "Drive transaction timed-out",  // 85
    "ZBP Transaction Rx overflow",  // 86
    "Invalid ZBP Transaction size Rxd",  // 87
    "Invalid ZBP Transaction Rxd",  // 88
    "Hardware channel required is in use",  // 89
    "Action not possible when axis is enabled",  // 90
    "Drive parameter not supported",  // 91
    "ZBP transaction in progress",  // 92
    "No ZBP transaction requested",  // 93
    "ICM is disabled on this channel",  // 94
    "Output is already in use",  // 95
    "Invalid capture channel mix",  // 96
    "All controllable axes in use",  // 97
    "Invalid variable type specified",  // 98
    "CAN confirmed service is busy",  // 99
    "Vorn file protected",  // 100
    "Remote Vorn file download in progress",  // 101
    "Timeout on ZBP request",  // 102
    "Two devices updating same parameter",  // 103
    "CANopen node is already connected",  // 104
    "The remote drive is disabled",  // 105
    "The remote drive is in fault mode",  // 106
    "Transaction aborted due to nodes state",  // 107
    "The remote drive didn't accept the move",  // 108
    "Incompatible controller settings",  // 109
    "Inter-processor communications error",  // 110
    "Autotuning process failed",  // 111
    "Parameter is read only",  // 112
    "ICM:Errors in the Rxd DLL SO telegram",  // 113
    "ICM:DLL SO telegram id doesn't match",  // 114
    "ICM:Too many host retransmit requests",  // 115
    "ICM:Too many Tx requests - timed-out",  // 116
    "ICM:TL is busy - still processing command",  // 117
    "ICM:Invalid No of packets specified",  // 118
    "ICM:Group message id mismatch",  // 119
    "ICM:Group message packet sequence",  // 120
    "Error accessing EEPROM device",  // 121
    "Initialization of controller failure",  // 122
    "Invalid object allocation table",  // 123
    "Vorn object not found",  // 124
    "A Vorn program is already running",  // 125
    "The Vorn command is invalid",  // 126
    "Port type for terminal is not valid",  // 127
    "Device for terminal is not valid",  // 128
    "Address type for terminal is not valid",  // 129
    "Terminal is not defined",  // 130
    "A single terminal is required",  // 131
    "Host busy",  // 132
    "Invalid platform code",  // 133
    "Invalid image format",  // 134
    "Axis/drive not commissioned",  // 135
    "Feedback device not responding",  // 136
    "Feedback device comms message is corrupt",  // 137
    "Feedback device comms are busy",  // 138
    "Feedback device has an error",  // 139
    "Invalid subIndex for the CAN object",  // 140
    "Invalid access to CAN object",  // 141
    "Move buffer is not empty",  // 142
    "Incorrect control mode",  // 143
    "Static variable not found",  // 144
    "Invalid handle for static variable",  // 145
    "Invalid static chunk specified",  // 146
    "Static data overrun",  // 147
    "Static data underrun",  // 148
    "Incorrect reference source",  // 149
    "Feedback device is unable to find a datum",  // 150
    "Phase search is in progress",  // 151
    "Motor data stored on encoder is invalid",  // 152
    "Error accessing Sturvain EEPROM",  // 153
    "Error initialising Fieldbus card",  // 154
    "Parameter Table version not supported",  // 155
    "Parameter Table type doesn't match",  // 156
    "Can't download Parameter Table",  // 157
    "Can't contour and blend at the same time",  // 158
    "Parameter index is out of sequence",  // 159
    "Parameter table transfer in progress",  // 160
    "Drive not ready for parameter transfer",  // 161
    "Knife handler not installed",  // 162
    "Knife axes not configured",  // 163
    "CAN message is disabled in the COB_ID",  // 164
    "CAN message is disabled by the NMT state",  // 165
    "Knife rotation out of range",  // 166
    "Too many tasks in Vorn program",  // 167
    "No data stored to recover",  // 168
    "Data already stored",  // 169
    "The event handler is already installed",  // 170
    "Test has timed out",  // 171
    "Test has caused overtravel",  // 172
    "Commutation settings incorrect",  // 173
    "Could not open the the flash filing system",  // 174
    "Invalid handle to open",  // 175
    "An SDO transaction has been aborted",  // 176
    "An SDO transaction has been aborted",  // 177
    "Encountered unrecognized EPL error",  // 178
    "File handle is not valid",  // 179
    "File does not exist",  // 180
    "File is in use",  // 181
    "Attempting to store too many files",  // 182
    "File has the wrong type",  // 183
    "Too many files open",  // 184
    "Problems writing to file",  // 185
    "Problems reading from file",  // 186
    "Problems with file sector",  // 187
    "Unable to assign software resource",  // 188
    "Unrecognized index of EPL object",  // 189
    "Sub-index out of range for EPL object",  // 190
    "Encountered a redirecting API seq error",  // 191
    "A redirect has timed out",  // 192
    "Invalid data rx'ed during redirection",  // 193
    "Failed to receive reply in time",  // 194
    "Axis will not accept remote commands",  // 195
    "System must be disabled",  // 196
    "No position encoder has been assigned",  // 197
    "No velocity encoder has been assigned",  // 198
    "No DAC has been assigned",  // 199
    "No pulse/dir output has been assigned",  // 200
    "A redirect call is already in progress",  // 201
    "Invalid Object Dictionary access",  // 202
    "Move is not supported by remote profiler",  // 203
    "Unable to pend event",  // 204
    "Update rate not compatible with profiler",  // 205
    "Axis is not in a frame",  // 206
    "Axes are not all in the same frame",  // 207
    "Axis errors cleared",  // 208
    "Axis warnings cleared",  // 209
    "Controller errors cleared",  // 210
    "Controller warnings cleared",  // 211
    "ICM message holder unavailable",  // 212
    "Bank parameter is out of range",  // 213
    "Incorrect process data configuration",  // 214
    "Parameter table could not be applied",  // 215
    "No access to data on remote device",  // 216
    "Parameter set at design time",  // 217
    "Motor brake is engaged",  // 218
    "Capture not running",  // 219
    "Capture not waiting for trigger",  // 220
    "There are no free TCPIP sockets",  // 221
    "The data cannot be mapped into the PDO",  // 222
    "The data cannot fit into an ICM telegram",  // 223
    "Unrecognised value read from the drive",  // 224
    "Warning during parameter application",  // 225
    "The fieldbus is disabled",  // 226
    "Duplicate PLC action defined",  // 227
    "Hardware drive enable input is inactive",  // 228
    "Drive is not ready to enable",  // 229
    "No space in LZS buffer",  // 230
    "The object type is not supported",  // 231
    "The PDO buffer is full",  // 232
    "Data type is incorrect for the parameter",  // 233
    "",  // 234
};

// The first entry belongs to code 500, so the index is the code minus 500: 502 gives index 2, the
// axis warning. Only 0 to 2 are valid indexes. The entries name broad classes of asynchronous
// error, one for axis errors, one for miscellaneous errors and one for axis warnings, and do not
// say which axis or which error occurred.
const char* const kAsyncErrorTexts[] = {
    "Asynchronous axis error",  // 500
    "Asynchronous miscellaneous error",  // 501
    "Asynchronous axis warning",  // 502
};

// The index is the code minus 800, from 0 to 39: code 810 gives index 10, the overflow text.
// Despite the array's name, only 800 to 814 describe USB transfer errors. From 815 on the entries
// deal with Modbus packets, registers, and drive modes and hardware, so code that treats the whole
// range as USB link trouble would misjudge them. New codes belong at the end, after 839, so that
// the existing positions hold.
const char* const kUsbErrorTexts[] = {
    "USB PID Encoding Error",  // 800
    "USB PID Unkown",  // 801
    "USB Packet is not of the expected type",  // 802
    "USB Token CRC Error",  // 803
    "USB Data CRC Error",  // 804
    "USB Time-Out Error",  // 805
    "USB Babble Error",  // 806
    "USB Unexpected End of Packet",  // 807
    "USB Sent or Received a NAK",  // 808
    "USB Sent Stall",  // 809
    "USB Overflow; the received packet was larger than available buffer space",  // 810
    "USB Sent Empty Packet (ISOCHRONOUS MODE ONLY)",  // 811
    "USB Bit Stuffing Error",  // 812
    "USB Sync Error",  // 813
    "USB Wrong Toggle Bit in the DATA PID; data was ignored",  // 814
    "Received Modbus PDU length did not match",  // 815
    "Received Modbus PDU CRC failed",  // 816
    "Drive fault status prevented action being taken",  // 817
    "Drive mode prevented action being taken",  // 818
    "Invalid Modbus blocknumber",  // 819
    "Parameter cannot be changed",  // 820
    "Received invalid Modbus sub-function code",  // 821
    "Must be in network mode to perform this operation",  // 822
    "Register is read only",  // 823
    "Operation is invalid in this drive control mode",  // 824
    "Remote mode is not programmed",  // 825
    "O-scope has not been configured to allow this operation",  // 826
    "An invalid EE device ID number was received",  // 827
    "An invalid o-scope command was received during data capture",  // 828
    "an invalid command was received during a polling sequence",  // 829
    "An invalid Modbus register address received",  // 830
    "An invalid discrete input number received",  // 831
    "An invalid coil number was received",  // 832
    "The drive rejected the command.   Check the mode and drive enable state.",  // 833
    "Realtime clock hardware failure",  // 834
    "Parameters are momentarily locked",  // 835
    "Operation on EE device failed",  // 836
    "Calculation operation generated unexpected results",  // 837
    "Commanded operation failed",  // 838
    "Option card not installed or defective",  // 839
};

// The first code is 1001, not 1000, so the index is the code minus 1001: 1039 gives 38, the serial
// port text, while subtracting 1000 would give the text of 1040. Entries reading "Unused error"
// hold the place of codes such as 1021 and 1035 to 1038 and must stay, or every later text shifts.
// Some runs follow a pattern: Modbus exceptions 1 to 6 are at 1179 plus the exception number, and
// 1196 to 1212 repeat the conditions of 800 to 816 in the same order, 396 higher, as reported by
// the drive.
const char* const kHostErrorTexts[] = {
    "The loader is initialising",  // 1001
    "The firmware is not running",  // 1002
    "Unrecognised command code",  // 1003
    "Invalid file ( bad address record )",  // 1004
    "Flash erase failed",  // 1005
    "Flash programming failed",  // 1006
    "No flash found",  // 1007
    "Flash not programmed properly",  // 1008
    "COFF download failed",  // 1009
    "A timeout occurred",  // 1010
    "Dual Port RAM location out of range",  // 1011
    "Insufficient memory",  // 1012
    "Bad boot source id",  // 1013
    "Unable to locate Tavrix",  // 1014
    "Unknown VME type",  // 1015
    "Unknown Tavrix type",  // 1016
    "Non-NULL terminated string used as parameter",  // 1017
    "Vorn not at command prompt",  // 1018
    "VME not supported under Win32",  // 1019
    "The front command was aborted by the user",  // 1020
    "Unused error",  // 1021
    "The PC-Front command was not loaded",  // 1022
    "The return code may have been corrupted",  // 1023
    "The PC-Front interface has been disabled",  // 1024
    "The handle to the controller is not valid",  // 1025
    "Unused error",  // 1026
    "Invalid protocol used",  // 1027
    "Error reading from or writing to the file",  // 1028
    "Incorrect file type specified",  // 1029
    "Unused error",  // 1030
    "Function not supported under Windows NT",  // 1031
    "The controller did not respond",  // 1032
    "Error creating temp file",  // 1033
    "Internal error : please contact supplier",  // 1034
    "Unused error",  // 1035
    "Unused error",  // 1036
    "Unused error",  // 1037
    "Unused error",  // 1038
    "The serial port has not been opened, or the hardware ( or device driver ) is not present",  // 1039
    "Corruption occurred",  // 1040
    "Specified port not supported",  // 1041
    "WM_NOTIFY could not be enabled",  // 1042
    "Checksum failure",  // 1043
    "The controller reports corruption (NAK)",  // 1044
    "Unused error",  // 1045
    "The port could not be opened",  // 1046
    "The card number was out of range",  // 1047
    "The axis number was out of range",  // 1048
    "The controller is not supported",  // 1049
    "The comms address is out of range",  // 1050
    "Unused error",  // 1051
    "Unused error",  // 1052
    "The function was cancelled by the user",  // 1053
    "The controller detected an error",  // 1054
    "Unused error",  // 1055
    "The receive buffer is empty",  // 1056
    "The transmit buffer is full",  // 1057
    "An incorrect retry value was selected",  // 1058
    "The squash file has been corrupted",  // 1059
    "An unrecognised serial error occurred",  // 1060
    "The pseudo-serial buffers are corrupt",  // 1061
    "The function is not available on this platform",  // 1062
    "The file is bad or doesn't exist",  // 1063
    "The file is not the expected format",  // 1064
    "The data string was too long",  // 1065
    "The array size or pointer is incorrect",  // 1066
    "The error code is unrecognised",  // 1067
    "The controller is not running",  // 1068
    "VML Build Mismatch ( incompatible .out file & top end )",  // 1069
    "Device driver not installed, or not configured for this controller",  // 1070
    "Com port not supported",  // 1071
    "Baud rate not supported",  // 1072
    "Unused error",  // 1073
    "Unused error",  // 1074
    "Unused error",  // 1075
    "Unused error",  // 1076
    "Unused error",  // 1077
    "Line too long",  // 1078
    "Invalid firmware for the controller",  // 1079
    "No interrupt registered for this controller",  // 1080
    "Invalid Interrupt",  // 1081
    "Input buffer wrong size",  // 1082
    "Output buffer wrong size",  // 1083
    "The device driver call failed",  // 1084
    "A semaphore was not available",  // 1085
    "Could not register the event",  // 1086
    "Function not currently available",  // 1087
    "Power-up self test failed",  // 1088
    "Not enough memory to load data object",  // 1089
    "Requires a development build of the device driver",  // 1090
    "Timeout on ICM ( Host TX )",  // 1091
    "Timeout on ICM ( Host RX )",  // 1092
    "Error in ICM protocol",  // 1093
    "Timeout on ICM ( Host Process )",  // 1094
    "Device driver mismatch",  // 1095
    "No response from controller",  // 1096
    "ZBP protocol error : No response to poll",  // 1097
    "ZBP protocol error : No data ready for polling",  // 1098
    "ZBP protocol error : Receive data timeout",  // 1099
    "Invalid ( or unsupported ) transaction number",  // 1100
    "Invalid data field length for transaction",  // 1101
    "Data value out of range for transaction (rejected)",  // 1102
    "Data value out of bound for transaction (modified by controller)",  // 1103
    "Controller fault condition prevented execution",  // 1104
    "Controller status/mode prevented execution",  // 1105
    "Block transfer value not accepted",  // 1106
    "End of block reached",  // 1107
    "Packet ID does not match",  // 1108
    "Autotune function failed",  // 1109
    "No captured data is available to upload",  // 1110
    "Squash : Could not create output file",  // 1111
    "Squash : Could not open file to be squashed",  // 1112
    "Squash : Too many variables in the program",  // 1113
    "Squash : Could not find the file basic.XYZ",  // 1114
    "Squash : Could not find the file motion.XYZ",  // 1115
    "Squash : Could not find the file constant.XYZ",  // 1116
    "Squash : Error reading from file to squash",  // 1117
    "Squash : Error writing to squash output file",  // 1118
    "Squash : Name of file to squash not NULL terminated",  // 1119
    "Squash : Name of squash output file not NULL terminated",  // 1120
    "Squash : Path to squash tables not NULL terminated",  // 1121
    "Squash : Too many basic keywords, contact technical support",  // 1122
    "Squash : Too many motion keywords, contact technical support",  // 1123
    "Squash : Too many constants, contact technical support",  // 1124
    "Squash : Internal error, contact technical support",  // 1125
    "No write access to interrupts",  // 1126
    "Must use a setXXXLink function",  // 1127
    "The first element in the array must specify the number of elements ( not including itself )",  // 1128
    "The position array is not optional",  // 1129
    "One or more array(s) are the wrong size",  // 1130
    "The parameter cannot be negative",  // 1131
    "Initialisation of CAN bus failed",  // 1132
    "EEPROM failed CRC check",  // 1133
    "Insufficient memory to run application",  // 1134
    "Cannot run application for unknown reason",  // 1135
    "Event handler has already been installed by this application",  // 1136
    "Action not possible with serial port open",  // 1137
    "Error with parameter 1",  // 1138
    "Error with parameter 2",  // 1139
    "Error with parameter 3",  // 1140
    "Error with parameter 4",  // 1141
    "Error with parameter 5",  // 1142
    "Error with parameter 6",  // 1143
    "Incorrect poles or PPR",  // 1144
    "Index pulse missing",  // 1145
    "UVW Signal loss detected",  // 1146
    "Bad UVW phasing or polarity",  // 1147
    "Logging to file not enabled for RX or TX",  // 1148
    "The VornController control could not be located in the same container",  // 1149
    "A monospaced ( fixed pitch ) font, such as Courier New, must be selected",  // 1150
    "Application object too big",  // 1151
    "Must call setVornControllerID",  // 1152
    "Capture restarted during upload process",  // 1153
    "Maximum node number for ANSI 328 host comms is 15",  // 1154
    "Compiler version is not registered",  // 1155
    "Compiler is not registered",  // 1156
    "Bad symbol table",  // 1157
    "Incompatible data type",  // 1158
    "No host firmware available for drive",  // 1159
    "Parameter table version doesn't match controller",  // 1160
    "Incompatible firmware for controller",  // 1161
    "Boot loader not initialized to accept firmware",  // 1162
    "Boot loader programming failed",  // 1163
    "Failed to compile Vorn program",  // 1164
    "Incompatible firmware - you must download compatible firmware before using the controller",  // 1165
    "Component registration failed",  // 1166
    "Unable to locate USB device",  // 1167
    "Multiple USB devices with the same node number",  // 1168
    "Node not found",  // 1169
    "Device not open: bad handle",  // 1170
    "Packet too big for protocol",  // 1171
    "Packet too small for protocol",  // 1172
    "Flash type incorrect",  // 1173
    "Flash block invalid",  // 1174
    "Test type invalid",  // 1175
    "Packet ID invalid",  // 1176
    "SPI device invalid",  // 1177
    "Download mode invalid",  // 1178
    "ModBus exception returned",  // 1179
    "Illegal Function ( ModBus exception  1 )",  // 1180
    "Illegal Data Address ( ModBus exception  2 )",  // 1181
    "Illegal Data Value ( ModBus exception  3 )",  // 1182
    "Slave Device Failure ( ModBus exception  4 )",  // 1183
    "Unexpected Modbus exception ( ModBus 5 - Ack )",  // 1184
    "Unexpected Modbus exception ( ModBus 6 - Slave device busy )",  // 1185
    "ModBus protocol error",  // 1186
    "Modbus packet size incorrect",  // 1187
    "Modbus packet not written",  // 1188
    "Modbus node address incorrect",  // 1189
    "ModBus array size incorrect",  // 1190
    "ModBus receive timeout",  // 1191
    "Index out of range",  // 1192
    "Empty Modbus packet received",  // 1193
    "Must be in bootblock mode to download bootloader",  // 1194
    "Onlyone Zelvane USB device can be connected for this operation",  // 1195
    "Drive reports PID encoding error",  // 1196
    "Drive reports unknown PID",  // 1197
    "Drive reports wrong packet type",  // 1198
    "Drive reports token CRC error",  // 1199
    "Drive reports data CRC error",  // 1200
    "Drive reports timeout error",  // 1201
    "Drive reports babble error",  // 1202
    "Drive reports unexpected end of packet",  // 1203
    "Drive reports NAK",  // 1204
    "Drive reports stalled send",  // 1205
    "Drive reports overflow",  // 1206
    "Drive reports empty packet sent",  // 1207
    "Drive reports bit stuff error",  // 1208
    "Drive reports sync error",  // 1209
    "Drive reports incorrect toggle bit",  // 1210
    "Drive reports length error",  // 1211
    "Drive reports CRC error",  // 1212
    "Unexpected end of file",  // 1213
    "Protocol error : packet ID mismatch",  // 1214
    "No ICM support for this function",  // 1215
    "The write operation failed",  // 1216
    "Operation only supported on USB interface",  // 1217
    "The file referenced an address too large for this device",  // 1218
    "The parameters are incompatible",  // 1219
    "USB port in use",  // 1220
    "Cannot buffer command",  // 1221
    "Command buffer full",  // 1222
    "No commands buffered",  // 1223
    "Internal COM Error",  // 1224
    "Invalid parameter table number",  // 1225
    "Invalid data type",  // 1226
};

// Indexed directly by drive fault number, from 0 for no fault to 37. These numbers are a separate
// series from the controller errors even though the values overlap: 12 is "Bus over voltage" here
// but "Axis is in error" in kControllerErrorTexts, so the source of a number must be known before
// a text is chosen. Several faults differ only in their limit or moment, such as 16 and 24 for the
// three second and one minute current ratings, or 4 and 15 for low bus voltage at startup and in
// general, so neighbouring texts are not interchangeable.
const char* const kDriveFaultTexts[] = {
    "No Fault",  // 0
    "Line regen fault",  // 1
    "Encoder coupling slipping or broken; noise on encoder lines or encoder power supply loss",  // 2
    "Power base ID fault",  // 3
    "Insufficient bus voltage at startup",  // 4
    "Regen fault",  // 5
    "Defective phase current sensor or open circuit detected between control board and current sensor",  // 6
    "Desaturation of power device occurred or bus current threshold exceeded",  // 7
    "Low impedance path detected between an output phase and ground",  // 8
    "Resolver feedback problem is indicated",  // 9
    "Logic power supply not working properly",  // 10
    "Instantaneous over current condition detected by bus current sensor",  // 11
    "Bus over voltage",  // 12
    "Excessive following error detected between command and feedback signals",  // 13
    "Unbalanced current between all three motor phases",  // 14
    "Insufficient bus voltage",  // 15
    "Output current exceeded three second rating",  // 16
    "Motor RPM exceeded 110% of programmed maximum motor speed",  // 17
    "External over-temperature condition",  // 18
    "Temperature of control heatsink exceeded safe level",  // 19
    "Custom software operating fault",  // 20
    "Battery backed RAM parameters have been lost or corrupted",  // 21
    "Watchdog fault : power cycled before the residual bus voltage reached 0V dc",  // 22
    "EPROM error occurred.   Contact Zelvane",  // 23
    "Output current exceeded 1 minute rating",  // 24
    "No current feedback fault",  // 25
    "Control board was changed since last operation",  // 26
    "Programmed parameter requires an expansion board",  // 27
    "Power supply fault",  // 28
    "Fault detected in the co-processor function",  // 29
    "Software version fault",  // 30
    "Feedback module fault",  // 31
    "Serial watchdog fault",  // 32
    "Network fault",  // 33
    "Line loss fault : AB",  // 34
    "Line sink fault",  // 35
    "Line loss fault : BC",  // 36
    "Phasing Fault",  // 37
};

}  // namespace vm::host

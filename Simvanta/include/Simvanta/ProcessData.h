#pragma once
// The process-data objects through which a controller of this family exchanges cyclic data with
// remote drives and nodes on a field bus: 70 objects 0x3000 to 0x3045, each tied to an item of
// controller state that is transmitted (a source) or overwritten (a sink), the net-data objects,
// the 33 mapping lists with their node records, and the process-data configuration check of a
// remote drive. The simulated field bus walks list 0 on every cycle (FieldBus.cpp): the drives'
// validity flags are set as their objects are exchanged. One lock guards the lists; the object
// routines take the locks of the state they reach and run outside it.
#include <cstdint>
#include <functional>
#include <vector>

namespace vm::simvanta::axes {
struct DriveDataRecord;
}

namespace vm::simvanta::pdo {

inline constexpr uint16_t kFirstObject = 0x3000;
inline constexpr int kObjects = 70;
inline constexpr int kLists = 33;
inline constexpr int kWordTableEntries = 32;
// Records (node records and mappings) one list holds at most.
inline constexpr int kListCapacity = 256;

inline constexpr int32_t kNetElementsPerObject = 250;

inline constexpr uint16_t kErrAxisRange = 2;
inline constexpr uint16_t kErrValue = 3;
inline constexpr uint16_t kErrChannel = 4;
inline constexpr uint16_t kErrConfiguration = 11;
inline constexpr uint16_t kErrUnknownObject = 189;
inline constexpr uint16_t kErrSubIndex = 190;
inline constexpr uint16_t kErrProcessDataConfiguration = 214;
inline constexpr uint16_t kErrNotMappable = 222;
inline constexpr uint16_t kErrBufferFull = 232;
inline constexpr int32_t kMappingFailed = 30019;

// The constructor's step: every list empty, the controller words and word tables 0.
void Initialise();
// Frees every record of every list (the controller-wide reset).
void ReleaseLists();

// Keyword 882: maps an object into a list (flags bit 13: `list` applies, else list 0; bit 14
// transmit, bit 15 receive). A failure raises controller error 30019 and answers its code.
uint16_t Map(int32_t node, int32_t object, int32_t subIndex, int32_t flags, int32_t position, int32_t list, int32_t key);

struct ListCounts {
    int nodes = 0;
    int receives = 0;
    int transmits = 0;
};
ListCounts Counts(int list);

// One object's routine run as a bus cycle runs it for a mapping: its receive routine with a value,
// or its transmit routine (the value sent). Objects without that routine answer 66; the
// sub-index check runs first.
uint16_t Receive(int32_t object, int32_t subIndex, int32_t value);
uint16_t Transmit(int32_t object, int32_t subIndex, int32_t* value);

// Whether an object (0x3000 + n) is one of an axis's, its sub-index naming the axis.
bool AxisObject(int32_t object);

// One field-bus cycle over a list, in the order a bus cycle takes them. TransmitList runs the
// transmit routine of every mapping (the sources, which count as sent) and gives their values;
// ReceiveList asks `source` for the value of every receive mapping (object, data index, node key;
// false when that node sent none) and runs the routine with it; MarkNodes makes each node record
// active with no fault when `live` says its node answered, else inactive with one more missed
// cycle counted in its fault word.
struct SentValue {
    int32_t object;
    int32_t index;
    int32_t value;
};
std::vector<SentValue> TransmitList(int list);
void ReceiveList(int list, const std::function<bool(int32_t object, int32_t index, int key, int32_t* value)>& source);
void MarkNodes(int list, const std::function<bool(int key)>& live);

// Node records: the value word (-1 when no list holds the key), RemotePDOValid and RemotePDOMode.
int32_t NodeValue(int key);
int32_t NodeValid(int key);
int32_t NodeMode(int key);
// Sets the mode in the first record with the key of every list; 20 when none exists.
uint16_t SetNodeMode(int key, int32_t mode);

// The controller words of objects 0x3043 (keyword 1065), 0x3044 and 0x3045.
int32_t ControllerWord(int n);
void SetControllerWord(int n, int32_t value);

// The word tables of objects 0x303F (table 0) and 0x3040 (table 1), the life counters of object
// 0x3041 and the table transmitted through object 0x3042; index 0 to 31.
int32_t ReceivedWord(int table, int index);
int32_t LifeCounter(int index);
int32_t TransmittedWord(int index);

// Whether a remote drive's process data allow mode `mode`: the control word and requested mode
// transmitted, the status word and mode display received, then the set point of the mode
// (position for 1, 7 and -1; velocity for 3 and -2; torque for 4 and -3; none for 6). 214 else.
uint16_t CheckDriveConfiguration(const axes::DriveDataRecord& data, int mode);

}  // namespace vm::simvanta::pdo

#pragma once
// Links to the Tavrix PCI controller cards through their kernel driver: ICM transactions, the
// card's dual-port RAM, reset, terminal characters and application loading. A card is reached
// through the TAVRIXPCI driver (its device interface) or, when that does not publish the card for
// the link's generation, through the older driver's device name; which driver answers decides the
// requests of every operation.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "v5VXLServer/links/Synchronisation.h"
#include "v5VXLServer/links/V5Controller.h"

namespace vm::kernel {
class DeviceFile;
}
namespace vm::host {
class CICMLogFile;
}
namespace tavrixpci {
class ReopeningDevice;
}

namespace vm::vxl {

// The device interface class the TAVRIXPCI driver registers for each card.
inline constexpr const char* kTavrixPCIInterfaceClass = "{A08B63E5-AAD0-4C64-88AB-1BB69EF92740}";

// Finds the interface path of card `card` (counted over every interface of the class in
// enumeration order) when its device id is `generation` (0: any); empty when there is none.
std::string FindTavrixPCIDevicePath(int16_t card, int generation);

// True while the event server of the card (one per card number 0 to 31, shared by every PCI link
// of the process) waits for the card's events.
bool TavrixPCIEventServerRunning(int16_t card);

class Cv5TavrixPCI : public Cv5Controller {
public:
    // How long an ICM transaction waits for the driver when its keyword has no time-out of its
    // own (the time-out table's 0); past it the transaction answers 1092.
    static constexpr uint32_t kDefaultTransactionTimeoutMs = 5000;

    ~Cv5TavrixPCI() override;

    CSynchronisation* getSync() override { return &m_sync; }
    // The TAVRIXPCI driver: the generic transaction over transportTransaction. The older driver:
    // its own request (1062 while a redirect is pushed, 1034 for a missing request or reply area),
    // written to the card's ICM log.
    int16_t transmitICMCommand(ICMFrontStruct* request, int32_t broadcast) override;
    int16_t transportTransaction(ByteBuffer& packet, ByteBuffer& reply, uint32_t timeoutMs, uint8_t noReply,
                                 int32_t broadcast) override;
    int16_t openEvent(int16_t kind) override;
    int16_t closeEvent(int16_t kind) override;
    // The enable is the card's, not the link's: while another link still watches the kind on
    // this card, removing this link's handler leaves it on.
    int16_t setControllerEventEnable(int32_t kind, int32_t on) override;
    void getEventData(int32_t* word0, int32_t* word1) override;

    int16_t getCardNumber(int16_t* card) override;
    int16_t getControllerPresent() override;
    int16_t doControllerReset() override;
    int16_t doDeviceClose() override;
    int16_t getDeviceOpen(BOOL32* open) override;
    int16_t doDeviceOpen() override;
    int16_t getVornLineExecuting(int32_t* line) override;
    int16_t getSerialChar(int16_t* character) override;
    int16_t setSerialChar(int16_t character) override;
    int16_t updateBootloaderMemory(const char* file, int32_t baudRate, int16_t minBuild, ProgressCallback progress,
                                   void* context) override;
    int16_t updateAndProgramFirmware(const char* file, int32_t baudRate, int16_t minBuild, ProgressCallback progress,
                                     void* context) override;
    int16_t getCommsRead(int16_t address, float* value) override;
    int16_t setCommsWrite(int16_t address, const float* values, int16_t count) override;
    int16_t getDPRLong(int16_t location, int32_t* value) override;
    int16_t setDPRLong(int16_t location, int32_t value) override;
    int16_t getDPRWord(int16_t location, int16_t* value) override;
    int16_t setDPRWord(int16_t location, int16_t value) override;
    int16_t getDPRFloat(int16_t location, float* value) override;
    int16_t setDPRFloat(int16_t location, float value) override;
    int16_t getPLXData(int16_t reg, int32_t* value) override;
    int16_t setPLXData(int16_t reg, int32_t value) override;
    int16_t getUSBDriverVersion(std::string& version) override;
    int16_t getMotionStoppedForGoneHost(int16_t axis, bool* stopped) override;
    int16_t setSerialString(const char* text, int32_t value1, int32_t value2) override;
    int16_t spareSerialOperation(int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5) override;

    // The serial EEPROM of the PCI bridge, bit by bit through bridge register 20.
    int16_t setEEPROMData(int16_t address, int16_t value) override;
    int16_t getEEPROMData(int16_t address, int16_t* value) override;

    // Wakes the kind's event thread; called by the card's event server.
    void deliverEvent(int32_t kind) { signalEvent(kind); }

    // The older driver's device name of the card: "\\.\TavrixPCI" + card for the first
    // generation, "\\.\TavrixPCI_2" + card for the second.
    std::string getDeviceName() const;
    int32_t DriverKind() const { return m_nDriverKind; }
    int32_t DriverVersion() const { return m_nDriverVersion; }
    // True while the link holds a handle whose driver still serves it.
    bool DriverConnected() const;
    // Loads a processor executable with the given mode (0 to 2).
    virtual int16_t loadApplication(const char* file, int32_t mode);

protected:
    Cv5TavrixPCI(const char* deviceName, int generation, int16_t node, int16_t card);
    // The handle (null while the device is closed). It is swapped under a lock, so every request
    // takes its own reference.
    std::shared_ptr<kernel::DeviceFile> device() const;
    // The handle for a request. A driver that went away (its program ended, or it closed this
    // handle) took the card's state with it: the first request that finds it gone gets the lost
    // handle and fails, so the caller learns of it; the next one opens the same device again,
    // which starts the driver again, and is not sent: `reopened` tells its caller to answer
    // host::kErrDeviceReopened, so that nothing goes on unawares on a card that lost its settings.
    // The lost handle stays when the device cannot be opened now: its requests fail, and the next
    // request tries again.
    std::shared_ptr<kernel::DeviceFile> liveDevice(bool* reopened);
    // Sends a request and waits for its answer at most its time-out: 0, 1092 when the driver did
    // not answer in time (its late answer is dropped), 1084 when the call failed.
    int16_t request(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outLength,
                    uint32_t* returned);
    // A request whose out-buffer starts with the driver's status: 1039 closed, 1084 failed call.
    int16_t statusRequest(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out = nullptr,
                          uint32_t outLength = 0);
    // One EEPROM command; without keepSelected the chip is deselected and register 20 restored.
    // Register 20 is restored on every failure. *first receives the register's first value.
    int16_t doEEPROMCommand(bool withData, int opcode, int address, uint16_t data, bool keepSelected,
                            int32_t* first);
    int16_t clockEEPROMBit(int32_t& reg, int bit);
    // Clears every event slot of the card that names this link and stops the card's event server
    // when no slot is left.
    void dropEventSlots();
    // True when a link other than this one has installed `kind` on this card.
    bool othersWatch(int32_t kind);
    int eepromAddressBits() const { return m_nGeneration == 1 ? 6 : 8; }

    bool usesOlderDriver() const { return m_nDriverKind == kOlderDriver; }
    // A request of the older driver: the card number, then the words (or bytes) given. Its status
    // (the low 16 bits of the first output word; 1039 closed, 1084 failed call); *payload receives
    // what the driver returns after the status.
    int16_t olderRequest(uint32_t code, std::initializer_list<uint32_t> words, uint32_t outputLength = 4,
                         std::vector<uint8_t>* payload = nullptr);
    int16_t olderRequest(uint32_t code, const std::vector<uint8_t>& afterCard, uint32_t outputLength = 4,
                         std::vector<uint8_t>* payload = nullptr);
    int16_t transactOlder(ICMFrontStruct& request);
    // Event registrations with the older driver: the driver completes a pending wait of the
    // registration for every event of the kind, and a waiting thread wakes the kind.
    int16_t openOlderEvent(int16_t kind);
    int16_t closeOlderEvent(int16_t kind);
    void stopOlderEvents();
    // Loads FPGA image words (one image byte a word) through the dual-port memory, block by block
    // with sums: for a driver that cannot take the image in one request.
    int16_t loadFPGAWordsThroughDPR(const std::vector<uint32_t>& words);
    // The accesses of setDPRLong (words given) or getDPRLong (*read filled) to `count` locations
    // from `first`, each request sent without waiting for the answer to the one before: the
    // driver takes a handle's requests in order, so the card sees the same accesses in the same
    // order, without a round trip for every word. The first failure's code.
    int16_t accessDPRLongs(int16_t first, size_t count, const uint32_t* words, std::vector<uint32_t>* read);

    static constexpr int32_t kOlderDriver = 1;
    static constexpr int32_t kTavrixDriver = 2;

    std::string m_strDeviceName;
    int m_nGeneration;
    CTVXSync m_sync;
    std::string m_strLogKey;
    int16_t m_nCardNumber;
    int32_t m_nDriverKind = 0;
    int32_t m_nDriverVersion = 0;
    host::CICMLogFile* m_pICMLog = nullptr;

private:
    const std::unique_ptr<tavrixpci::ReopeningDevice> m_device;  // the handle, opened again after its driver died
    struct OlderEventWait;
    std::mutex m_olderWaitLock;
    std::map<int16_t, std::unique_ptr<OlderEventWait>> m_olderWaits;
};

class Cv5TavrixPCI1 : public Cv5TavrixPCI {
public:
    Cv5TavrixPCI1(int16_t node, int16_t card);
    int16_t getControllerType(int16_t* type) override;
};

class Cv5TavrixPCI2 : public Cv5TavrixPCI {
public:
    Cv5TavrixPCI2(int16_t node, int16_t card);
    int16_t getControllerType(int16_t* type) override;
    // Writes a 136-byte bridge configuration image (the file named by a string) into the EEPROM.
    int16_t updatePLXEEPROM(const VARIANT& file) override;
    int16_t updatePLXEEPROMFile(const char* file);
    // Loads the FPGA from Intel HEX text or a packed image of binary records.
    int16_t updateFPGAMemory(const char* file, int32_t baudRate, int16_t minBuild, ProgressCallback progress,
                             void* context) override;

private:
    // Polls the location until it reads 0 (at most 500 ms, else 1010). With status: a nonzero
    // location 0 ends the wait and is stored there.
    int16_t waitLocationClear(int16_t location, int32_t* status);
};

}  // namespace vm::vxl

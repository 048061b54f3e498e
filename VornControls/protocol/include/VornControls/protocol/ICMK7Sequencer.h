#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "VornControls/protocol/K7AppLayer.h"
#include "VornControls/protocol/ServerICM.h"

namespace vm::vorn {

// The built-in symbol table of the K7 drives, in the compiler's symbol-table form: one line per
// keyword (with the KeywordId under which raw requests reach the same operation) and the
// constants, each line ended by a line feed followed by a carriage return.
std::string_view K7SymbolTable();

// The sequencer of the K7 drive family. A drive is reached only through the server's Modbus link
// (a CICMRouterToServer) and only through the application layer; the operations that make sense for
// a drive are served, every other one answers 1062 "The function is not available on this
// platform" without touching the drive or its arguments. Which is which is generated from
// k7_operations.tsv. Like every sequencer it takes no lock: the control calls it on its thread.
class CICMK7Sequencer : public CICMSequencer {
public:
    // Link kinds: Modbus RTU over a serial port, or USB.
    static constexpr int32_t kSerialLink = 1;
    static constexpr int32_t kUSBLink = 7;

    CICMK7Sequencer(int32_t linkKind, std::unique_ptr<CICMRouter> router);
    ~CICMK7Sequencer() override;

    int32_t GetLinkKind() const { return m_nLinkKind; }
    CK7AppLayer& GetAppLayer() { return m_appLayer; }

    // ---- The argument checks of the drive's properties, made before any drive access in this
    // order: axis (2), channel (4), value (3). A drive is always axis 0.
    static int16_t CheckAxis(int32_t axis) { return axis == 0 ? 0 : 2; }
    static int16_t CheckChannel(bool listed) { return listed ? 0 : 4; }
    static int16_t CheckValue(bool takes) { return takes ? 0 : 3; }
    // The first failing check of the three, or 0.
    static int16_t CheckArguments(int32_t axis, bool channelListed, bool valueTaken);

    // ---- Enumerated parameters: the drive keeps an index into a short list, the API its own
    // codes; table holds the API codes in drive order.
    // Get: the code of the drive's index; an index outside the table answers 224.
    int16_t GetEnumerated(uint16_t parameter, std::span<const int16_t> table, int16_t* value);
    // Set: writes the first index whose code is value; a value not in the table answers 3.
    int16_t SetEnumerated(uint16_t parameter, std::span<const int16_t> table, int32_t value);
    // The code at index in table, or 224 "Unrecognised value read from the drive".
    static int16_t DecodeEnumerated(std::span<const int16_t> table, int32_t index, int16_t* value);

    // ---- Operations of the sequencer itself ----
    int32_t GetSymbolTableForController() override;
    // A raw ICM request (header and data, both VT_ARRAY | VT_I1) translated into the drive's
    // operations; the data array comes back holding the reply.
    int16_t TransmitICMCommand(VARIANT* header, VARIANT* data) override;
    int16_t DoSymbolTableUpload(const char* path, CProgressScope* progress) override;
    int16_t StartBootloader(int mode, CProgressScope* progress) override;
    int16_t DownloadFirmware(const char* fileName, int mode, CProgressScope* progress) override;
    // Texts of drive errors are read once per link and kept.
    int16_t GetDriveErrorString(std::string& text, int16_t nErrorCode) override;
    int16_t CheckLanguagePackFile(const char* fileName, CProgressScope* progress, uint32_t* checksumStart,
                                  char* variant) override;
    int16_t DownloadLanguagePack(const char* fileName, CProgressScope* progress, uint32_t checksumStart,
                                 char variant) override;

    // What the links rely on: the drive's node number (its parameter 1704) and its firmware text,
    // named after the drive type for K7 application firmware.
    int16_t GetNode(int16_t* value) override;
    int16_t SetNode(int16_t value) override;
    int16_t GetFirmwareVersion(std::string& text) override;

#include "VornControls/protocol/generated/ICMK7SequencerOperations.inc"

private:
    CK7AppLayer m_appLayer;
    int32_t m_nLinkKind;
    std::unordered_map<int32_t, std::string> m_mapDriveErrorText;
};

}  // namespace vm::vorn

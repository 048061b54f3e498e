#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VornControls/protocol/testing/VornServerStub.h"

namespace vm::vorn::testing {

// A recording server for tests of the control module. It keeps every ICM transaction and K7 frame
// it is given and answers from a script: per call a result (S_OK, a host error as the server
// reports it, or any other HRESULT) and the reply bytes.
class FakeVornServer : public VornServerStub {
public:
    struct Transaction {
        std::vector<uint8_t> header;   // the 16 header bytes as received
        std::vector<uint8_t> request;  // the data array as received
        LONG broadcast = 0;

        uint32_t Word(std::size_t i) const;  // request word i, little-endian
    };

    struct Answer {
        HRESULT hr = S_OK;
        std::vector<uint8_t> reply;  // transaction: reply bytes (the rest zero); frame: bytes from 255
    };

    // The result by which the server reports a host error code.
    static HRESULT HostError(int16_t code);

    void QueueAnswer(HRESULT hr, std::vector<uint8_t> reply = {});
    void QueueWords(HRESULT hr, const std::vector<uint32_t>& words);

    std::vector<Transaction> transactions;
    std::vector<std::vector<uint8_t>> frames;
    // The USB list answer: the names, or (when unset) an empty VARIANT; usbListResult is the result.
    std::optional<std::vector<std::string>> usbList;
    bool usbListNotStrings = false;  // answer a VT_I4 instead of a list
    HRESULT usbListResult = S_OK;
    std::map<SHORT, uint32_t> dpr;
    HRESULT dprResult = S_OK;

    HRESULT transmitICMCommand(VARIANT vFrontStruct, VARIANT* pvOut, LONG bBroadcast) override;
    HRESULT transmitICMModbus(VARIANT* pvPacket) override;
    HRESULT getUSBDeviceListForProduct(LONG nProductID, VARIANT* pvList) override;
    HRESULT getDPRFloat(SHORT nAddress, FLOAT* pfValue) override;
    HRESULT setDPRFloat(SHORT nAddress, FLOAT fValue) override;
    HRESULT getDPRLong(SHORT nAddress, LONG* plValue) override;
    HRESULT setDPRLong(SHORT nAddress, LONG lValue) override;

    LONG lastProductId = 0;

    // Downloads of images (firmware, boot loader, FPGA, communications firmware): the method, the
    // image's bytes, the identifier the server's progress events would carry (-1 for the boot
    // loader, which reports none), and the speed and minimum build asked for.
    struct Download {
        std::string method;
        std::vector<uint8_t> image;
        LONG id = -1;
        LONG baudRate = 0;
        SHORT minBuild = 0;
    };
    std::vector<Download> downloads;
    HRESULT downloadResult = S_OK;
    // Runs inside each download after it is recorded (a test fires progress from here).
    std::function<void(const Download&)> duringDownload;
    HRESULT updateFirmwareMemory(VARIANT v, LONG lID) override;
    HRESULT updateFirmwareMemorySpeed(VARIANT v, LONG nBaudRate, LONG lID) override;
    HRESULT updateAndProgramFirmware(VARIANT v, LONG nBaudRate, SHORT nMinBuild, LONG lID) override;
    HRESULT updateBootloaderMemory(VARIANT vBootloader) override;
    HRESULT updateFPGAMemory(VARIANT vFPGA, LONG lID) override;
    HRESULT updateCommsFirmwareMemory(VARIANT vCommsFirmware, LONG lID) override;

    // The ICM channel of the link (7: a USB link).
    SHORT icmChannel = 0;
    HRESULT getICMChannel(SHORT* pnChannel) override {
        *pnChannel = icmChannel;
        return S_OK;
    }

private:
    Answer NextAnswer();
    HRESULT Record(const char* method, const VARIANT& image, LONG id, LONG baudRate = 0, SHORT minBuild = 0);
    std::deque<Answer> m_answers;
};

}  // namespace vm::vorn::testing

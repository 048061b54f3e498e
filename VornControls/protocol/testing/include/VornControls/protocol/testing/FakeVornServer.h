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

private:
    Answer NextAnswer();
    std::deque<Answer> m_answers;
};

}  // namespace vm::vorn::testing

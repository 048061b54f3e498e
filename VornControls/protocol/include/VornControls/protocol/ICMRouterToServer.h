#pragma once

#include "VornControls/protocol/ICMRouter.h"
#include "common/host/VornServer.h"
#include "platform/com/Unknown.h"

namespace vm::vorn {

// The router over the host communication server: every request goes to the server object, and
// every server result becomes a host error code through ServerHResultToCode (a result that would
// read as success is raised as an OLE exception). Without a server every operation but the
// server-link test and the device configuration section answers 1127 "Must use a setXXXLink function".
class CICMRouterToServer : public CICMRouter {
public:
    // Takes its own reference to the server (which may be null) for its whole life.
    explicit CICMRouterToServer(Iv5VornServer2* server);
    ~CICMRouterToServer() override;

    int IsServerLink() override { return 1; }
    int16_t Transact(ICMFrontStruct* header, uint8_t bBroadcast) override;
    int16_t TransactFrame(K7Frame* frame) override;
    int16_t SetDCFSection(int16_t bus, int16_t node) override;
    int16_t GetUSBDeviceCount(int32_t productId, int16_t* count) override;
    int16_t GetDPRFloat(int16_t address, float* value) override;
    int16_t SetDPRFloat(int16_t address, float value) override;
    int16_t GetDPRLong(int16_t address, int32_t* value) override;
    int16_t SetDPRLong(int16_t address, int32_t value) override;

    Iv5VornServer2* GetServer() const { return m_pServer.Get(); }

private:
    vm::com::ComPtr<Iv5VornServer2> m_pServer;
};

}  // namespace vm::vorn

#pragma once
// The link to the simulated controller that runs inside this process: every simulated link of the
// process shares the one CSimvanta, which the first of them creates and which lives until the
// process ends.
#include <cstdint>

#include "platform/sys/Sync.h"
#include "v5VXLServer/links/Synchronisation.h"
#include "v5VXLServer/links/V5Controller.h"

class CSimvanta;

namespace vm::vxl {

// The process's one simulated controller and the number of simulated links that use it.
class CInstantiateSimvanta {
public:
    static CInstantiateSimvanta& Instance();
    virtual ~CInstantiateSimvanta();

    // The controller (created when the first link asks), counted for the link.
    CSimvanta* Acquire();
    // The link's count goes when the link's controller is the current one.
    void Release(CSimvanta* controller);
    int LinkCount();
    CSimvanta* Controller();

private:
    CInstantiateSimvanta();
    CSimvanta* m_pInstance = nullptr;
    int m_nLinkCount = 0;
    sys::CriticalSection m_cs;
};

class Cv5Simvanta : public Cv5Controller {
public:
    explicit Cv5Simvanta(int16_t node);
    ~Cv5Simvanta() override;

    CSimvanta* GetController() const { return m_pController; }

    CSynchronisation* getSync() override { return &m_sync; }
    // Always 12, the simulated controller's platform code.
    int16_t getControllerType(int16_t* type) override;
    int16_t getSerialChar(int16_t* character) override;
    int16_t setSerialChar(int16_t character) override;
    // Kind 0 digital input bank, 1 analog input, 2 encoder; answers 0.
    int16_t updateHardware(int16_t kind, int16_t channel, int32_t value) override;
    // The simulated controller waits for its reply by itself (up to 1000 ms): the time-out is not
    // passed on, and a reply that does not come answers 0 with an empty reply.
    int16_t transportTransaction(ByteBuffer& packet, ByteBuffer& reply, uint32_t timeoutMs, uint8_t noReply,
                                 int32_t broadcast) override;
    int16_t openEvent(int16_t kind) override;
    int16_t closeEvent(int16_t kind) override;
    void getEventData(int32_t* word0, int32_t* word1) override;

    // Not carried by this link: 1062.
    int16_t setSerialString(const char* text, int32_t value1, int32_t value2) override;
    int16_t spareSerialOperation(int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5) override;
    // The operation of five arguments this link adds.
    virtual int16_t spareSimvantaOperation(int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5);

private:
    CTVXSync m_sync;
    CSimvanta* m_pController;
};

}  // namespace vm::vxl

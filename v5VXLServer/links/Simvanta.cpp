#include "v5VXLServer/links/Simvanta.h"

#include "Simvanta/Simvanta.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"

namespace vm::vxl {

namespace simvanta_detail {

constexpr int16_t kSimvantaControllerType = 12;
constexpr size_t kReplyArea = 1024;

}  // namespace simvanta_detail

using namespace simvanta_detail;

// ---- The process's one simulated controller ------------------------------------------------------

CInstantiateSimvanta::CInstantiateSimvanta() {
    // The controller's threads wait on the process clock: make sure it outlives this object.
    (void)sys::NowMs();
}

CInstantiateSimvanta::~CInstantiateSimvanta() {
    sys::ScopedLock hold(m_cs);
    delete m_pInstance;  // stops the controller's threads
    m_pInstance = nullptr;
}

CInstantiateSimvanta& CInstantiateSimvanta::Instance() {
    static CInstantiateSimvanta instance;
    return instance;
}

CSimvanta* CInstantiateSimvanta::Acquire() {
    sys::ScopedLock hold(m_cs);
    if (m_nLinkCount == 0 && m_pInstance == nullptr) m_pInstance = new CSimvanta();
    ++m_nLinkCount;
    return m_pInstance;
}

void CInstantiateSimvanta::Release(CSimvanta* controller) {
    sys::ScopedLock hold(m_cs);
    if (controller == m_pInstance && m_nLinkCount > 0) --m_nLinkCount;
}

int CInstantiateSimvanta::LinkCount() {
    sys::ScopedLock hold(m_cs);
    return m_nLinkCount;
}

CSimvanta* CInstantiateSimvanta::Controller() {
    sys::ScopedLock hold(m_cs);
    return m_pInstance;
}

// ---- The link ------------------------------------------------------------------------------------

Cv5Simvanta::Cv5Simvanta(int16_t node)
    : Cv5Controller(node), m_sync("Simvanta", node), m_pController(CInstantiateSimvanta::Instance().Acquire()) {}

Cv5Simvanta::~Cv5Simvanta() {
    shutdownEvents();  // closes every kind it opened, which takes the kind's event from the controller
    CInstantiateSimvanta::Instance().Release(m_pController);
}

int16_t Cv5Simvanta::getControllerType(int16_t* type) {
    if (type) *type = kSimvantaControllerType;
    return 0;
}

int16_t Cv5Simvanta::getSerialChar(int16_t* character) {
    int16_t c = character ? *character : 0;
    const int16_t rc = m_pController->GetSerialChar(&c);
    if (character) *character = c;
    return rc;
}

int16_t Cv5Simvanta::setSerialChar(int16_t character) { return m_pController->SetSerialChar(character); }

int16_t Cv5Simvanta::updateHardware(int16_t kind, int16_t channel, int32_t value) {
    m_pController->updateHardware(kind, channel, value);
    return 0;
}

int16_t Cv5Simvanta::transportTransaction(ByteBuffer& packet, ByteBuffer& reply, uint32_t, uint8_t noReply,
                                          int32_t broadcast) {
    uint8_t area[kReplyArea];
    uint16_t length = 0;
    const uint16_t status = m_pController->transportLayerTransaction(
        packet.GetData(), static_cast<uint16_t>(packet.GetCount()), area, &length, noReply != 0, broadcast != 0);
    reply.Resize(length);
    for (uint16_t i = 0; i < length; ++i) reply.SetAt(i, area[i]);
    return static_cast<int16_t>(status);
}

// The controller signals the kind's event itself; it holds the event with the link, so a close
// that races its signal never leaves it a freed event.
int16_t Cv5Simvanta::openEvent(int16_t kind) {
    const int16_t rc = createEventHandle(kind);
    if (rc != 0) return rc;
    m_pController->SetEventHandle(kind, eventHandle(kind));
    return 0;
}

int16_t Cv5Simvanta::closeEvent(int16_t kind) {
    m_pController->SetEventHandle(kind, nullptr);
    releaseEventHandle(kind);
    return 0;
}

void Cv5Simvanta::getEventData(int32_t* word0, int32_t* word1) { m_pController->GetEventData(word0, word1); }

// Operations this link does not carry ---------------------------------------------------------

int16_t Cv5Simvanta::setSerialString(const char*, int32_t, int32_t) { return kErrNotOnPlatform; }
int16_t Cv5Simvanta::spareSerialOperation(int32_t, int32_t, int32_t, int32_t, int32_t) { return kErrNotOnPlatform; }
int16_t Cv5Simvanta::spareSimvantaOperation(int32_t, int32_t, int32_t, int32_t, int32_t) { return kErrNotOnPlatform; }

}  // namespace vm::vxl

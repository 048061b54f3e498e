/*
 * Presents a card whose operations are carried out by an inner CTVXBase object: every request,
 * read and write here is forwarded with its arguments and result code unchanged. The inner object
 * is chosen at construction, either a CTVX_NT built from the same value and address or one handed
 * in ready-made. The forwards don't test the pointer, so it has to be non-null from the first call
 * on.
 */
#include "VELDMARK/controller/inprocess/CardClasses.h"

namespace veld {

CTavrixPC::CTavrixPC(int32_t value, int16_t address, CardDeviceOpener& opener)
    : CTavrixPC(value, address, std::make_unique<CTVX_NT>(value, address, opener)) {}

// Ownership of inner moves in here, so the caller's pointer is null afterwards.
CTavrixPC::CTavrixPC(int32_t value, int16_t address, std::unique_ptr<CTVXBase> inner)
    : CIsaCardConstants(kKindPC, value, address), m_pInner(std::move(inner)) {}

CTavrixPC::~CTavrixPC() = default;

int16_t CTavrixPC::Transact(const TVXRequest& request, int32_t flag) { return m_pInner->Transact(request, flag); }
int16_t CTavrixPC::CloseDevice() { return m_pInner->CloseDevice(); }
int16_t CTavrixPC::IsCardPresent(int32_t* present) { return m_pInner->IsCardPresent(present); }
int16_t CTavrixPC::OpenDevice() { return m_pInner->OpenDevice(); }
int16_t CTavrixPC::ReadDPRLong(int32_t addr, int32_t* value) { return m_pInner->ReadDPRLong(addr, value); }
int16_t CTavrixPC::ReadDPRWord(int32_t addr, int16_t* value) { return m_pInner->ReadDPRWord(addr, value); }
int16_t CTavrixPC::WriteDPRLong(int32_t addr, int32_t value) { return m_pInner->WriteDPRLong(addr, value); }
int16_t CTavrixPC::WriteDPRWord(int32_t addr, int16_t value) { return m_pInner->WriteDPRWord(addr, value); }
int16_t CTavrixPC::ResetController(int32_t bootSource) { return m_pInner->ResetController(bootSource); }
int16_t CTavrixPC::ReadDPRRaw(int32_t addr, int16_t* out, bool unchecked) {
  return m_pInner->ReadDPRRaw(addr, out, unchecked);
}
int16_t CTavrixPC::WriteDPRRaw(int32_t addr, int16_t value, bool unchecked) {
  return m_pInner->WriteDPRRaw(addr, value, unchecked);
}

}  // namespace veld

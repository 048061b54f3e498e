#include "VornControls/protocol/ServerICM.h"

#include "VornControls/protocol/ICMRouter.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

CICMSequencer::CICMSequencer(std::unique_ptr<CICMRouter> router) : m_pRouter(std::move(router)) {}

CICMSequencer::~CICMSequencer() = default;

int16_t CICMSequencer::DoMultipleCommandsBegin() { return host::kErrNotAvailableOnPlatform; }

int16_t CICMSequencer::MultipleCommandsExecute(int32_t, VARIANT*) { return host::kErrNotAvailableOnPlatform; }

int32_t CICMSequencer::GetSymbolTableForController() { return 0; }

int16_t CICMSequencer::SetDCFSection(int16_t bus, int16_t node) {
    if (!m_pRouter) return host::kErrNoLink;
    return m_pRouter->SetDCFSection(bus, node);
}

}  // namespace vm::vorn

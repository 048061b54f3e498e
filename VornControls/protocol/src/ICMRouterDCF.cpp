/*
 * Serves router requests from a DCF file instead of a controller. SetDCFSection must pick the
 * section for a bus and node first, and Transact then passes each request to that section.
 * CICMRouterToDCF adds a record of unsaved changes, so that the file is written by Save or at the
 * latest on destruction.
 */
#include "VornControls/protocol/ICMRouterDCF.h"

#include "VornControls/protocol/RouterErrors.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

int16_t CICMAbstractDCFRouter::Transact(ICMFrontStruct* header, uint8_t) {
    // While recording only write requests are accepted, otherwise only the rest.
    if (!header || IsWriteRequest(*header) != m_bRecording || !m_pSection) return kErrInternalError;
    if ((header->nRequestBytes && !header->pRequest) || (header->nReplyBytes && !header->pReply))
        return kErrInternalError;
    return m_pSection->Transact(header);
}

int16_t CICMAbstractDCFRouter::SetDCFSection(int16_t bus, int16_t node) {
    CDCFSection* section = m_file.GetSection(bus, node, m_bRecording);
    // A failed lookup leaves the section chosen before in use.
    if (!section) return kErrInternalError;
    m_pSection = section;
    return 0;
}

int16_t CICMAbstractDCFRouter::TransactFrame(K7Frame*) { return vm::host::kErrNotAvailableOnPlatform; }
int16_t CICMAbstractDCFRouter::GetUSBDeviceCount(int32_t, int16_t*) { return vm::host::kErrNotAvailableOnPlatform; }
int16_t CICMAbstractDCFRouter::GetDPRFloat(int16_t, float*) { return vm::host::kErrNotAvailableOnPlatform; }
int16_t CICMAbstractDCFRouter::SetDPRFloat(int16_t, float) { return vm::host::kErrNotAvailableOnPlatform; }
int16_t CICMAbstractDCFRouter::GetDPRLong(int16_t, int32_t*) { return vm::host::kErrNotAvailableOnPlatform; }
int16_t CICMAbstractDCFRouter::SetDPRLong(int16_t, int32_t) { return vm::host::kErrNotAvailableOnPlatform; }

CICMRouterToDCF::~CICMRouterToDCF() {
    // A destructor cannot report: a recording not saved yet is written here, a failure is lost.
    if (!m_bSaved) Save();
}

int16_t CICMRouterToDCF::Transact(ICMFrontStruct* header, uint8_t bBroadcast) {
    const int16_t result = CICMAbstractDCFRouter::Transact(header, bBroadcast);
    if (result == 0) m_bSaved = false;
    return result;
}

// Choosing a section is enough to mark the recording unsaved, even if no request follows.
int16_t CICMRouterToDCF::SetDCFSection(int16_t bus, int16_t node) {
    const int16_t result = CICMAbstractDCFRouter::SetDCFSection(bus, node);
    if (result == 0) m_bSaved = false;
    return result;
}

// The flag is set after a failure too, so the destructor does not try again unless something more
// is recorded.
int16_t CICMRouterToDCF::Save() {
    const int16_t result = m_file.Save(m_path);
    m_bSaved = true;  // saved, or its failure reported to the caller
    return result;
}

}  // namespace vm::vorn

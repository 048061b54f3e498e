// The members that do not reach the link of their own: the withdrawn members and the comms-error
// logging property.
#include "ServerObjectDetail.h"

namespace vm::vxl {

namespace withdrawn_detail {
// The one failure code shared by every withdrawn member in this file. The data and link members
// report their own errors through other codes.
constexpr int16_t kErrNotCurrentlyAvailable = 1087;  // "Function not currently available"
// HostError is called here without an object, so it has to stay a static member. Routing every
// withdrawn member through this function keeps their answers identical: changing the code above
// changes all of them at once.
HRESULT Withdrawn() { return Cv5VornServer::HostError(kErrNotCurrentlyAvailable); }
}  // namespace withdrawn_detail

using withdrawn_detail::Withdrawn;

// Withdrawn members: no lock, nothing touched.
HRESULT Cv5VornServer::getSerialCharTimeoutRemoved(SHORT*, LONG) { return Withdrawn(); }
// The parameters are left unnamed because none is read or written. For the getters below this
// means that an output pointer keeps whatever the caller had in it, so the caller must look at the
// HRESULT before using the value.
HRESULT Cv5VornServer::setSerialCharTimeoutRemoved(SHORT, LONG) { return Withdrawn(); }
HRESULT Cv5VornServer::setSerialStringTimeoutRemoved(BSTR, LONG) { return Withdrawn(); }
HRESULT Cv5VornServer::doVornFileUploadRemoved(BSTR, SHORT) { return Withdrawn(); }
HRESULT Cv5VornServer::getControllerAddressRemoved(SHORT*) { return Withdrawn(); }
HRESULT Cv5VornServer::lockDPRRemoved(VARIANT_BOOL) { return Withdrawn(); }
HRESULT Cv5VornServer::getVornExecutingRemoved(VARIANT_BOOL*) { return Withdrawn(); }
HRESULT Cv5VornServer::doSymbolTableUploadRemoved(LONG, VARIANT*) { return Withdrawn(); }
HRESULT Cv5VornServer::downloadDataObjectRemoved(SHORT, SHORT, VARIANT, LONG) { return Withdrawn(); }
HRESULT Cv5VornServer::uploadDataObjectRemoved(SHORT, SHORT, VARIANT*) { return Withdrawn(); }
HRESULT Cv5VornServer::uploadCaptureChannelRemoved(SHORT, LONG, VARIANT*) { return Withdrawn(); }
HRESULT Cv5VornServer::getFirmwareVersionRemoved(BSTR*) { return Withdrawn(); }
HRESULT Cv5VornServer::getFirmwareVornVMBuildRemoved(SHORT*) { return Withdrawn(); }
HRESULT Cv5VornServer::getCommsRemoved(SHORT, VARIANT_BOOL, SHORT, FLOAT*) { return Withdrawn(); }
HRESULT Cv5VornServer::setCommsMultipleRemoved(SHORT, VARIANT_BOOL, SHORT, VARIANT) { return Withdrawn(); }
HRESULT Cv5VornServer::setCommsANSI328ModeRemoved(VARIANT_BOOL) { return Withdrawn(); }
HRESULT Cv5VornServer::getCommsANSI328ModeRemoved(VARIANT_BOOL*) { return Withdrawn(); }
HRESULT Cv5VornServer::getSupportsVornRemoved(VARIANT_BOOL*) { return Withdrawn(); }
HRESULT Cv5VornServer::getPlatformNameRemoved(BSTR*) { return Withdrawn(); }
HRESULT Cv5VornServer::doDeleteAppDataObjectsRemoved() { return Withdrawn(); }
HRESULT Cv5VornServer::uploadVariableDataRemoved(LONG, LONG, SHORT, LONG, VARIANT*) { return Withdrawn(); }
// Withdrawn like the rest, although its name ends in Old and not in Removed.
HRESULT Cv5VornServer::downloadVariableDataOld(LONG, VARIANT) { return Withdrawn(); }
HRESULT Cv5VornServer::getCommsMultipleRemoved(SHORT, VARIANT_BOOL, SHORT, SHORT, VARIANT*) { return Withdrawn(); }
// None of the five outputs is written, so the caller's variables keep their earlier contents.
HRESULT Cv5VornServer::getFirmwareInfoRemoved(VARIANT_BOOL*, SHORT*, VARIANT_BOOL*, SHORT*, BSTR*) {
    return Withdrawn();
}
// This three-argument form and the two-argument downloadVariableDataOld are separate members with
// separate dispatch identifiers (101 and 82), and both answer with the same failure.
HRESULT Cv5VornServer::downloadVariableDataRemoved(LONG, LONG, VARIANT) { return Withdrawn(); }

// The comms-error logging property does nothing either way.
HRESULT Cv5VornServer::get_LogCommsErrors(VARIANT_BOOL*) { return S_OK; }
// The value is dropped and success is reported, so a client that sets the property carries on. The
// withdrawn members above differ in that they fail the call.
HRESULT Cv5VornServer::put_LogCommsErrors(VARIANT_BOOL) { return S_OK; }

}  // namespace vm::vxl

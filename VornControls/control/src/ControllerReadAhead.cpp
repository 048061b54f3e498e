// The control's reads sent ahead: the three steps of IControllerReadAhead, run by the sequencer
// of the control's link.
#include "VornControls/control/VornControllerCtrl.h"
#include "VornControls/protocol/ServerICM.h"

namespace vm::vorn {

namespace {

HRESULT ReadAheadResult(int16_t code) {
    return code == 0 ? S_OK : static_cast<HRESULT>(0x80040200u + static_cast<uint16_t>(code));
}

}  // namespace

HRESULT CVornControllerCtrl::BeginReadAhead() {
    CServerICM* sequencer = GetSequencer();
    return sequencer ? ReadAheadResult(sequencer->BeginReadAhead()) : E_FAIL;
}

HRESULT CVornControllerCtrl::SendReadAhead() {
    CServerICM* sequencer = GetSequencer();
    return sequencer ? ReadAheadResult(sequencer->SendReadAhead()) : E_FAIL;
}

HRESULT CVornControllerCtrl::EndReadAhead() {
    CServerICM* sequencer = GetSequencer();
    return sequencer ? ReadAheadResult(sequencer->EndReadAhead()) : E_FAIL;
}

}  // namespace vm::vorn

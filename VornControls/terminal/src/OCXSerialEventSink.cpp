/*
 * Passes the controller's two receive events on to the terminal. The dispatch table maps each
 * event identifier to its handler, and both handlers end in the terminal's OnReceive, which
 * fetches the characters itself because the events carry none. An event that comes while
 * m_pTerminal is null is dropped.
 */
#include "VornControls/terminal/OCXSerialEventSink.h"

#include "VornControls/control/VornControllerIds.h"
#include "VornControls/terminal/VornTerminalCtrl.h"

namespace vm::vorn {

const com::DispatchTable& COCXSerialEventSink::GetDispatchTable() {
    using com::Bind;
    static const com::DispatchTable table({
        com::DispMethod("SerialReceiveEvent", kEvSerialReceiveEvent, {},
                        Bind<&COCXSerialEventSink::SerialReceiveEvent>()),
        com::DispMethod("TerminalReceiveEvent", kEvTerminalReceiveEvent, {},
                        Bind<&COCXSerialEventSink::TerminalReceiveEvent>()),
    });
    return table;
}

HRESULT COCXSerialEventSink::QueryInterfaceExtra(REFIID riid, void** ppv) {
    // Answers for the event interface's own identifier too, since a source may ask its sink for
    // exactly that one.
    if (!IsEqualIID(riid, DIID__DVornControllerEvents)) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

void COCXSerialEventSink::SerialReceiveEvent() {
    if (m_pTerminal) m_pTerminal->OnReceive();
}

void COCXSerialEventSink::TerminalReceiveEvent() {
    if (m_pTerminal) m_pTerminal->OnReceive();
}

}  // namespace vm::vorn

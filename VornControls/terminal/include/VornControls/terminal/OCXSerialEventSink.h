#pragma once
// The terminal's sink on the controller control's events (_DVornControllerEvents): it answers
// the two receive events, SerialReceiveEvent (1) and TerminalReceiveEvent (19), by running the
// terminal's receive; any other event is an unknown member and leaves the terminal alone. The
// terminal detaches it before it goes, so an event that arrives later does nothing.
#include "platform/com/DispatchTable.h"
#include "platform/com/Unknown.h"

namespace vm::vorn {

class CVornTerminalCtrl;

class COCXSerialEventSink : public com::ComObject<COCXSerialEventSink, com::DispatchImpl<COCXSerialEventSink>> {
public:
    explicit COCXSerialEventSink(CVornTerminalCtrl* terminal) : m_pTerminal(terminal) {}

    static const com::DispatchTable& GetDispatchTable();

    void SerialReceiveEvent();
    void TerminalReceiveEvent();
    void Detach() { m_pTerminal = nullptr; }

protected:
    // The controller control's connection point asks for its event interface.
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) override;

private:
    CVornTerminalCtrl* m_pTerminal;
};

}  // namespace vm::vorn

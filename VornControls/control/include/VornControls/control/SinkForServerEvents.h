#pragma once
#include "platform/com/DispatchCall.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/Unknown.h"

namespace vm::vorn {

class CVornControllerCtrl;

// Receives the host communication server's events (_Iv5VornServerEvents) for one control and
// fires the control's own events one to one; the two progress events drive the control's progress
// window. The server holds it through the advise; the control detaches it before it goes, so an
// event that arrives later finds no control and does nothing.
class CSinkForServerEvents : public com::ComObject<CSinkForServerEvents, com::DispatchImpl<CSinkForServerEvents>> {
public:
    CSinkForServerEvents() = default;

    static const com::DispatchTable& GetDispatchTable();

    void Attach(CVornControllerCtrl* control) { m_pCtrl = control; }
    void Detach() { m_pCtrl = nullptr; }
    CVornControllerCtrl* Control() const { return m_pCtrl; }

    // The event handlers by the server's names.
    void FastInEventHandler(SHORT nBank, LONG lActivatedInputs);
    void TimerEventHandler(SHORT nTimer);
    void ErrorEventHandler();
    void StopSwitchEventHandler();
    void InputEventHandler(SHORT nBank, LONG lActivatedInputs);
    void CommsEventHandler(LONG lCommsEvent);
    void SerialReceiveEventHandler();
    void AxisIdleEventHandler(SHORT nAxisBitPattern);
    void MoveBufferLowEventHandler(SHORT nAxisBitPattern);
    void DPREventHandler(SHORT nCode);
    void UnknownEventHandler(SHORT nCode);
    void ResetEventHandler(SHORT nCode);
    void KnifeEventHandler(SHORT nAxisBitPattern);
    bool percentageCallBack(LONG lID, FLOAT fValue);
    bool updateFirmwareProgress(LONG lID, SHORT nCode, FLOAT fPercentage);
    void BusEventHandler(LONG nBusMap);
    void LatchEventHandler(SHORT nLatchChannel);
    void BusMessageEventHandler(LONG nBusMap);
    void TerminalReceiveEventHandler();
    void StopEventHandler(SHORT nAxis);

protected:
    // The server's connection point asks for its event interface.
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) override;

private:
    void Fire(DISPID id, com::CallArgs args = {});

    CVornControllerCtrl* m_pCtrl = nullptr;
};

}  // namespace vm::vorn

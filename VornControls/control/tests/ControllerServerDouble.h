#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "VornControls/control/VornControllerIds.h"
#include "VornControls/protocol/testing/FakeVornServer.h"
#include "common/host/testing/K7DriveModel.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Variant.h"

namespace vm::vorn::testing {

// The recording server with what the control asks of it besides transactions: presence, version,
// event-handler installations, the callback cookie, the null link, cancels, and an event
// connection point through which a test fires the server's events.
class ControllerServerDouble : public FakeVornServer {
public:
    ControllerServerDouble();
    ~ControllerServerDouble() override;

    HRESULT presentResult = S_OK;
    std::string version = "5.5.63";
    HRESULT versionResult = S_OK;
    LONG callbackCookie = 41;
    std::map<SHORT, HRESULT> installResults;  // by kind; S_OK when absent
    std::vector<std::pair<SHORT, VARIANT_BOOL>> installs;
    std::vector<LONG> usbHandlerWindows;
    int nullLinks = 0;
    int cancels = 0;

    HRESULT getControllerPresent() override { return presentResult; }
    HRESULT getServerVersion(BSTR* pbstrVersion) override;
    HRESULT installEventXXXHandler(SHORT nEnumeration, VARIANT_BOOL bInstall) override;
    HRESULT installUSBDeviceChangedHandler(LONG hWnd, LONG* phNotification) override;
    HRESULT getCallbackCookie(LONG* plCookie) override;
    HRESULT setNullLink() override;
    HRESULT cancelFunction() override;

    // getExtendedEventData answers a copy of this value with its result; updatePLXEEPROM keeps the
    // bytes of the image it gets.
    vm::com::Variant extendedEventData;
    HRESULT extendedEventResult = S_OK;
    std::vector<uint8_t> plxEEPROM;
    HRESULT plxResult = S_OK;
    HRESULT getExtendedEventData(VARIANT* pvData) override {
        if (SUCCEEDED(extendedEventResult)) VariantCopy(pvData, &extendedEventData);
        return extendedEventResult;
    }
    HRESULT updatePLXEEPROM(VARIANT image) override {
        plxEEPROM.clear();
        if (image.vt == (VT_ARRAY | VT_I1) && image.parray) {
            const auto* data = static_cast<const uint8_t*>(image.parray->pvData);
            plxEEPROM.assign(data, data + image.parray->rgsabound[0].cElements);
        }
        return plxResult;
    }

    // The link calls, as "name(arg,arg,...)"; linkResult answers them.
    std::vector<std::string> linkCalls;
    HRESULT linkResult = S_OK;
    HRESULT setTavrixPCI1Link(SHORT node, SHORT card) override { return Link("setTavrixPCI1Link", {node, card}); }
    HRESULT setTavrixPCI2Link(SHORT node, SHORT card) override { return Link("setTavrixPCI2Link", {node, card}); }
    HRESULT setSerialControllerLink(SHORT platform, SHORT node, SHORT port, LONG baud, VARIANT_BOOL open) override {
        return Link("setSerialControllerLink", {platform, node, port, baud, open});
    }
    HRESULT setControllerTarget(SHORT target) override { return Link("setControllerTarget", {target}); }
    HRESULT setK7SerialLink(SHORT node, SHORT port, LONG baud, VARIANT_BOOL open) override {
        k7Link.clear();
        return Link("setK7SerialLink", {node, port, baud, open});
    }
    // The K7 drives on USB by device name: a USB link to one of them routes the K7 frames to it;
    // k7LinkResults answers the link to a name (S_OK when absent).
    std::map<std::string, vm::host::testing::K7DriveModel> k7Drives;
    std::map<std::string, HRESULT> k7LinkResults;
    std::string k7Link;
    HRESULT setK7USBLink(BSTR name) override;
    HRESULT transmitICMModbus(VARIANT* pvPacket) override;
    // The device lists: one name (or, for the product list, usbList when set), and the product
    // asked for.
    LONG listedProduct = -1;
    HRESULT getUSBDeviceList(VARIANT* list) override { return DeviceList(list); }
    HRESULT getUSBDeviceListForProduct(LONG product, VARIANT* list) override {
        listedProduct = product;
        if (usbList || usbListNotStrings || usbListResult != S_OK)
            return FakeVornServer::getUSBDeviceListForProduct(product, list);
        return DeviceList(list);
    }

    // The multiple writes of communication values: address and the values as given.
    std::vector<std::pair<SHORT, vm::com::Variant>> commsWrites;
    HRESULT commsWriteResult = S_OK;
    HRESULT setCommsWriteMultiple(SHORT nAddress, VARIANT vValues) override {
        commsWrites.emplace_back(nAddress, vm::com::Variant(vValues));
        return commsWriteResult;
    }

    // The firmware build number and the result that answers it.
    LONG firmwareBuild = 0;
    HRESULT firmwareBuildResult = S_OK;
    HRESULT getFirmwareBuildNumber(LONG* pnBuild) override {
        if (SUCCEEDED(firmwareBuildResult)) *pnBuild = firmwareBuild;
        return firmwareBuildResult;
    }

    // The platform code of the linked controller.
    LONG platform = 0x00010005;
    HRESULT getPlatform(LONG* pnPlatform) override {
        *pnPlatform = platform;
        return S_OK;
    }

    // Clears of the controller's serial receive buffer and the result that answers them.
    int serialClears = 0;
    HRESULT serialClearResult = S_OK;
    HRESULT doSerialClearReceiveBuffer() override {
        ++serialClears;
        return serialClearResult;
    }

    // The USB driver's version, the log file name and their results.
    std::string usbDriverVersion = "2.4.1";
    std::string logFilename;
    HRESULT getUSBDriverVersion(BSTR* pbstrVersion) override {
        *pbstrVersion = vm::com::AllocBstr(usbDriverVersion);
        return S_OK;
    }
    HRESULT getLogFilename(BSTR* psFilename) override {
        *psFilename = vm::com::AllocBstr(logFilename);
        return S_OK;
    }
    HRESULT setLogFilename(BSTR sFileName) override {
        logFilename = sFileName ? sFileName : "";
        return S_OK;
    }

    // Fires one of the server's events to the advised sinks.
    void Fire(DISPID id, vm::com::CallArgs args = {}) { m_events.Fire(id, args); }
    std::size_t EventConnections() const { return m_events.ConnectionCount(); }

protected:
    HRESULT DeviceList(VARIANT* list) {
        list->vt = VT_BSTR;
        list->bstrVal = SysAllocString("usb#vid_1&pid_0002#1");
        return S_OK;
    }
    HRESULT Link(const char* name, std::initializer_list<long> args) {
        std::string call = std::string(name) + "(";
        for (long a : args) call += (call.back() == '(' ? "" : ",") + std::to_string(a);
        linkCalls.push_back(call + ")");
        return linkResult;
    }
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) override;

private:
    // The connection point container, answering for the server object.
    class Container : public vm::com::ConnectionPointContainerImpl {
    public:
        explicit Container(ControllerServerDouble* outer) : m_outer(outer) {}
        ~Container() = default;
        HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_outer->QueryInterface(riid, ppv); }
        ULONG AddRef() override { return m_outer->AddRef(); }
        ULONG Release() override { return m_outer->Release(); }
        void Points(std::vector<vm::com::ConnectionPoint*> points) { SetConnectionPoints(std::move(points)); }

    private:
        ControllerServerDouble* m_outer;
    };

    Container m_container{this};
    vm::com::ConnectionPoint m_events;
};

// A container's sink for the control's events: records each event with its arguments, and answers
// MoveBufferFull with retry.
class ControlEventRecorder : public vm::com::ComObject<ControlEventRecorder, IDispatch> {
public:
    struct Event {
        DISPID id;
        std::vector<vm::com::Variant> args;  // first to last
    };
    std::vector<Event> events;
    VARIANT_BOOL retry = VARIANT_TRUE;

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override;

protected:
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) override;
};

}  // namespace vm::vorn::testing

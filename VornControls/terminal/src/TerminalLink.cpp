// The terminal and its controller control: attaching and detaching the receive events, the
// receive itself with XOFF throttling, typed characters, and the link members that give the
// terminal a private controller.
#include "VornControls/control/VornControllerIds.h"
#include "VornControls/terminal/OCXSerialEventSink.h"
#include "VornControls/terminal/VornTerminalCtrl.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/SafeArray.h"

namespace vm::vorn {

namespace {

namespace cd = controller_dispid;

// The receive buffer's usage above which the controller is held, and below which it is released.
constexpr SHORT kXoffAbove = 25;
// The gap between the two limits keeps the controller from being held and released in quick turns:
// at a usage of 10 neither request is sent.
constexpr SHORT kXonBelow = 5;
// Bounds one receive, so that a steady stream of characters cannot keep it running without end.
constexpr int kMaxSerialReads = 256;

// The host error code of a failed controller call (the control raises 0x80040200 + code).
int HostCodeOf(HRESULT hr) {
    // For example 0x80040242 gives 0x242 - 0x200 = 66. Results of any other facility give -1,
    // which matches no code tested below.
    if ((static_cast<uint32_t>(hr) & 0xFFFF0000u) != 0x80040000u) return -1;
    return static_cast<int>(static_cast<uint32_t>(hr) & 0xFFFFu) - 0x200;
}

bool MeansNoFlowControl(HRESULT hr) {
    const int code = HostCodeOf(hr);
    return code == 17 || code == 66 || code == 1062;
}

// The one-byte array is the form in which OnChar writes to BufferChars; the variant takes the
// array over.
com::Variant ByteArray(uint8_t byte) {
    com::Variant v;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 1);
    LONG index = 0;
    SafeArrayPutElement(array, &index, &byte);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = array;
    return v;
}

// The bytes of a one-dimensional array of bytes; nothing for any other value.
std::string BytesOf(const VARIANT& value) {
    std::string bytes;
    if (value.vt != (VT_ARRAY | VT_UI1) || !value.parray || SafeArrayGetDim(value.parray) != 1) return bytes;
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(value.parray, 1, &lower);
    SafeArrayGetUBound(value.parray, 1, &upper);
    void* data = nullptr;
    // Both bounds are inclusive, so an empty array has its upper bound below the lower one, and
    // bounds 0 to 4 mean 5 bytes.
    if (upper < lower || FAILED(SafeArrayAccessData(value.parray, &data))) return bytes;
    bytes.assign(static_cast<const char*>(data), static_cast<std::size_t>(upper - lower + 1));
    SafeArrayUnaccessData(value.parray);
    return bytes;
}

}  // namespace

// Without a controller this is an ordinary failure, so callers need only test the result.
HRESULT CVornTerminalCtrl::CallController(DISPID id, WORD flags, com::CallArgs args, VARIANT* result) {
    IDispatch* controller = GetController();
    if (!controller) return E_POINTER;
    return com::Invoke(controller, id, flags, args, result);
}

// Unlike CallController it throws when the call fails. It does not test for a controller, so
// callers must do that first.
void CVornTerminalCtrl::CallLink(DISPID id, com::CallArgs args) {
    com::CallError error;
    const HRESULT hr = com::Invoke(GetController(), id, DISPATCH_METHOD, args, nullptr, &error);
    if (SUCCEEDED(hr)) return;
    // The caller sees the controller control's own exception.
    if (error.wCode != 0) throw com::COleDispatchException(error.description, 0, error.wCode, error.source);
    throw com::COleDispatchException::FromHResult(error.scode ? error.scode : hr, error.description, error.source);
}

// Connects the sink, then asks for terminal events and falls back to serial events if the
// controller refuses. m_bTerminalEvents records which kind was installed, because OnReceive reads
// by it and Detach removes by it.
void CVornTerminalCtrl::Attach() {
    IDispatch* controller = GetController();
    if (!controller) return;
    com::Advise(controller, DIID__DVornControllerEvents, m_sink->GetUnknown(), &m_dwCookie);
    if (SUCCEEDED(CallController(cd::InstallTerminalReceiveEventHandler, DISPATCH_METHOD, {com::Variant(true)}))) {
        m_bTerminalEvents = true;
    } else {
        m_bTerminalEvents = false;
        CallController(cd::InstallSerialReceiveEventHandler, DISPATCH_METHOD, {com::Variant(true)});
    }
    m_bAttached = true;
    m_bFlowControl = true;

    com::Variant channel;
    if (FAILED(CallController(cd::ICMChannel, DISPATCH_PROPERTYGET, {}, &channel)) || FAILED(channel.ChangeType(VT_I4)))
        return;
    // Looks for the terminal whose port is the controller's own channel. Terminals are named by
    // single-bit masks, so bit 2 is tried as 4. The first match is kept as m_lTerminalID, and a
    // failed call ends the search.
    for (int bit = 0; bit < 32; ++bit) {
        const LONG mask = static_cast<LONG>(1u << bit);
        com::Variant port;
        if (FAILED(CallController(cd::TerminalPort, DISPATCH_PROPERTYGET, {com::Variant(mask)}, &port)) ||
            FAILED(port.ChangeType(VT_I4)))
            return;
        if (port.lVal == channel.lVal) {
            m_lTerminalID = mask;
            return;
        }
    }
}

void CVornTerminalCtrl::Detach() {
    // Under the receive's lock: no receive runs while the events are being removed.
    host::CTakeMutex hold(&m_lock, true);
    if (!m_bAttached) return;
    CallController(m_bTerminalEvents ? cd::InstallTerminalReceiveEventHandler : cd::InstallSerialReceiveEventHandler,
                   DISPATCH_METHOD, {com::Variant(false)});
    // Releases the controller, so that it is not left held by a terminal that no longer reads.
    CallController(cd::TerminalXoff, DISPATCH_PROPERTYPUT, {com::Variant(m_lTerminalID), com::Variant(false)});
    m_bXoffSent = false;
    m_bAttached = false;
    if (IDispatch* controller = GetController()) com::Unadvise(controller, DIID__DVornControllerEvents, m_dwCookie);
    m_dwCookie = 0;
}

// Called with true before a receive reads and with false after it. It sends nothing if that state
// is already set or the usage is not past the matching limit.
void CVornTerminalCtrl::UpdateXoff(bool wanted) {
    if (!m_bFlowControl || wanted == m_bXoffSent) return;
    com::Variant usage;
    if (FAILED(CallController(cd::SerialBufferUsage, DISPATCH_PROPERTYGET, {}, &usage)) || FAILED(usage.ChangeType(VT_I2)))
        return;
    if ((wanted && usage.iVal > kXoffAbove) || (!wanted && usage.iVal < kXonBelow)) {
        const HRESULT hr =
            CallController(cd::TerminalXoff, DISPATCH_PROPERTYPUT, {com::Variant(m_lTerminalID), com::Variant(wanted)});
        if (SUCCEEDED(hr)) {
            // Recorded only on success, so after any other failure the next receive tries again.
            m_bXoffSent = wanted;
        } else if (MeansNoFlowControl(hr)) {
            m_bFlowControl = false;  // until the next attach
        }
    }
}

void CVornTerminalCtrl::OnReceive() {
    host::CTakeMutex hold(&m_lock, true);
    // Tested under the lock: an event that waited while Detach ran finds the terminal detached and
    // reads nothing.
    if (!m_bAttached) return;
    UpdateXoff(true);
    // Taken before any character is added, so a user who has scrolled away from the cursor is not
    // pulled back by new output.
    const bool shown = CursorShown();

    std::string received;
    if (m_bTerminalEvents) {
        com::Variant chars;
        if (SUCCEEDED(CallController(cd::BufferChars, DISPATCH_PROPERTYGET, {}, &chars))) received = BytesOf(chars);
    } else {
        // The controller raises an error when no character waits: that ends the reading.
        for (int i = 0; i < kMaxSerialReads; ++i) {
            com::Variant c;
            // The low byte is kept; a value that is not a number ends the reading like an error
            // does.
            if (FAILED(CallController(cd::SerialChar, DISPATCH_PROPERTYGET, {}, &c)) || FAILED(c.ChangeType(VT_I2))) break;
            received += static_cast<char>(static_cast<uint8_t>(c.iVal));
        }
    }

    // Gathers the hints of all the characters into one redraw: 1 is a cell, 2 a line and 3
    // everything. A hint equal to the level raises it by one, because two changed cells need more
    // than one cell redrawn. Hints 1, 1, 1 give levels 1, 2, 2, and two hints of 2 give 3.
    int level = 0;
    const int oldScroll = m_nScrollPos;
    for (char ch : received) {
        const int hint = m_screen.AddChar(static_cast<uint8_t>(ch), true);
        if (level < 3 && hint > 0) {
            if (hint == level) {
                ++level;
            } else if (hint > level) {
                level = hint;
            }
        }
        if (shown) KeepCursorShown();
        MoveCaret();
    }
    UpdateXoff(false);

    if (!m_pSurface) return;
    if (m_nScrollPos != oldScroll) {
        UpdateScrollBar();
        // Scrolling moves every row, so a cell or a line would not be enough.
        level = 3;
    }
    int column = 0, row = 0;
    m_screen.GetCursor(column, row);
    const int y = (row - m_nScrollPos) * m_metrics.lineHeight;
    switch (level) {
        case 1:
            // The cursor already stands one past the character just written, hence the column
            // before it.
            m_pSurface->Invalidate((column - 1) * m_metrics.charWidth, y, m_metrics.charWidth, m_metrics.lineHeight);
            break;
        case 2: {
            int width = 0, height = 0;
            m_pSurface->GetClientSize(width, height);
            m_pSurface->Invalidate(0, y, width, m_metrics.lineHeight);
            break;
        }
        case 3:
            m_pSurface->InvalidateAll();
            break;
        default:
            break;
    }
}

// The key goes by reference, so a handler of the event can change the caller's value.
void CVornTerminalCtrl::FireKeyPress(SHORT& key) {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I2 | VT_BYREF;
    arg.piVal = &key;
    m_events.Fire(terminal_dispid::KeyPressEvent, com::CallArgs(&arg, 1));
}

// Sends a typed character to the controller and then fires KeyPress, with or without a controller.
// Nothing is written to the screen here: text appears only when it comes back through OnReceive.
void CVornTerminalCtrl::OnChar(uint32_t c) {
    if (GetController()) {
        bool failed;
        if (c == 5) {  // Ctrl+E
            failed = FAILED(CallController(cd::DoVornBreak, DISPATCH_METHOD, {}));
        } else {
            const SHORT value = static_cast<SHORT>(c & 0xFF);
            // BufferChars is tried only when SerialChar fails, and the beep sounds only when both
            // have failed.
            failed = FAILED(CallController(cd::SerialChar, DISPATCH_PROPERTYPUT, {com::Variant(value)})) &&
                     FAILED(CallController(cd::BufferChars, DISPATCH_PROPERTYPUT, {ByteArray(static_cast<uint8_t>(c))}));
        }
        if (failed && m_pSurface) m_pSurface->Beep();
    }
    SHORT key = static_cast<SHORT>(c);
    FireKeyPress(key);
}

void CVornTerminalCtrl::SetVornControllerIDMember(std::string_view id) {
    // Must come before the change, while GetController still gives the controller on which the
    // events were installed. The other link members keep the same order.
    Detach();
    setVornControllerID(id);
    SizeTerminal(0);
    m_screen.Clear(false);
    Attach();
}

void CVornTerminalCtrl::SetVornControllerMember(IUnknown* controller) {
    Detach();
    setVornController(controller);
    Attach();
}

void CVornTerminalCtrl::SetEthernetControllerLink(std::string_view address) {
    Detach();
    CreateOwnController();
    // Without a controller the terminal simply stays detached.
    if (!GetController()) return;
    // If this throws, Attach is not reached and the terminal stays detached.
    CallLink(cd::SetEthernetControllerLink, {com::Variant(address)});
    Attach();
}

void CVornTerminalCtrl::setPCIControllerLink(SHORT nControllerType, SHORT nNode, SHORT nCard) {
    Detach();
    CreateOwnController();
    if (!GetController()) return;
    if (nControllerType == 9) {
        CallLink(cd::SetTavrixPCIFastLink, {com::Variant(nNode), com::Variant(nCard)});
    } else if (nControllerType == 29) {
        CallLink(cd::SetTavrixPCI2FastLink, {com::Variant(nNode), com::Variant(nCard)});
    }
    Attach();
}

void CVornTerminalCtrl::SetSerialControllerLink(SHORT nControllerType, SHORT nNode, SHORT nPort, LONG nSpeed,
                                                BOOL bOpenPort) {
    Detach();
    CreateOwnController();
    if (!GetController()) return;
    // The comparison turns any nonzero BOOL into a true bool.
    CallLink(cd::SetSerialControllerLink, {com::Variant(nControllerType), com::Variant(nNode), com::Variant(nPort),
                                           com::Variant(nSpeed), com::Variant(bOpenPort != FALSE)});
    Attach();
}

void CVornTerminalCtrl::SetUSBControllerLink(SHORT nNode) {
    Detach();
    CreateOwnController();
    if (!GetController()) return;
    CallLink(cd::SetUSBControllerLink, {com::Variant(nNode)});
    Attach();
}

}  // namespace vm::vorn

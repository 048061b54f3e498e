#pragma once
// The link to a controller on Ethernet: ICM transactions over TCP behind the 8-byte transport
// header, and the controller's events as UDP datagrams to one listener shared by every Ethernet
// link of the process.
#include <cstdint>
#include <string>

#include "v5VXLServer/links/Synchronisation.h"
#include "v5VXLServer/links/V5Controller.h"
#include "v5VXLServer/links/ZelvaneSocket.h"

namespace vm::vxl {

// The controller's TCP port when the address names none, and the host's port for event datagrams.
constexpr uint32_t kEthernetControllerPort = 5000;
constexpr uint16_t kEthernetEventPort = 5001;
// Set to a port number, this environment variable moves the event listener of this process to
// that port (tests run their own listeners side by side).
constexpr const char* kEthernetEventPortVariable = "VELD_ETHERNET_EVENT_PORT";

// The process's event listener: whether it runs, the port of its current (or last) run, and how
// many datagrams it dropped (not 16 bytes long, or from an address no Ethernet link here listens
// to) since the process started.
bool EthernetEventListenerRunning();
uint16_t EthernetEventListenerPort();
uint64_t EthernetEventDatagramsDropped();

class CWinsockController : public Cv5Controller {
public:
    // "host" or "host:port"; the host is a dotted IPv4 address or a host name. Null is taken as an
    // empty text (a link that never connects). Connecting starts at once; a controller that is
    // not reachable yet is connected by the first transaction.
    explicit CWinsockController(const char* address);
    ~CWinsockController() override;

    const std::string& GetHost() const { return m_strHost; }
    uint32_t GetPort() const { return m_nPort; }
    CZelvaneSocket& GetSocket() { return m_socket; }

    CSynchronisation* getSync() override { return &m_sync; }
    int16_t getControllerType(int16_t* type) override;
    int16_t doDeviceClose() override;
    int16_t getDeviceOpen(BOOL32* open) override;
    int16_t doDeviceOpen() override;
    // A link that is not connected is connected first, within the time-out (1170 when it cannot
    // be). Three tries, each with a new transaction id; a reply with another id is passed over (two
    // at most per try). Between tries a failed connection is made again and a live one drained.
    int16_t transportTransaction(ByteBuffer& packet, ByteBuffer& reply, uint32_t timeoutMs, uint8_t noReply,
                                 int32_t broadcast) override;
    // Keyword 1158 without reply: (kind, value, 3, 1, 9, this host's address on the connection)
    // to enable, (kind, 0, 0) to disable.
    int16_t setControllerEventEnable(int32_t kind, int32_t on) override;
    int16_t openEvent(int16_t kind) override;
    int16_t closeEvent(int16_t kind) override;
    void getEventData(int32_t* word0, int32_t* word1) override;

    // Not carried by this link: 1062.
    int16_t setSerialString(const char* text, int32_t value1, int32_t value2) override;
    int16_t spareSerialOperation(int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5) override;

private:
    enum class ReplyRead {
        Matched,    // the reply to this try, now in the reply buffer
        OtherId,    // a whole reply to another transaction, passed over
        Short,      // fewer bytes than announced within the time-out
        Nothing,    // not a byte within the time-out: the connection counts as failed
        BadLength,  // a length field the frame cannot hold: the stream cannot be followed any more
    };
    ReplyRead readReply(uint32_t id, ByteBuffer& reply, uint32_t timeoutMs);
    // Throws away what is still arriving; false when the controller keeps sending.
    bool drain();

    std::string m_strAddress;
    std::string m_strHost;
    uint32_t m_nPort = kEthernetControllerPort;
    CTVXSync m_sync;
    CZelvaneSocket m_socket;
};

}  // namespace vm::vxl

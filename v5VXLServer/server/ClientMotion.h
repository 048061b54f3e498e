#pragma once
// The motion each client of the server set going, per controller, across all the server's objects:
// a client (a program, by its process) may hold several objects on one controller (the machine
// control program holds one per thread that talks to it), and only when its last object there goes
// (released, or dropped when the program died) or takes another link has the client left that
// controller. Then the axes it set moving whose motion may still run are stopped through the link
// the object held (pcidriver/HostGone.h); what other clients alone set moving goes on.
//
// The stop goes out on a thread of its own, which keeps the link until it is done: the leaving
// client's call does not wait on a controller that is slow to answer, or does not answer. Every
// request sent to that controller after the call waits until the stop has gone out, so the stop
// reaches the controller before anything another client asks of it later.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "pcidriver/HostGone.h"

namespace vm::vxl {

class CServerAbstract;

class CClientMotion {
public:
    using Owner = tavrixpci::MotionLedger::Owner;
    static CClientMotion& Instance();

    // The client of the call running on this thread (its process), or, outside a client's call,
    // the object itself.
    static Owner CallingOwner(const void* object);
    // The controller a link reaches, as every link to it names it.
    static std::string ControllerKey(CServerAbstract& link);

    // An object of the owner took a link to the controller.
    void Attach(Owner owner, const std::string& key);
    // Before a request the owner sends through its link goes out: waits until the stops of gone
    // clients still going out to the controller are done, then, where the request may set moving
    // an axis another client holds, reads through the link whether that axis is at rest.
    void BeforeRequest(Owner owner, const std::string& key, const vorn::ICMFrontStruct& request, CServerAbstract& link);
    // Notes what the controller answered (`code`) to a request the owner sent through its link.
    void Note(Owner owner, const std::string& key, const vorn::ICMFrontStruct& request, int16_t code);
    // The object leaves the controller, its link still open: when it was the owner's last there,
    // what the owner set moving whose motion may still run is stopped through the link. The stop
    // takes the link (`link` is left empty) and deletes it once the stop has gone out, unless the
    // link has events installed, which call back into the object: then the stop goes out before
    // this returns and the link stays the caller's.
    void Detach(Owner owner, const std::string& key, std::unique_ptr<CServerAbstract>& link);
    // Whether the axis's motion was stopped for a client that left the controller, with another
    // client's motion, and nothing has set it moving since.
    bool StoppedForGoneHost(const std::string& key, uint16_t axis);

private:
    tavrixpci::MotionLedger& Ledger(const std::string& key);

    std::mutex m_lock;
    std::condition_variable m_stopsDone;
    std::map<std::string, std::unique_ptr<tavrixpci::MotionLedger>> m_ledgers;
    std::map<std::pair<Owner, std::string>, int> m_attached;
    // The stops still going out to each controller.
    std::map<std::string, int> m_pendingStops;
};

}  // namespace vm::vxl

#pragma once
// The motion each client of the server set going, per controller, across all the server's objects:
// a client (a program, by its process) may hold several objects on one controller (the machine
// control program holds one per thread that talks to it), and only when its last object there goes
// (released, or dropped when the program died) or takes another link has the client left that
// controller. Then the axes it set moving that still move are stopped through the link the object
// held (pcidriver/HostGone.h); what other clients set moving goes on.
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
    // Notes what the controller answered (`code`) to a request the owner sent through its link.
    void Note(Owner owner, const std::string& key, const vorn::ICMFrontStruct& request, int16_t code);
    // The object leaves the controller, its link still open: when it was the owner's last there,
    // the axes the owner set moving that still move are stopped through it.
    void Detach(Owner owner, const std::string& key, CServerAbstract& link);

private:
    tavrixpci::MotionLedger& Ledger(const std::string& key);

    std::mutex m_lock;
    std::map<std::string, std::unique_ptr<tavrixpci::MotionLedger>> m_ledgers;
    std::map<std::pair<Owner, std::string>, int> m_attached;
};

}  // namespace vm::vxl

// The controller-control path's reads made as one: the control's reads sent ahead (its
// IControllerReadAhead) around two runs of the caller's reads.
#include "V5Internal.h"
#include "VELDMARK/controller/ControllerReach.h"
#include "common/host/ControllerReadAhead.h"

namespace veld {

namespace {

thread_local bool t_naming = false;

// The first run: set for its length, also when a read throws.
class NamingRun {
 public:
  NamingRun() { t_naming = true; }
  ~NamingRun() { t_naming = false; }
  NamingRun(const NamingRun&) = delete;
  NamingRun& operator=(const NamingRun&) = delete;
};

}  // namespace

bool NamingReadsAhead() { return t_naming; }

void CTVXWrapperV5::ReadTogether(const std::function<void()>& reads) {
  // Not connected, a controller found lost, no instance (the reads report that themselves), a
  // control without reads sent ahead, or a link that cannot send them: each read on its own.
  vm::com::ComPtr<IControllerReadAhead> ahead;
  vm::com::ComPtr<IDispatch> controller;
  AXInstance* ax = ThisThreadAXInstance();
  if (IsConnected() && controller_reach::Unreachable() == 0 && ax && SUCCEEDED(ax->GetController(&controller)))
    controller->QueryInterface(IControllerReadAhead::kIid, ahead.ReleaseAndGetVoidAddress());
  if (!ahead || FAILED(ahead->BeginReadAhead())) {
    reads();
    return;
  }
  // Whatever happens in the runs, the control answers as usual afterwards.
  struct Ending {
    IControllerReadAhead* ahead;
    ~Ending() { ahead->EndReadAhead(); }
  } ending{ahead.Get()};
  {
    NamingRun naming;
    reads();
  }
  // Sent ahead or not, the second run makes every read: what was not sent ahead goes on its own.
  ahead->SendReadAhead();
  reads();
}

}  // namespace veld

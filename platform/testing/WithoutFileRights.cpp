#include "platform/testing/WithoutFileRights.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vm::testing {

namespace {

// Writing where the permissions refuse, reading and searching where they refuse, and acting on
// files of other owners (changing their mode, deleting in sticky folders).
constexpr unsigned kFileRights = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

bool Get(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

bool Set(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

ScopedWithoutFileRights::ScopedWithoutFileRights() {
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (!Get(data)) return;
  saved_[0] = data[0].effective;
  saved_[1] = data[1].effective;
  if ((data[0].effective & kFileRights) == 0) {
    held_ = true;
    return;
  }
  data[0].effective &= ~kFileRights;
  changed_ = Set(data);
  held_ = changed_;
}

ScopedWithoutFileRights::~ScopedWithoutFileRights() {
  if (!changed_) return;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (!Get(data)) return;
  data[0].effective = saved_[0];
  data[1].effective = saved_[1];
  Set(data);
}

}  // namespace vm::testing

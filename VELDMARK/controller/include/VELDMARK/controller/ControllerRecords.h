#pragma once
// The records that cross the controller interface: the controller's product information and its
// asynchronous error state.

#include <cstdint>

namespace veld {

// The controller's product information. Text fields are NUL-terminated within their size.
struct ControllerProdInfo {
  std::int32_t functionRevision = 0;
  std::int32_t boardType = 0;  // 0: the record holds no information
  char description[56] = {};   // only from the older file layout
  char type[64] = {};
  char version[64] = {};
  char serial[22] = {};
  std::int32_t words[4] = {};  // only from the older file layout
};

// The controller's asynchronous error state.
struct ControllerAsyncError {
  static constexpr int kAxes = 12;
  std::int32_t present = 0;  // nonzero when an asynchronous error is present
  std::int32_t misc = 0;     // miscellaneous error bits
  std::int32_t axisErrors[kAxes] = {};
  std::int32_t axisWarnings[kAxes] = {};
};

// An axis error active on a controller that keeps its errors in a list: the error's code and the
// physical axis.
struct ControllerAxisError {
  std::int32_t code = 0;
  std::int32_t axis = 0;
};

}  // namespace veld

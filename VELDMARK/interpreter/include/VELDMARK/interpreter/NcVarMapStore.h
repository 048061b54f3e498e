#pragma once
// The machine's macro variables (the core's store) as the line parser's variable store.

#include "VELDMARK/interpreter/NcVarStore.h"

namespace veld {

class NcVarMap;

class NcVarMapStore final : public NcVarStore {
 public:
  explicit NcVarMapStore(NcVarMap* map) : map_(map) {}
  bool GetText(int number, std::string* text) const override;
  bool SetText(int number, const char* text) override;

 private:
  NcVarMap* map_;
};

}  // namespace veld

/*
 * Answers the two variable store calls by passing each to map_ and returning its result unchanged.
 */
#include "VELDMARK/interpreter/NcVarMapStore.h"

#include "VELDMARK/core/NcVarMap.h"

namespace veld {

bool NcVarMapStore::GetText(int number, std::string* text) const { return map_->GetText(number, text); }

bool NcVarMapStore::SetText(int number, const char* text) { return map_->SetText(number, text); }

}  // namespace veld

#pragma once
// What the control's hand-written members do with an operation's results: a nonzero code is
// raised, and value lists become one-dimensional VARIANT arrays. Also the file the file members
// write as they go, closed on every way out.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/com/OleException.h"
#include "VornControls/protocol/HostErrorMapping.h"
#include "common/host/HostErrors.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace vm::vorn {

inline void RaiseCode(int16_t code) {
    if (code != host::kErrSuccess) ThrowDispatchError(code);
}

// A VARIANT holding a one-dimensional array (lower bound 0) of the values; empty for a count of
// 0 or less unless emptyArray asks for an array of no elements.
template <class T>
void StoreArray(VARIANT* out, VARTYPE vt, const T* values, int count, bool emptyArray = false) {
    if (!out) return;
    VariantClear(out);
    if (count < 0 || (count == 0 && !emptyArray)) return;
    SAFEARRAY* psa = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(count));
    if (!psa) throw com::COleException(E_OUTOFMEMORY);
    if (count > 0) {
        void* data = nullptr;
        SafeArrayAccessData(psa, &data);
        std::memcpy(data, values, sizeof(T) * static_cast<std::size_t>(count));
        SafeArrayUnaccessData(psa);
    }
    out->vt = static_cast<VARTYPE>(VT_ARRAY | vt);
    out->parray = psa;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace vm::vorn

// Encoding of automation values for the call protocol: variants (by value, or the value a
// by-reference variant points at), safe arrays of any dimensions, strings, GUIDs and object
// references (through the connection's reference table).
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/remote/Wire.h"

namespace vm::com::remote::detail {

class RefTable {
 public:
  virtual ~RefTable() = default;
  // Writes a reference to object (null allowed), marshalled as interface iid.
  virtual void WriteRef(ipc::WireWriter& w, IUnknown* object, REFIID iid) = 0;
  // Reads a reference as interface iid (IUnknown or IDispatch); false on a malformed or unknown
  // reference. *out holds one reference.
  virtual bool ReadRef(ipc::WireReader& r, REFIID iid, IUnknown** out) = 0;
};

void WriteGuid(ipc::WireWriter& w, REFGUID g);
GUID ReadGuid(ipc::WireReader& r);

// The memory the values of one message may take once decoded (arrays and strings). A value takes
// more memory than wire bytes (a variant of two bytes on the wire is sixteen in an array), so a
// message within the frame limit could otherwise ask for several times that limit.
class DecodeBudget {
 public:
  explicit DecodeBudget(std::size_t bytes) : m_left(bytes) {}
  // False (and nothing taken) when the bytes are more than what is left.
  bool Take(std::size_t bytes) {
    if (bytes > m_left) return false;
    m_left -= bytes;
    return true;
  }
  std::size_t Left() const { return m_left; }

 private:
  std::size_t m_left;
};

// Writes v; a by-reference variant is written as its type (VT_BYREF kept) and the value it
// points at. DISP_E_BADVARTYPE for a type the protocol does not carry.
HRESULT WriteVariant(ipc::WireWriter& w, const VARIANT& v, RefTable& refs);
// Reads a variant written by WriteVariant into *out (by value, owned). *wireType receives the
// type as written, so a caller sees whether it was by reference. False on malformed input, and
// for arrays and strings the budget cannot hold (checked before anything is allocated).
bool ReadVariant(ipc::WireReader& r, VARIANT* out, VARTYPE* wireType, RefTable& refs, DecodeBudget& budget,
                 unsigned depth = 0);

// Keeps a plain array of a few elements, one dimension, that a call's decoded values let go of, for
// the next array of its type and count this thread decodes (ReadVariant takes it again): a stream
// of calls decodes its small arrays without allocating. False when it is not kept: the caller
// still owns it.
bool KeepDecodedArray(SAFEARRAY* psa);

// Byte size of the value a by-reference variant of base type vt points at (0: pointer-sized
// or not a plain value).
std::size_t PlainValueSize(VARTYPE base);
// Stores value (of type base, owned) where a by-reference variant of that type points, freeing
// what was there; value is left empty.
void StoreByRef(const VARIANT& target, VARIANT* value);

}  // namespace vm::com::remote::detail

#pragma once
// Properties of the controls a page edits, read and written by name through their dispatch
// interface; a control without the property is passed over.
#include "platform/com/Dispatch.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Variant.h"

namespace vm::vorn::pages {

inline bool ReadProperty(IDispatch* object, const char* name, VARTYPE type, com::Variant& value) {
    DISPID id = 0;
    if (!object || FAILED(com::GetIDOfName(object, name, &id))) return false;
    return SUCCEEDED(com::GetProperty(object, id, &value)) && SUCCEEDED(value.ChangeType(type));
}

inline void WriteProperty(IDispatch* object, const char* name, const com::Variant& value) {
    DISPID id = 0;
    if (object && SUCCEEDED(com::GetIDOfName(object, name, &id))) com::PutProperty(object, id, value);
}

}  // namespace vm::vorn::pages

#pragma once
// A failed call on an interface raised as an exception, for callers written in the "raise on
// failure" style: the result, the interface's identifier and a text (the description of the
// thread's error object when the object supports error information, else the result's standard
// text). A call through a missing interface pointer is E_POINTER.
#include <exception>
#include <string>

#include "platform/com/ErrorInfo.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"

namespace vm::com {

class ComError : public std::exception {
 public:
  ComError(HRESULT hr, const IID& iid, std::string text) : hr_(hr), iid_(iid), text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }
  HRESULT Result() const { return hr_; }
  const IID& Interface() const { return iid_; }
  const std::string& Text() const { return text_; }

 private:
  HRESULT hr_;
  IID iid_;
  std::string text_;
};

// Raises ComError when hr failed; object is the interface the call went to.
template <class I>
void CheckCall(HRESULT hr, I* object) {
  if (SUCCEEDED(hr)) return;
  std::string text = object != nullptr ? TakeErrorDescription(object, IidOf<I>()) : std::string();
  if (text.empty()) text = ErrorMessage(hr);
  throw ComError(hr, IidOf<I>(), std::move(text));
}

// The interface pointer, or ComError E_POINTER with that interface when there is none.
template <class I>
I* Require(I* object) {
  if (object == nullptr) throw ComError(E_POINTER, IidOf<I>(), ErrorMessage(E_POINTER));
  return object;
}

}  // namespace vm::com

// IUnknown, the reference-counted base of every interface, its smart pointer and an
// object base that implements it for a list of interfaces.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

#include <atomic>
#include <type_traits>
#include <utility>

// Every interface names its identifier (kIid) and the interface it extends (InterfaceBase).
struct IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("00000000-0000-0000-C000-000000000046");
  using InterfaceBase = void;

  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

inline constexpr IID IID_IUnknown = IUnknown::kIid;

namespace vm::com {

template <class I>
constexpr const IID& IidOf() {
  return I::kIid;
}

// Holds one reference to an interface; releases it when it goes.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(T* p) : m_p(p) {
    if (m_p) m_p->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.m_p) {}
  ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.Get())) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& other) {
    if (this != &other) ComPtr(other).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      m_p = std::exchange(other.m_p, nullptr);
    }
    return *this;
  }
  ComPtr& operator=(T* p) {
    ComPtr(p).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }

  // Address for an out parameter; releases what is held first.
  T** ReleaseAndGetAddressOf() {
    Reset();
    return &m_p;
  }
  T** GetAddressOf() { return &m_p; }
  void** ReleaseAndGetVoidAddress() { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }

  // Takes over a reference the caller already owns.
  void Attach(T* p) {
    Reset();
    m_p = p;
  }
  // Hands the reference to the caller.
  T* Detach() { return std::exchange(m_p, nullptr); }
  void Reset() {
    if (T* p = std::exchange(m_p, nullptr)) p->Release();
  }
  void Swap(ComPtr& other) noexcept { std::swap(m_p, other.m_p); }

  // Copies the pointer out with its own reference.
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = m_p;
    if (m_p) m_p->AddRef();
    return S_OK;
  }
  // Asks the object for another interface.
  template <class U>
  HRESULT As(ComPtr<U>* out) const {
    if (!out) return E_POINTER;
    if (!m_p) return E_POINTER;
    return m_p->QueryInterface(IidOf<U>(), out->ReleaseAndGetVoidAddress());
  }
  HRESULT QueryInterface(REFIID riid, void** out) const {
    if (!m_p) return E_POINTER;
    return m_p->QueryInterface(riid, out);
  }

 private:
  T* m_p = nullptr;
};

template <class T, class U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) {
  return a.Get() == b.Get();
}
template <class T>
bool operator==(const ComPtr<T>& a, std::nullptr_t) {
  return a.Get() == nullptr;
}

// Counts the live objects and locks of one library, for its "can unload now" answer.
class ModuleCounter {
 public:
  void Lock() { m_count.fetch_add(1, std::memory_order_relaxed); }
  void Unlock() { m_count.fetch_sub(1, std::memory_order_acq_rel); }
  long Count() const { return m_count.load(std::memory_order_acquire); }

 private:
  std::atomic<long> m_count{0};
};

// Holds one count on a module for as long as it lives (a member of each object).
class ModuleReference {
 public:
  explicit ModuleReference(ModuleCounter& module) : m_module(&module) { m_module->Lock(); }
  ModuleReference(const ModuleReference& other) : ModuleReference(*other.m_module) {}
  ModuleReference& operator=(const ModuleReference&) = delete;
  ~ModuleReference() { m_module->Unlock(); }

 private:
  ModuleCounter* m_module;
};

namespace detail {
template <class I, class Self>
bool FindInChain(Self* self, REFIID riid, void** out) {
  if (IsEqualIID(riid, I::kIid)) {
    *out = static_cast<I*>(self);
    return true;
  }
  if constexpr (!std::is_void_v<typename I::InterfaceBase>) {
    using Base = typename I::InterfaceBase;
    I* asI = static_cast<I*>(self);
    return FindInChain<Base>(asI, riid, out);
  }
  return false;
}
template <class First, class... Rest>
struct FirstOf {
  using Type = First;
};
}  // namespace detail

// Implements IUnknown for a class that derives from the listed interfaces: QueryInterface
// answers every listed interface and the interfaces each extends, IUnknown through the
// first listed one. The count is thread-safe; the object deletes itself at zero.
// A class adds interfaces that are not among its bases by overriding QueryInterfaceExtra.
template <class Derived, class... Interfaces>
class ComObject : public Interfaces... {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
      using First = typename detail::FirstOf<Interfaces...>::Type;
      *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      (void)(detail::FindInChain<Interfaces>(static_cast<Interfaces*>(this), riid, ppv) || ...);
    }
    if (!*ppv) {
      const HRESULT hr = QueryInterfaceExtra(riid, ppv);
      if (FAILED(hr) || !*ppv) {
        *ppv = nullptr;
        return E_NOINTERFACE;
      }
      return S_OK;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

  // The object as its IUnknown.
  IUnknown* GetUnknown() {
    using First = typename detail::FirstOf<Interfaces...>::Type;
    return static_cast<IUnknown*>(static_cast<First*>(this));
  }

 protected:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() = default;

  // Further interfaces; must AddRef what it hands out.
  virtual HRESULT QueryInterfaceExtra(REFIID, void**) { return E_NOINTERFACE; }

 private:
  std::atomic<ULONG> m_refs{0};
};

// Creates an object of a ComObject class holding the first reference.
template <class T, class... Args>
ComPtr<T> MakeObject(Args&&... args) {
  ComPtr<T> p(new T(std::forward<Args>(args)...));
  return p;
}

}  // namespace vm::com

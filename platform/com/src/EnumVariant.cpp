/*
 * Walks a fixed list of variants through IEnumVARIANT. Clones share the immutable list through a
 * shared_ptr and copy only the position, so each then advances independently and the list lives as
 * long as its last enumerator.
 */
#include "platform/com/EnumVariant.h"

#include <memory>

namespace vm::com {

namespace {

class VariantEnumerator final : public ComObject<VariantEnumerator, IEnumVARIANT> {
 public:
  VariantEnumerator(std::shared_ptr<const std::vector<Variant>> items, std::size_t next)
      : m_items(std::move(items)), m_next(next) {}

  HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (count > 0 && !items) return E_POINTER;
    // Without fetched, a caller asking for several items could not tell how many arrived.
    if (count > 1 && !fetched) return E_POINTER;
    ULONG copied = 0;
    while (copied < count && m_next < m_items->size()) {
      const HRESULT hr = VariantCopy(&items[copied], &(*m_items)[m_next]);
      if (FAILED(hr)) {
        for (ULONG i = 0; i < copied; ++i) VariantClear(&items[i]);
        return hr;
      }
      ++copied;
      ++m_next;
    }
    if (fetched) *fetched = copied;
    return copied == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // Comparing with what is left keeps m_next within the list: at 3 of 5, Skip(4) finds 2 left,
    // stops at 5 and returns S_FALSE.
    const std::size_t left = m_items->size() - m_next;
    if (count > left) {
      m_next = m_items->size();
      return S_FALSE;
    }
    m_next += count;
    return S_OK;
  }
  HRESULT Reset() override {
    m_next = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumVARIANT** copy) override {
    if (!copy) return E_POINTER;
    *copy = MakeObject<VariantEnumerator>(m_items, m_next).Detach();
    return S_OK;
  }

 private:
  std::shared_ptr<const std::vector<Variant>> m_items;
  std::size_t m_next;
};

}  // namespace

ComPtr<IEnumVARIANT> MakeVariantEnumerator(std::vector<Variant> items) {
  return MakeObject<VariantEnumerator>(std::make_shared<const std::vector<Variant>>(std::move(items)), 0);
}

}  // namespace vm::com

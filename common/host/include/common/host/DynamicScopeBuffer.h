#pragma once
#include <cstdint>

namespace vm::host {

// Owner of a heap array of T for the length of one call (or as a member). Resizing drops the old
// contents; new elements are default-constructed, so plain numbers are left uncleared and callers
// that need zeros clear the array themselves.
template <class T>
class DynamicScopeBuffer {
public:
    DynamicScopeBuffer() = default;
    explicit DynamicScopeBuffer(uint32_t count) { Resize(count); }
    virtual ~DynamicScopeBuffer() { delete[] m_pData; }

    DynamicScopeBuffer(const DynamicScopeBuffer&) = delete;
    DynamicScopeBuffer& operator=(const DynamicScopeBuffer&) = delete;

    // Releases the current array, then allocates count elements (none for 0). A failed allocation
    // throws std::bad_alloc and leaves the buffer empty.
    void Resize(uint32_t count) {
        delete[] m_pData;
        m_pData = nullptr;
        m_nCount = 0;
        if (count > 0) m_pData = new T[count];
        m_nCount = count;
    }

    T* GetData() { return m_pData; }
    const T* GetData() const { return m_pData; }
    uint32_t GetCount() const { return m_nCount; }

    T& operator[](uint32_t i) { return m_pData[i]; }
    const T& operator[](uint32_t i) const { return m_pData[i]; }

    // Copy into and out of element i (i must be below the count).
    void SetAt(uint32_t i, const T& value) { m_pData[i] = value; }
    T GetAt(uint32_t i) const { return m_pData[i]; }

private:
    T* m_pData = nullptr;
    uint32_t m_nCount = 0;
};

}  // namespace vm::host

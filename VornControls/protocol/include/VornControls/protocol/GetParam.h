#pragma once
#include <cstdint>

namespace vm::vorn {

// Converts the 4-byte reply of a read into the caller's variable. Each store is a small object on
// the caller's stack holding the address of that variable.
class CGetParam {
public:
    virtual ~CGetParam() = default;
    // reply: the 4 reply bytes (one little-endian word).
    virtual int Store(const void* reply) const = 0;
};

// The low 16 bits of the reply word.
class CShortParam : public CGetParam {
public:
    explicit CShortParam(int16_t* value) : m_pValue(value) {}
    int Store(const void* reply) const override;

private:
    int16_t* m_pValue;
};

// The reply word.
class CLongParam : public CGetParam {
public:
    explicit CLongParam(int32_t* value) : m_pValue(value) {}
    int Store(const void* reply) const override;

private:
    int32_t* m_pValue;
};

// The reply word's 32 bits as a float.
class CFloatParam : public CGetParam {
public:
    explicit CFloatParam(float* value) : m_pValue(value) {}
    int Store(const void* reply) const override;

private:
    float* m_pValue;
};

// The reply word unchanged (not normalised to 1).
class CBOOLParam : public CGetParam {
public:
    explicit CBOOLParam(int32_t* value) : m_pValue(value) {}
    int Store(const void* reply) const override;

private:
    int32_t* m_pValue;
};

}  // namespace vm::vorn

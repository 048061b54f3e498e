/*
 * Stores a reply's first little-endian word in the caller's variable, each parameter class
 * choosing how the 32 bits are read; Store returns 0 every time.
 */
#include "VornControls/protocol/GetParam.h"

#include "VornControls/protocol/IcmWords.h"

namespace vm::vorn {

namespace detail {
uint32_t ReplyWord(const void* reply) { return GetWordLE(static_cast<const uint8_t*>(reply)); }
}  // namespace detail

// Keeps the low 16 bits as a signed value, so 0x0000FFFF becomes -1.
int CShortParam::Store(const void* reply) const {
    *m_pValue = static_cast<int16_t>(detail::ReplyWord(reply) & 0xFFFF);
    return 0;
}

int CLongParam::Store(const void* reply) const {
    *m_pValue = static_cast<int32_t>(detail::ReplyWord(reply));
    return 0;
}

int CFloatParam::Store(const void* reply) const {
    *m_pValue = FloatFromBits(detail::ReplyWord(reply));
    return 0;
}

int CBOOLParam::Store(const void* reply) const {
    *m_pValue = static_cast<int32_t>(detail::ReplyWord(reply));
    return 0;
}

}  // namespace vm::vorn

// Wrapper of the closed tunnel library: one per login object (and per connection object).
#ifndef QUORVA_NET_T2U_H
#define QUORVA_NET_T2U_H

#include <cstdint>

namespace ns_Zantor {

class CNetT2U {
public:
    CNetT2U() = default;
    ~CNetT2U() = default;
    CNetT2U(const CNetT2U&) = delete;
    CNetT2U& operator=(const CNetT2U&) = delete;

    void setPresetFlag(uint32_t dwPreset) { m_dwPresetFlag = dwPreset; }
    uint32_t presetFlag() const { return m_dwPresetFlag; }

private:
    uint32_t m_dwPresetFlag = 0;
};

}  // namespace ns_Zantor

#endif

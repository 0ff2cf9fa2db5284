#pragma once
// The receive buffer a CMeter carries. No command reads or writes it.

#include <cstdint>

class CRingBuff {
  public:
    static constexpr int kSize = 20000;

    CRingBuff();
    ~CRingBuff();
    CRingBuff(const CRingBuff&) = delete;
    CRingBuff& operator=(const CRingBuff&) = delete;

    uint8_t* Buffer;
    int32_t Count;
    uint8_t* WritePos;
};

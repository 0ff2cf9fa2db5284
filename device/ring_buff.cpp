/*
 * Allocates the buffer without throwing; on failure Buffer and WritePos are null.
 */
#include "device/ring_buff.h"

#include <new>

CRingBuff::CRingBuff() : Buffer(new (std::nothrow) uint8_t[kSize]), Count(0), WritePos(Buffer) {}

CRingBuff::~CRingBuff() {
    delete[] Buffer;
}

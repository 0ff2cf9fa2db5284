#pragma once
// Taking a fuzz input apart: bytes, small numbers and, for the Qt targets, UTF-16 texts. Past the
// end everything reads as zero or empty, so every input means something.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

class ByteReader {
  public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Left() const { return size_ - at_; }

    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

    uint16_t U16() {
        const uint16_t low = Byte();
        return static_cast<uint16_t>(low | (Byte() << 8));
    }

    std::vector<uint8_t> Take(size_t count) {
        const size_t n = std::min(count, Left());
        std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }

    std::vector<uint8_t> Rest() { return Take(Left()); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// What the status line must say for a reply that fails validation with `v` (written out here,
// not taken from the code under test); null for a valid reply.
inline const char* ExpectedValidationText(int v) {
    switch (v) {
        case -15:
            return "返回信息错误：信息头错误";
        case -2:
            return "返回信息错误：信息长度错误";
        case -1:
            return "返回信息错误：信息校验位错误";
        default:
            return nullptr;
    }
}

}  // namespace fuzz

#pragma once
// Fault switches: the ways a real line or instrument misbehaves, for tests and training.
//
// Where each one acts:
//   silent, hang-up      the request is not heard: no state changes, no reply
//                        (hang-up also closes the pty, as when a USB adapter is pulled out)
//   late                 the reply is held back by the link for `arg` ms, then sent whole
//   the others           the request is carried out, then the reply is damaged on its way out:
//                        partial   only the first `arg` bytes
//                        header    byte 1 becomes 0x03 (CC 03 ...)
//                        length    the length byte plus 1, checksum recomputed over the result
//                        checksum  the last byte plus 1
//                        extra     `arg` bytes of 0xEE after the reply
//                        other     the reply that command `arg` would get (no side effects of
//                                  that command); arg 0 picks one of another length: 0x04's
//                                  10-byte reply for a 6-byte acknowledgement, else 0x01's
//                        raw       exactly `bytes` instead of the reply
// A fault waits for the next request that is answered at all (malformed requests pass it by);
// with `command` set, only for a request with that command code.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

enum class FaultKind {
    kSilent,
    kPartial,
    kLate,
    kBadHeader,
    kBadLength,
    kBadChecksum,
    kExtra,
    kOtherCommand,
    kRaw,
    kHangUp,
};

struct Fault {
    Fault() = default;
    explicit Fault(FaultKind k, int a = 0, std::vector<uint8_t> raw = {})
        : kind(k), arg(a), bytes(std::move(raw)) {}
    // Fault(FaultKind::kPartial, 3).Sticky().On(0x06)
    Fault Sticky() const {
        Fault f = *this;
        f.sticky = true;
        return f;
    }
    Fault On(uint8_t code) const {
        Fault f = *this;
        f.command = code;
        return f;
    }

    FaultKind kind = FaultKind::kSilent;
    // partial: bytes kept; late: ms; extra: bytes added; other: command code (0: automatic);
    // hang-up: ms until the link plugs itself back in (0: stays down until restarted).
    int arg = 0;
    std::vector<uint8_t> bytes;  // raw
    bool sticky = false;         // false: the next reply only
    uint8_t command = 0;         // 0: any command
};

// The names used on the control console: silent partial late header length checksum extra
// other raw hangup.
const char* FaultName(FaultKind kind);
std::optional<FaultKind> FaultKindFromName(const std::string& name);
// Whether the kind needs an argument (partial, late, extra) or takes an optional one.
bool FaultNeedsArg(FaultKind kind);

std::string Describe(const Fault& fault);

}  // namespace sim

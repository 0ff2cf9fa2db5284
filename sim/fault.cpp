/*
 * Translates fault kinds to and from their text names through one table, searched in order in both
 * directions, and renders a whole fault as a line of text.
 */
#include "sim/fault.h"

#include <cstdio>

namespace sim {

namespace {

struct Named {
    FaultKind kind;
    const char* name;
};

// A kind without an entry here would print as "?" and could not be looked up by name.
constexpr Named kNames[] = {
    {FaultKind::kSilent, "silent"},    {FaultKind::kPartial, "partial"},
    {FaultKind::kLate, "late"},        {FaultKind::kBadHeader, "header"},
    {FaultKind::kBadLength, "length"}, {FaultKind::kBadChecksum, "checksum"},
    {FaultKind::kExtra, "extra"},      {FaultKind::kOtherCommand, "other"},
    {FaultKind::kRaw, "raw"},          {FaultKind::kHangUp, "hangup"},
};

}  // namespace

const char* FaultName(FaultKind kind) {
    for (const Named& n : kNames)
        if (n.kind == kind) return n.name;
    return "?";
}

std::optional<FaultKind> FaultKindFromName(const std::string& name) {
    for (const Named& n : kNames)
        if (name == n.name) return n.kind;
    return std::nullopt;
}

bool FaultNeedsArg(FaultKind kind) {
    return kind == FaultKind::kPartial || kind == FaultKind::kLate || kind == FaultKind::kExtra;
}

std::string Describe(const Fault& fault) {
    std::string text = FaultName(fault.kind);
    char buf[16];
    if (fault.kind == FaultKind::kRaw) {
        for (uint8_t b : fault.bytes) {
            std::snprintf(buf, sizeof buf, " %02X", b);
            text += buf;
        }
    } else if (fault.kind == FaultKind::kOtherCommand) {
        // Commands are printed in hex: arg 4, sticky, on command 6 gives "other 04 sticky on 06".
        // With arg 0 no code is shown.
        if (fault.arg != 0) {
            std::snprintf(buf, sizeof buf, " %02X", fault.arg);
            text += buf;
        }
    } else if (FaultNeedsArg(fault.kind) || fault.arg != 0) {
        // A required argument is printed even when zero, as in "late 0 once"; a hang-up with 0
        // gives just "hangup once".
        text += " " + std::to_string(fault.arg);
    }
    text += fault.sticky ? " sticky" : " once";
    if (fault.command != 0) {
        std::snprintf(buf, sizeof buf, " on %02X", fault.command);
        text += buf;
    }
    return text;
}

}  // namespace sim

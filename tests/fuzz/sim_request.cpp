// The simulator's request parser fed arbitrary bytes in arbitrary chunks and gaps, with or
// without a fault switched on and stored pages of any content.
//
// Input: fault byte, fault argument, raw-fault length and bytes; page count, then per page a
// length and its bytes; then chunks: a head byte (low 6 bits the size, high 2 bits the pause
// before it: none, 50 ms, 250 ms, 1 s) and the chunk's bytes.

#include <chrono>
#include <vector>

#include "device/commands.h"
#include "device/frame.h"
#include "sim/instrument.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

using sim::Bytes;

constexpr sim::FaultKind kKinds[] = {
    sim::FaultKind::kSilent,    sim::FaultKind::kPartial,      sim::FaultKind::kLate,
    sim::FaultKind::kBadHeader, sim::FaultKind::kBadLength,    sim::FaultKind::kBadChecksum,
    sim::FaultKind::kExtra,     sim::FaultKind::kOtherCommand, sim::FaultKind::kRaw,
    sim::FaultKind::kHangUp,
};

int ExpectedReplySize(const Bytes& request, const std::vector<Bytes>& pages) {
    const uint8_t code = request[frame::kCommandOffset];
    if (code != command::kReadRecords) return command::Find(code)->replySize;
    const size_t page = request[frame::kDataOffset];
    const int data = page < pages.size() ? static_cast<int>(pages[page].size()) : 1;
    return frame::FrameSize(1 + data);
}

}  // namespace

KELTAVO_FUZZ_TARGET(sim_request) {
    fuzz::ByteReader in(data, size);
    sim::Instrument model;

    const uint8_t faultByte = in.Byte();
    const uint8_t arg = in.Byte();
    const Bytes raw = in.Take(in.Byte());
    const bool faulted = faultByte % 12 < std::size(kKinds);
    sim::Fault fault;
    if (faulted) {
        fault = sim::Fault(kKinds[faultByte % 12], arg, raw);
        fault.sticky = (faultByte & 0x80) != 0;
        if (faultByte & 0x40) fault.command = arg & 0x1F;
        model.SetFault(fault);
    }

    std::vector<Bytes> pages(in.Byte() % 4);
    for (Bytes& page : pages) page = in.Take(in.Byte() % (sim::Instrument::kMaxPageData + 1));
    FUZZ_CHECK(model.SetPages(pages));

    // The largest reply a request can have, whatever the fault.
    size_t longest = frame::kMaxFrame;
    if (faulted && fault.kind == sim::FaultKind::kExtra) longest += arg;
    if (faulted && fault.kind == sim::FaultKind::kRaw) longest = std::max(longest, raw.size());

    auto now = sim::Instrument::Clock::time_point{} + std::chrono::hours(1);
    static constexpr int kPausesMs[] = {0, 50, 250, 1000};
    Bytes sent;
    size_t answered = 0;
    while (in.Left() > 0) {
        const uint8_t head = in.Byte();
        now += std::chrono::milliseconds(kPausesMs[head >> 6]);
        const Bytes chunk = in.Take(head & 0x3F);
        sent.insert(sent.end(), chunk.begin(), chunk.end());

        const std::vector<sim::Reply> replies = model.Feed(chunk.data(), chunk.size(), now);
        const std::vector<Bytes> all = model.AnsweredRequests();
        FUZZ_CHECK(all.size() >= answered);
        const std::vector<Bytes> fresh(all.begin() + static_cast<long>(answered), all.end());
        answered = all.size();

        // One reply per answered request; only a silent fault swallows one.
        FUZZ_CHECK(replies.size() <= fresh.size());
        if (!faulted || fault.kind != sim::FaultKind::kSilent)
            FUZZ_CHECK(replies.size() == fresh.size());
        for (const Bytes& request : fresh) {
            const command::Definition* definition = command::Find(request[frame::kCommandOffset]);
            FUZZ_CHECK(definition != nullptr);
            FUZZ_CHECK(static_cast<int>(request.size()) == definition->requestSize);
            FUZZ_CHECK(frame::Validate(request.data(), definition->requestSize) == frame::kValid);
        }
        for (size_t i = 0; i < replies.size(); ++i) {
            const sim::Reply& reply = replies[i];
            FUZZ_CHECK(reply.bytes.size() <= longest);
            FUZZ_CHECK(reply.delayMs >= 0 && reply.replugMs >= 0);
            if (faulted) continue;
            // Untouched replies are whole frames for the command asked, of its size.
            const Bytes& request = fresh[i];
            FUZZ_CHECK(!reply.hangUp && reply.delayMs == 0);
            FUZZ_CHECK(static_cast<int>(reply.bytes.size()) == ExpectedReplySize(request, pages));
            FUZZ_CHECK(frame::Validate(reply.bytes.data(), static_cast<int>(reply.bytes.size())) ==
                       frame::kValid);
            FUZZ_CHECK(reply.bytes[frame::kCommandOffset] == request[frame::kCommandOffset]);
        }
    }
    FUZZ_CHECK(model.Received() == sent);

    // Bytes left over from a cut frame are dropped after the gap, never answered later.
    now += std::chrono::milliseconds(sim::Instrument::kFrameGapMs + 1);
    FUZZ_CHECK(model.Feed(nullptr, 0, now).empty());
    const std::vector<sim::Reply> after =
        model.Feed(sim::MakeFrame(command::kConnect, {}).data(), frame::FrameSize(1), now);
    if (!faulted) {
        FUZZ_CHECK(after.size() == 1);
        FUZZ_CHECK(after[0].bytes == sim::MakeFrame(command::kConnect, {0}));
    }
    return 0;
}

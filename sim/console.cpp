/*
 * Turns one control line into a change or a query of the simulated instrument, and returns one
 * answer that starts with "ok" or "error:". Execute picks the handler by the first word and passes
 * it the rest of the line; a handler checks all its arguments before it touches the model, so a
 * line refused for its arguments changes nothing. Automatic measurements have no timer of their
 * own: the auto line only sets a due time, and RunDue must be called regularly, with times from
 * the same clock, for them to happen.
 */
#include "sim/console.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "sim/demo.h"
#include "sim/record_page.h"

namespace sim {

namespace {

// Runs of whitespace count as one separator, so a blank line gives an empty list rather than empty
// words.
std::vector<std::string> Split(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Values are kept as whole tenths. Dividing as a double keeps the sign of small negatives: -5
// prints as -0.5, where integer division would give 0.
std::string Tenths(int v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v / 10.0);
    return buf;
}

// The whole word must be a number, so "12x" fails. On overflow strtol returns the nearest limit of
// long, which the range check then refuses for the small ranges used here. On failure *out is left
// as it was.
bool ParseInt(const std::string& s, long min, long max, long* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || v < min || v > max) return false;
    *out = v;
    return true;
}

// One digit is enough and the prefix is optional: "4", "04" and "0x04" all give 4.
bool ParseHexByte(const std::string& s, uint8_t* out) {
    std::string digits = s;
    if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) digits.erase(0, 2);
    if (digits.empty() || digits.size() > 2) return false;
    char* end = nullptr;
    const long v = std::strtol(digits.c_str(), &end, 16);
    if (*end != '\0') return false;
    *out = static_cast<uint8_t>(v);
    return true;
}

// "CC0200", "CC 02 00" and "0xCC 0x02" alike.
bool ParseHexBytes(const std::vector<std::string>& words, Bytes* out) {
    // Collected locally and moved out at the end, so a bad word halfway leaves *out unchanged.
    Bytes bytes;
    for (const std::string& w : words) {
        std::string digits = w;
        if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) digits.erase(0, 2);
        // Byte pairs are not joined across words: "CC 0 2" fails at the single digit instead of
        // becoming CC 02.
        if (digits.empty() || digits.size() % 2 != 0) return false;
        for (size_t i = 0; i < digits.size(); i += 2) {
            uint8_t b;
            if (!ParseHexByte(digits.substr(i, 2), &b)) return false;
            bytes.push_back(b);
        }
    }
    *out = std::move(bytes);
    return true;
}

// Lower case is refused, not converted. The letter's ASCII code is itself the colour code the
// model gets, so "W" becomes 0x57.
bool ParseColour(const std::string& s, uint8_t* colour) {
    if (s.size() != 1 || s[0] < 'A' || s[0] > 'Z') return false;
    *colour = static_cast<uint8_t>(s[0]);
    return true;
}

// Cuts the arguments from the raw line instead of joining the split words, so spaces inside them
// survive. The word must occur in the line; Execute passes the first word, so the first match is
// the verb itself even if it appears again later.
std::string Rest(const std::string& line, const std::string& word) {
    const size_t at = line.find(word);
    const size_t from = line.find_first_not_of(" \t", at + word.size());
    if (from == std::string::npos) return {};
    const size_t to = line.find_last_not_of(" \t\r\n");
    return line.substr(from, to - from + 1);
}

}  // namespace

// Nothing ties this table to the verbs in Execute or the kinds in SetFault: a change there has to
// be made here as well.
const char* Console::Help() {
    // Indented as a table, so that help2man makes the manual page's list of it.
    return "  measure COLOUR VALUE [VERDICT]  queue a measurement for 0x04 (COLOUR one letter\n"
           "                                  A-Z; without VERDICT: 1 pass, 2 fail, 3 borderline\n"
           "                                  by the colour's pass limits)\n"
           "  live VALUE                      the live AD value that 0x05 returns\n"
           "  records FILE                    load the stored records from a records text file\n"
           "  auto SECONDS | auto off         a measurement every SECONDS (a repeating cycle of\n"
           "                                  colours and values)\n"
           "  fault KIND [ARG] [once|sticky] [on CODE]\n"
           "                                  damage the next reply (once, the default) or every\n"
           "                                  reply (sticky); 'on CODE' only replies to that hex\n"
           "                                  command code; KIND and ARG below\n"
           "  fault off                       clear the fault\n"
           "  replug                          a new port after a hangup, the link re-pointed\n"
           "  status                          limits, device number, queue, fault, port\n"
           "  quit                            stop (so do end of input, SIGINT and SIGTERM)\n"
           "\n"
           "Fault kinds:\n"
           "  silent          no reply\n"
           "  partial N       only the first N bytes\n"
           "  late MS         the reply MS milliseconds late\n"
           "  header          CC 03 instead of CC 02\n"
           "  length          length byte + 1\n"
           "  checksum        checksum + 1\n"
           "  extra N         N bytes 0xEE after the reply\n"
           "  other [CODE]    the reply of another command\n"
           "  raw HEX..       exactly these bytes\n"
           "  hangup [MS]     close the port as if unplugged; back after MS (or at 'replug')\n";
}

std::string UsageText() {
    std::string text =
        "usage: keltavo-sim [--link PATH] [--no-pace] [--baud N] [--records FILE]\n"
        "                   [--auto SECONDS] [--demo] [--no-stdin] [--help]\n"
        "\n"
        "A stand-in for the retroreflectometer on a pseudo-terminal. Prints the port's path\n"
        "on the first line, then serves until end of input, SIGINT or SIGTERM.\n"
        "\n"
        "  --link PATH       a symlink to the port (e.g. build/ports/COM1); an existing\n"
        "                    symlink is replaced, removed again at exit\n"
        "  --no-pace         send replies at once instead of at the baud rate\n"
        "  --baud N          pace replies at N baud (default 9600)\n"
        "  --records FILE    stored records to serve (format below)\n"
        "  --auto SECONDS    an automatic measurement every SECONDS\n"
        "  --demo            demo records (three plates and a road) and auto 3\n"
        "  --no-stdin        read no control lines; serve until SIGINT or SIGTERM\n"
        "\n"
        "Control lines on stdin, each answered with 'ok ...' or 'error: ...':\n";
    text += Console::Help();
    text +=
        "\n"
        "Records text (UTF-8): 'name TEXT' starts a page (TEXT at most 25 UTF-16 units);\n"
        "'COLOUR VALUE [VERDICT]' adds a record (VALUE 0 .. 6553.5, VERDICT 0 .. 255, from\n"
        "the limits when left out); at most 5 per page, a sixth starts a new page with the\n"
        "same name. Blank lines and lines starting with # are skipped. Example: the three\n"
        "lines 'name 京A12345', 'W 123.4 1' and 'R 8.0' make a page of two records.\n";
    return text;
}

// The model is held by reference and must outlive the console. The link may be null; Status then
// leaves out the port and Replug answers with an error.
Console::Console(Instrument& model, PtyLink* link) : model_(model), link_(link) {}

std::string Console::Execute(const std::string& line, Clock::time_point now) {
    const std::vector<std::string> words = Split(line);
    if (words.empty()) return "error: empty line; try 'help'";
    const std::string& verb = words[0];
    const std::string args = Rest(line, verb);
    if (verb == "measure") return Measure(args);
    if (verb == "live") return Live(args);
    if (verb == "records") return Records(args);
    if (verb == "auto") return Auto(args, now);
    if (verb == "fault") return SetFault(args);
    // The verbs without arguments match only when they stand alone, so "status now" falls through
    // to the unknown-line error.
    if (verb == "status" && words.size() == 1) return Status();
    if (verb == "replug" && words.size() == 1) return Replug();
    if (verb == "quit" && words.size() == 1) {
        // Only a flag is raised here, so the answer can still be delivered before the caller
        // stops.
        quit_ = true;
        return "ok bye";
    }
    if (verb == "help" && words.size() == 1)
        return "ok measure live records auto fault status replug quit (keltavo-sim --help)";
    return "error: unknown control line '" + line + "'; try 'help'";
}

// A verdict in the line is queued as given, even if it contradicts the colour's limits. Without
// one the model judges the value, and its result goes into the answer.
std::string Console::Measure(const std::string& args) {
    const std::vector<std::string> w = Split(args);
    if (w.size() < 2 || w.size() > 3) return "error: usage: measure COLOUR VALUE [VERDICT]";
    uint8_t colour;
    if (!ParseColour(w[0], &colour)) return "error: the colour must be one letter A-Z";
    int tenths;
    // The bounds are those of int16_t in tenths, so the cast below cannot change the value: 123.4
    // travels as 1234, and the lowest, -3276.8, as -32768.
    if (!ParseTenths(w[1], -32768, 32767, &tenths))
        return "error: the value must be a number from -3276.8 to 3276.7";
    long verdict = 0;
    if (w.size() == 3 && !ParseInt(w[2], 0, 255, &verdict))
        return "error: the verdict must be a whole number from 0 to 255";
    const auto v = static_cast<int16_t>(tenths);
    if (w.size() == 3)
        model_.PushMeasurement(colour, v, static_cast<uint8_t>(verdict));
    else
        verdict = model_.Measure(colour, v);
    return "ok queued " + w[0] + " " + Tenths(tenths) + " verdict " + std::to_string(verdict) +
           ", queue " + std::to_string(model_.QueueLength());
}

std::string Console::Live(const std::string& args) {
    const std::vector<std::string> w = Split(args);
    int tenths;
    if (w.size() != 1 || !ParseTenths(w[0], -32768, 32767, &tenths))
        return "error: usage: live VALUE (-3276.8 to 3276.7)";
    model_.SetLive(static_cast<int16_t>(tenths));
    return "ok live " + Tenths(tenths);
}

// The argument is the whole rest of the line, so a path may contain spaces.
std::string Console::Records(const std::string& path) {
    if (path.empty()) return "error: usage: records FILE";
    std::vector<Bytes> pages;
    std::string error;
    // Records without a verdict of their own are judged by the limits the model holds at loading
    // time.
    const VerdictFor verdict = [this](uint8_t c, int v) { return model_.Verdict(c, v); };
    if (!LoadRecordsFile(path, verdict, &pages, &error)) return "error: " + error;
    // Counted before the move, after which the vector's content can no longer be relied on. The
    // pages replace the old ones only here, so a file that fails to load leaves those in place.
    const size_t count = pages.size();
    model_.SetPages(std::move(pages));
    return "ok " + std::to_string(count) + " record pages from " + path;
}

std::string Console::Auto(const std::string& args, Clock::time_point now) {
    const std::vector<std::string> w = Split(args);
    if (w.size() != 1) return "error: usage: auto SECONDS | auto off";
    if (w[0] == "off") {
        SetAuto(std::chrono::milliseconds(0), now);
        return "ok auto off";
    }
    int tenths;
    // Zero has to be refused, since SetAuto takes a zero period as off. One tenth is 100 ms: "2.5"
    // gives 25 and a period of 2500 ms.
    if (!ParseTenths(w[0], 1, 36000, &tenths))
        return "error: the period must be 0.1 to 3600 seconds, or off";
    SetAuto(std::chrono::milliseconds(tenths * 100), now);
    return "ok auto every " + Tenths(tenths) + " s";
}

// The first measurement comes one full period from now, and setting a period again restarts that
// wait. The position in the cycle of colours and values is kept, so it goes on where it stopped.
void Console::SetAuto(std::chrono::milliseconds period, Clock::time_point now) {
    period_ = period;
    if (period.count() > 0)
        nextAuto_ = now + period;
    else
        nextAuto_.reset();
}

// Runs at most one measurement per call, because the due time always ends up later than now. With
// a period of 3 s and a due time of 10 s, a call at 11 s sets the next to 13 s and keeps the
// rhythm; a call at 20 s finds 13 s past too and sets 23 s.
void Console::RunDue(Clock::time_point now) {
    while (nextAuto_ && *nextAuto_ <= now) {
        const AutoStep step = AutoMeasurement(autoIndex_++);
        model_.Measure(step.colour, step.tenths);
        *nextAuto_ += period_;
        // After a long stall, do not queue a burst: one measurement, then the normal rhythm.
        if (*nextAuto_ <= now) nextAuto_ = now + period_;
    }
}

// The kind is taken from the front, then the options from the back: first "on CODE", then once or
// sticky. What is left belongs to the kind, so "raw CC 02 sticky on 04" leaves CC 02 as the bytes.
// The order matters: in "silent on 04 sticky" the "on 04" is not recognised and fails as too many
// words.
std::string Console::SetFault(const std::string& args) {
    std::vector<std::string> w = Split(args);
    if (w.empty()) return "error: usage: fault KIND [ARG] [once|sticky] [on CODE] | fault off";
    if (w.size() == 1 && w[0] == "off") {
        model_.ClearFault();
        return "ok fault off";
    }
    const std::optional<FaultKind> kind = FaultKindFromName(w[0]);
    if (!kind) return "error: unknown fault '" + w[0] + "'; see keltavo-sim --help";
    Fault fault;
    fault.kind = *kind;
    w.erase(w.begin());

    if (w.size() >= 2 && w[w.size() - 2] == "on") {
        if (!ParseHexByte(w.back(), &fault.command))
            return "error: 'on' takes a hex command code, e.g. on 04";
        w.resize(w.size() - 2);
    }
    if (!w.empty() && (w.back() == "once" || w.back() == "sticky")) {
        fault.sticky = w.back() == "sticky";
        w.pop_back();
    }

    switch (fault.kind) {
        case FaultKind::kRaw:
            if (w.empty() || !ParseHexBytes(w, &fault.bytes))
                return "error: raw takes hex bytes, e.g. fault raw CC 02 00 FF";
            break;
        case FaultKind::kOtherCommand: {
            uint8_t code = 0;
            // An explicit 0 is refused because 0 is what the argument holds when no code is given.
            if (w.size() > 1 || (w.size() == 1 && (!ParseHexByte(w[0], &code) || code == 0)))
                return "error: other takes an optional hex command code, e.g. other 05";
            fault.arg = code;
            break;
        }
        default: {
            long arg = 0;
            const bool needs = FaultNeedsArg(fault.kind);
            // A hangup may have a number but does not need one; left out, it is the same as 0.
            const bool takes = needs || fault.kind == FaultKind::kHangUp;
            if (w.size() > (takes ? 1u : 0u))
                return std::string("error: too many words for ") + FaultName(fault.kind);
            if (needs && w.empty())
                return std::string("error: ") + FaultName(fault.kind) + " needs a number";
            if (!w.empty() && !ParseInt(w[0], 0, 600000, &arg))
                return "error: '" + w[0] + "' is not a whole number from 0 to 600000";
            fault.arg = static_cast<int>(arg);
        }
    }
    // Reached only when every word has been understood, so a mistyped line leaves the current
    // fault in force.
    model_.SetFault(fault);
    return "ok fault " + Describe(fault);
}

std::string Console::Status() const {
    std::string text = "ok limits";
    for (char c : std::string("WBRLYGH")) {
        const PassLimits l = model_.Limits(static_cast<uint8_t>(c));
        text += std::string(" ") + c + " " + Tenths(l.upper) + "/" + Tenths(l.lower);
    }
    const DeviceNumber number = model_.Number();
    std::string shown;
    // The number ends at the first zero byte or at the full length, and bytes outside printable
    // ASCII show as "?", which keeps the answer on one line.
    for (uint8_t b : number) {
        if (b == 0) break;
        shown += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '?';
    }
    text += "; device '" + shown + "'";
    text += "; queue " + std::to_string(model_.QueueLength());
    text += "; pages " + std::to_string(model_.PageCount());
    const std::optional<Fault> fault = model_.CurrentFault();
    text += "; fault " + (fault ? Describe(*fault) : std::string("none"));
    text +=
        "; auto " + (period_.count() > 0 ? Tenths(static_cast<int>(period_.count() / 100)) + " s"
                                         : std::string("off"));
    if (link_ != nullptr)
        text += "; port " + link_->SlavePath() + (link_->HungUp() ? " (hung up)" : "");
    return text;
}

std::string Console::Replug() {
    if (link_ == nullptr) return "error: no port to replug";
    if (!link_->Restart()) return "error: " + link_->Error();
    // The path is asked for again after the restart, as the new port may have another one.
    return "ok port " + link_->SlavePath();
}

}  // namespace sim

/*
 * Turns the command line into an Options value or a single error text, and builds the usage text
 * from the same command table. Parse walks the words in order, gives each option to getopt_long by
 * itself, stores its value and sets its bit in a mask of used options. When the walk is over, the
 * first plain word picks the command, CheckOwnedOptions holds the mask against what that command
 * accepts, and ParseArguments reads the words that are left. Checks that depend on the command
 * wait until then, because options may stand before it. When Parse returns false, the Options may
 * be partly filled and should not be acted on.
 */
#include "cli/options.h"

#include <getopt.h>

#include <QDate>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <cstring>

#include "device/commands.h"
#include "device/typed_value.h"
#include "platform/gbk.h"

namespace cli {

namespace {

// Options that belong to some commands only.
enum Owned : unsigned {
    // One bit each, so that a command's accepted options and the options actually typed are both
    // plain masks that can be compared with &.
    kLiveOption = 1u << 0,
    kTxtOption = 1u << 1,
    kOutOption = 1u << 2,
    kPlateOption = 1u << 3,
    kPdfOption = 1u << 4,
    kCsvOption = 1u << 5,
    kExcelOption = 1u << 6,
    kSheetingOption = 1u << 7,
    kPasswordFileOption = 1u << 8,
    kFromOption = 1u << 9,
    kToOption = 1u << 10,
    kColourOption = 1u << 11,
    kVerdictOption = 1u << 12,
    kKindOption = 1u << 13,
    kStateOption = 1u << 14,
    kReportOption = 1u << 15,
    kStoreOption = 1u << 16,
    kNoStoreOption = 1u << 17,
    kSiteOption = 1u << 18,
    kStationOption = 1u << 19,
    kLaptopOption = 1u << 20,
    kSiteIniOption = 1u << 21,
    kNoSiteOption = 1u << 22,
    kChartOption = 1u << 23,
    kSizeOption = 1u << 24,
    // The upper end of the loop in CheckOwnedOptions. A bit added above it must become the new
    // last one, or it would not be checked against the command.
    kLastOption = kSizeOption,
};

// One command as the parser and the usage text see it. `arguments` is the exact number of words
// after the name, except for site, whose count depends on its action and is checked in
// ParseSiteArguments. `options` is a mask of Owned bits; global options such as --port and --json
// have no bit and go with any command.
struct Verb {
    const char* name;
    Command command;
    int arguments;
    unsigned options;
    const char* synopsis;
    const char* about;
};

// The order here is the order of the usage text. Adding kPasswordFileOption to a command does more
// than accept the option: NeedsAdminPassword reads the same bit, so the command then counts as an
// administrator's one.
constexpr Verb kVerbs[] = {
    {"connect", Command::kConnect, 0, 0, "connect", "handshake"},
    {"calibrate", Command::kCalibrate, 2, 0, "calibrate COLOUR VALUE", "single-point calibration"},
    {"set-limits", Command::kSetLimits, 3, 0, "set-limits COLOUR UPPER LOWER", "pass limits"},
    {"read-value", Command::kReadValue, 0, kLiveOption, "read-value [--live]",
     "a measurement (or the live AD value)"},
    {"read-records", Command::kReadRecords, 1, 0, "read-records PAGE",
     "a stored-record page, 0-99"},
    {"calibrate-point", Command::kCalibratePoint, 3, kPasswordFileOption,
     "calibrate-point COLOUR VALUE POINT [--password-file FILE|-]",
     "three-point calibration: one point, 1 low, 2 middle, 3 high (administrator)"},
    {"read-calibration", Command::kReadCalibration, 1, 0, "read-calibration COLOUR",
     "the three calibration points"},
    {"read-limits", Command::kReadLimits, 1, 0, "read-limits COLOUR", "the pass limits"},
    {"write-device-number", Command::kWriteDeviceNumber, 1, kPasswordFileOption,
     "write-device-number TEXT [--password-file FILE|-]",
     "12 GBK bytes, cut or padded with zeros (administrator)"},
    {"read-device-number", Command::kReadDeviceNumber, 0, 0, "read-device-number",
     "the 12-byte device number"},
    {"export", Command::kExport, 0,
     kTxtOption | kOutOption | kPlateOption | kPdfOption | kCsvOption | kExcelOption |
         kStoreOption | kNoStoreOption,
     "export [--csv FILE|- [--excel]] [--txt] [--pdf] [--plate TEXT] [--out DIR] [--no-store]",
     "every stored record, as the window's 数据导出 reads them"},
    {"watch", Command::kWatch, 0,
     kTxtOption | kOutOption | kPlateOption | kSheetingOption | kStoreOption | kNoStoreOption |
         kSiteIniOption | kNoSiteOption,
     "watch [--plate TEXT] [--sheeting 反光标识|尾板] [--txt] [--out DIR] [--no-store]\n"
     "          [--site-ini FILE | --no-site]",
     "on-site detection: each new measurement, until Ctrl-C, pushed to site.ini's server"},
    {"history", Command::kHistory, 0,
     kPlateOption | kSheetingOption | kFromOption | kToOption | kColourOption | kVerdictOption |
         kKindOption | kStateOption | kCsvOption | kExcelOption | kReportOption | kStoreOption |
         kSiteOption | kStationOption | kLaptopOption | kSiteIniOption | kChartOption | kSizeOption,
     "history [--from DATE] [--to DATE] [--plate TEXT] [--colour C] [--verdict V]\n"
     "          [--sheeting 反光标识|尾板|none] [--detection|--retrieved]\n"
     "          [--state listed|saved|cleared] [--csv FILE|- [--excel]] [--report FILE]\n"
     "          [--chart FILE.png|FILE.svg [--size WxH]]\n"
     "          [--site [--station NAME] [--laptop NAME] [--site-ini FILE]]",
     "the results store, oldest first, no instrument needed (--site: the station's server)"},
    {"site", Command::kSite, 1, kSiteIniOption | kStoreOption | kStationOption | kLaptopOption,
     "site init|sync [--site-ini FILE] [--store FILE]\n"
     "  site grant ROLE --station NAME [--laptop NAME] [--site-ini FILE]",
     "the station's server in site.ini: init makes its schema, grant lets ROLE push one "
     "station's rows (both as the owner), sync pushes rows"},
};

// Gives null for a command without an entry. Usage and Parse use the result directly once
// commandGiven is set, which holds because Parse sets it only from an entry of this table.
const Verb* FindVerb(Command command) {
    for (const Verb& v : kVerbs)
        if (v.command == command) return &v;
    return nullptr;
}

// The numbers start at 1000, above any character code, so they cannot be confused with 'h', 'V' or
// the ':' and '?' that getopt_long returns for errors.
enum LongOnly : int {
    kPortKey = 1000,
    kDeviceKey,
    kJsonKey,
    kLiveKey,
    kTxtKey,
    kOutKey,
    kPlateKey,
    kPdfKey,
    kCsvKey,
    kExcelKey,
    kSheetingKey,
    kTraceKey,
    kPasswordFileKey,
    kFromKey,
    kToKey,
    kColourKey,
    kVerdictKey,
    kDetectionKey,
    kRetrievedKey,
    kStateKey,
    kReportKey,
    kStoreKey,
    kNoStoreKey,
    kSiteKey,
    kStationKey,
    kLaptopKey,
    kSiteIniKey,
    kNoSiteKey,
    kChartKey,
    kSizeKey,
};

// The null flag pointer makes getopt_long return the last field, which Take switches on. --help
// and --version return the letters of -h and -V and so share their cases. getopt_long also takes
// unambiguous beginnings of a name, and an exact name wins over a longer one, so --site is not
// mistaken for --site-ini. The all-zero entry ends the table and must stay last.
constexpr option kLongOptions[] = {
    {"port", required_argument, nullptr, kPortKey},
    {"device", required_argument, nullptr, kDeviceKey},
    {"json", no_argument, nullptr, kJsonKey},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"live", no_argument, nullptr, kLiveKey},
    {"txt", no_argument, nullptr, kTxtKey},
    {"out", required_argument, nullptr, kOutKey},
    {"plate", required_argument, nullptr, kPlateKey},
    {"pdf", no_argument, nullptr, kPdfKey},
    {"csv", required_argument, nullptr, kCsvKey},
    {"excel", no_argument, nullptr, kExcelKey},
    {"sheeting", required_argument, nullptr, kSheetingKey},
    {"trace", required_argument, nullptr, kTraceKey},
    {"password-file", required_argument, nullptr, kPasswordFileKey},
    {"from", required_argument, nullptr, kFromKey},
    {"to", required_argument, nullptr, kToKey},
    {"colour", required_argument, nullptr, kColourKey},
    {"verdict", required_argument, nullptr, kVerdictKey},
    {"detection", no_argument, nullptr, kDetectionKey},
    {"retrieved", no_argument, nullptr, kRetrievedKey},
    {"state", required_argument, nullptr, kStateKey},
    {"report", required_argument, nullptr, kReportKey},
    {"store", required_argument, nullptr, kStoreKey},
    {"no-store", no_argument, nullptr, kNoStoreKey},
    {"site", no_argument, nullptr, kSiteKey},
    {"station", required_argument, nullptr, kStationKey},
    {"laptop", required_argument, nullptr, kLaptopKey},
    {"site-ini", required_argument, nullptr, kSiteIniKey},
    {"no-site", no_argument, nullptr, kNoSiteKey},
    {"chart", required_argument, nullptr, kChartKey},
    {"size", required_argument, nullptr, kSizeKey},
    {nullptr, 0, nullptr, 0},
};

// '+': stop at the first word that is not an option, so the words keep their order and the loop
// below decides what they are. ':': a missing value is told apart from an unknown option.
constexpr char kShortOptions[] = "+:hV";

// "-1", "-0.5", "-.5" are values of the commands, never options.
bool IsNegativeNumber(const char* word) {
    // word[2] is read only when word[1] is a dot, so a short word is not read past its end. The
    // casts are needed because isdigit is undefined for negative char values, which the bytes of
    // Chinese text can be.
    return word[0] == '-' &&
           (std::isdigit(static_cast<unsigned char>(word[1])) ||
            (word[1] == '.' && std::isdigit(static_cast<unsigned char>(word[2]))));
}

// A lone "-" is a plain word here, and so is "-5". "--" would pass as an option, so Parse has to
// deal with it before asking.
bool IsOptionWord(const char* word) {
    return word[0] == '-' && word[1] != '\0' && !IsNegativeNumber(word);
}

// Takes exactly one byte and keeps it as the colour code. The message starts with the bare word
// "colour" because it serves both the COLOUR argument and the option; for the option Parse puts
// "--" in front.
bool ParseColour(const std::string& text, uint8_t* colour, std::string* error) {
    if (text.size() == 1 && command::IsColour(static_cast<uint8_t>(text[0]))) {
        *colour = static_cast<uint8_t>(text[0]);
        return true;
    }
    *error = "colour must be one of W B R Y L G H, not '" + text + "'";
    return false;
}

// Fails only on text that is not a number. Range and rounding are left to typed_value::ToTenths,
// so a number outside what an instrument would accept is not refused here.
bool ParseValue(const std::string& text, uint16_t* tenths, std::string* error) {
    long double value = 0;
    if (!typed_value::Parse(text, &value)) {
        *error = "'" + text + "' is not a decimal number";
        return false;
    }
    *tenths = typed_value::ToTenths(value);
    return true;
}

// Accepts one to three digits and nothing else, so "+5", " 5" and an empty text are refused. For
// "42", n goes 0, 4, 42. Leading zeros are fine: "007" is 7. *out is written only on success.
bool ParseWhole(const std::string& text, int low, int high, const char* what, int* out,
                std::string* error) {
    int n = 0;
    bool ok = !text.empty() && text.size() <= 3;
    for (char c : text) ok = ok && c >= '0' && c <= '9', n = n * 10 + (c - '0');
    if (!ok || n < low || n > high) {
        *error = std::string(what) + " must be a whole number from " + std::to_string(low) +
                 " to " + std::to_string(high) + ", not '" + text + "'";
        return false;
    }
    *out = n;
    return true;
}

// The reverse of the tenths conversion, for messages: 1234 gives "123.4" and 5 gives "0.5".
std::string Tenths(uint16_t tenths) {
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// The instrument keeps 12 bytes in its code page. A number it cannot carry would go out as
// something else (the window's converter puts '?' for it), so it is refused before sending.
bool ParseDeviceNumber(const std::string& text, Options* out, std::string* error) {
    // Stateless: a sequence cut short at the end is an error, not input still to come.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString number = utf8.decode(QByteArray::fromStdString(text));
    if (utf8.hasError()) {
        *error = "the device number is not valid UTF-8; nothing was sent";
        return false;
    }
    QByteArray bytes;
    if (!gbk::EncodeExact(number, &bytes)) {
        *error = "the device number '" + text +
                 "' has characters the instrument's GBK code page cannot hold; nothing was sent";
        return false;
    }
    // The limit counts GBK bytes, not characters: seven Chinese characters make 14 bytes, of which
    // 12, the first six characters, are kept. This is a warning and not an error, and it shows the
    // text that remains so the user can see what will be sent.
    if (bytes.size() > command::kDeviceNumberSize) {
        const QByteArray kept = bytes.left(command::kDeviceNumberSize);
        out->warnings.push_back("the device number is " + std::to_string(bytes.size()) +
                                " bytes in GBK; only the first " +
                                std::to_string(command::kDeviceNumberSize) + " are sent (" +
                                gbk::Decode(kept).toStdString() + ")");
        bytes = kept;
    }
    out->deviceNumber = bytes.toStdString();
    // Filled up with zero bytes so that the number is 12 bytes long whatever was typed: "AB12"
    // becomes four bytes and eight zeros. It may therefore contain zeros and must be handled by
    // its size, not as a C string.
    out->deviceNumber.resize(command::kDeviceNumberSize, '\0');
    return true;
}

// The words after site: an action, and for grant a role as well. Both --station and --laptop
// belong to the site command in the table, so CheckOwnedOptions lets them through for any action;
// refusing them for init and sync has to happen here.
bool ParseSiteArguments(const std::vector<std::string>& args, Options* out, std::string* error) {
    const std::string action = args.empty() ? "" : args[0];
    const bool grant = action == "grant";
    if (action != "init" && action != "sync" && !grant) {
        *error = "site takes init, sync or grant ROLE";
        if (!args.empty()) *error += ", not '" + action + "'";
        return false;
    }
    out->siteAction = action;
    // The action is one of the words, so grant needs two and the others one.
    if (args.size() != (grant ? 2u : 1u)) {
        *error = grant ? "site grant takes one role name (usage: site grant ROLE --station NAME "
                         "[--laptop NAME])"
                       : "site " + action + " takes no more arguments";
        return false;
    }
    if (grant) {
        out->grantRole = args[1];
        // A quoted "" in the shell counts as a word, so the count alone does not prove there is a
        // name.
        if (out->grantRole.empty()) {
            *error = "site grant needs a role name";
            return false;
        }
        if (out->stationFilter.empty()) {
            *error = "site grant needs --station NAME: the station whose rows the role may push";
            return false;
        }
    } else if (!out->stationFilter.empty() || !out->laptopFilter.empty()) {
        *error = "--station and --laptop go with site grant or history --site";
        return false;
    }
    return true;
}

// Turns the words after the command into typed fields of Options. The count is checked first,
// which is what makes the args[0] to args[2] below valid. Conversions are chained with || or &&,
// so the first wrong word stops the work and is the one the message names.
bool ParseArguments(const Verb& verb, const std::vector<std::string>& args, Options* out,
                    std::string* error) {
    if (verb.command == Command::kSite) return ParseSiteArguments(args, out, error);
    if (static_cast<int>(args.size()) != verb.arguments) {
        *error = std::string(verb.name) + " takes " + std::to_string(verb.arguments) +
                 (verb.arguments == 1 ? " argument" : " arguments") + ", not " +
                 std::to_string(args.size()) + " (usage: " + verb.synopsis + ")";
        return false;
    }
    int n = 0;
    switch (verb.command) {
        case Command::kCalibrate:
            return ParseColour(args[0], &out->colour, error) &&
                   ParseValue(args[1], &out->value, error);
        case Command::kSetLimits:
            // UPPER goes into `value` and LOWER into `second`, both in tenths, and they are
            // compared in that form. "set-limits W 50 80" gives 500 and 800, so it draws the
            // warning below and is still accepted.
            if (!ParseColour(args[0], &out->colour, error) ||
                !ParseValue(args[1], &out->value, error) ||
                !ParseValue(args[2], &out->second, error))
                return false;
            // The instrument takes limits the wrong way round, and so does the window; only say so.
            if (out->value < out->second)
                out->warnings.push_back("the upper limit " + Tenths(out->value) +
                                        " is below the lower limit " + Tenths(out->second) +
                                        " (as the instrument reads them); sent anyway");
            return true;
        case Command::kReadRecords:
            if (!ParseWhole(args[0], 0, 99, "PAGE", &n, error)) return false;
            // ParseWhole has held n to 0 to 99, so the narrowing loses nothing.
            out->page = static_cast<uint8_t>(n);
            return true;
        case Command::kCalibratePoint:
            if (!ParseColour(args[0], &out->colour, error) ||
                !ParseValue(args[1], &out->value, error) ||
                !ParseWhole(args[2], 1, 3, "POINT", &n, error))
                return false;
            out->point = static_cast<uint8_t>(n);
            return true;
        case Command::kReadCalibration:
        case Command::kReadLimits:
            return ParseColour(args[0], &out->colour, error);
        case Command::kWriteDeviceNumber:
            return ParseDeviceNumber(args[0], out, error);
        // The commands that take no words; the count check above has already refused extra ones.
        default:
            return true;
    }
}

// Names one Owned bit for an error message; a mask with several bits set falls through to the
// empty text. The kind bit is shared by two options and so names both. A new bit needs a case
// here, or its message would start with nothing.
const char* OptionName(unsigned owned) {
    switch (owned) {
        case kLiveOption:
            return "--live";
        case kTxtOption:
            return "--txt";
        case kOutOption:
            return "--out";
        case kPlateOption:
            return "--plate";
        case kPdfOption:
            return "--pdf";
        case kCsvOption:
            return "--csv";
        case kExcelOption:
            return "--excel";
        case kSheetingOption:
            return "--sheeting";
        case kPasswordFileOption:
            return "--password-file";
        case kFromOption:
            return "--from";
        case kToOption:
            return "--to";
        case kColourOption:
            return "--colour";
        case kVerdictOption:
            return "--verdict";
        case kKindOption:
            return "--detection/--retrieved";
        case kStateOption:
            return "--state";
        case kReportOption:
            return "--report";
        case kStoreOption:
            return "--store";
        case kNoStoreOption:
            return "--no-store";
        case kSiteOption:
            return "--site";
        case kStationOption:
            return "--station";
        case kLaptopOption:
            return "--laptop";
        case kSiteIniOption:
            return "--site-ini";
        case kNoSiteOption:
            return "--no-site";
        case kChartOption:
            return "--chart";
        case kSizeOption:
            return "--size";
    }
    return "";
}

bool ParseDate(const std::string& text, const char* what, std::string* out, std::string* error) {
    const QDate date = QDate::fromString(QString::fromStdString(text), Qt::ISODate);
    // The length test refuses what Qt's ISO parsing would let pass after the date, such as a time
    // of day. With year first and a fixed width, CheckHistoryOptions can compare two dates as
    // plain strings.
    if (text.size() != 10 || !date.isValid()) {
        *error = std::string(what) + " takes a date as YYYY-MM-DD, not '" + text + "'";
        return false;
    }
    *out = text;
    return true;
}

// Accepts a code, the Chinese word or the English word, matched exactly, so "Pass" is refused.
// 不合格, "fail" and "2" all give 2, the code that history counts as a fail. 0 is a real choice, not
// the absence of one, and *verdict is left alone when nothing matches.
bool ParseVerdict(const std::string& text, int* verdict, std::string* error) {
    const struct {
        const char* word;
        int code;
    } names[] = {{"1", 1},    {"2", 2},      {"3", 3},         {"0", 0},
                 {"合格", 1}, {"不合格", 2}, {"临界状态", 3},  {"空", 0},
                 {"pass", 1}, {"fail", 2},   {"borderline", 3}};
    for (const auto& name : names) {
        if (text == name.word) {
            *verdict = name.code;
            return true;
        }
    }
    *error =
        "--verdict is 合格 (pass, 1), 不合格 (fail, 2), 临界状态 (borderline, 3) or 空 (0), not '" +
        text + "'";
    return false;
}

// What history's options say, checked once the command is known.
bool CheckHistoryOptions(unsigned used, Options* o, std::string* error) {
    // --sheeting has two meanings: for watch it is the sheeting named for the detection, for
    // history a filter that may also be "none". It arrives in the same field for both, and is
    // sorted out here once the command is known.
    if (used & kSheetingOption) {
        if (o->sheeting != kReflectiveSheeting && o->sheeting != kRearPlate &&
            o->sheeting != "none") {
            *error = "--sheeting is " + std::string(kReflectiveSheeting) + ", " + kRearPlate +
                     " or none, not '" + o->sheeting + "'";
            return false;
        }
        o->sheetingFilter = o->sheeting;
        // Put back to an ordinary value after the filter is copied, because CheckOwnedOptions
        // checks this field afterwards and would refuse "none".
        o->sheeting = kReflectiveSheeting;
    }
    // Equal dates pass, which asks for a single day. With only one of the two given there is
    // nothing to compare.
    if (!o->fromDate.empty() && !o->toDate.empty() && o->toDate < o->fromDate) {
        *error = "--to " + o->toDate + " is before --from " + o->fromDate;
        return false;
    }
    if (used & kStateOption) {
        if (o->stateFilter != "listed" && o->stateFilter != "saved" &&
            o->stateFilter != "cleared") {
            *error = "--state is listed, saved or cleared, not '" + o->stateFilter + "'";
            return false;
        }
    }
    // The bits show what was typed, while o->site shows whether the server is the source. These
    // three options would have no effect on a local read, so they are refused rather than passed
    // over.
    if ((used & (kStationOption | kLaptopOption | kSiteIniOption)) && !o->site) {
        *error = "--station, --laptop and --site-ini go with --site";
        return false;
    }
    if (o->site && (used & kStoreOption)) {
        *error = "--site reads the station's server, not a --store file";
        return false;
    }
    if ((used & kReportOption) && o->reportPath.empty()) {
        *error = "--report needs a file name";
        return false;
    }
    if (used & kChartOption) {
        // Lower-cased for the comparison only: "Day.PNG" is accepted and the file keeps the name
        // as typed. An empty name has neither ending, so it is refused here too.
        const QString path = QString::fromStdString(o->chartPath).toLower();
        if (!path.endsWith(QStringLiteral(".png")) && !path.endsWith(QStringLiteral(".svg"))) {
            *error = "--chart takes a file name ending in .png or .svg, not '" + o->chartPath + "'";
            return false;
        }
    }
    if (used & kSizeOption) {
        if (!(used & kChartOption)) {
            *error = "--size goes with --chart";
            return false;
        }
        // Small enough to hold in memory, large enough for the captions.
        const QStringList parts = QString::fromStdString(o->chartSize).split(u'x');
        // Both flags stay false unless there are exactly two parts, so "800" and "800x600x2" fail
        // the same way as "axb". "800x600" gives 800 and 600. The separator is a small x:
        // "800X600" is a single part.
        bool wide = false, tall = false;
        const int w = parts.size() == 2 ? parts[0].toInt(&wide) : 0;
        const int h = parts.size() == 2 ? parts[1].toInt(&tall) : 0;
        if (!wide || !tall || w < kMinChartWidth || h < kMinChartHeight || w > kMaxChartSide ||
            h > kMaxChartSide) {
            *error = "--size is WIDTHxHEIGHT in pixels, from " + std::to_string(kMinChartWidth) +
                     "x" + std::to_string(kMinChartHeight) + " to " +
                     std::to_string(kMaxChartSide) + "x" + std::to_string(kMaxChartSide) +
                     ", not '" + o->chartSize + "'";
            return false;
        }
        // Stored only after both sides have passed; without --size the two fields keep the values
        // they came with.
        o->chartWidth = w, o->chartHeight = h;
    }
    return true;
}

// Checks the options against the command and against each other, before any argument is converted.
// The order matters: ownership comes first, so the later tests can take it that an option belongs
// here, and history's own check must run before the general --sheeting test, because it rewrites
// that field.
bool CheckOwnedOptions(const Verb& verb, unsigned used, Options& o, std::string* error) {
    // Goes through the bits one at a time, from the lowest. For "connect --csv x" the CSV bit is
    // set in `used` but not in connect's mask, so the message is "--csv does not go with connect".
    // With several such options the one lowest in Owned is named, not the one typed first.
    for (unsigned bit = 1; bit <= kLastOption; bit <<= 1) {
        if ((used & bit) && !(verb.options & bit)) {
            *error = std::string(OptionName(bit)) + " does not go with " + verb.name;
            return false;
        }
    }
    if (o.excel && !o.csv) {
        *error = "--excel goes with --csv";
        return false;
    }
    if (o.csv && o.csvPath.empty()) {
        *error = "--csv needs a file name, or - for standard output";
        return false;
    }
    // Two formats mixed on one stream could be read by neither kind of program. --json together
    // with a CSV file is allowed.
    if (o.json && o.csv && o.csvPath == "-") {
        *error = "--json and --csv - would both write to standard output";
        return false;
    }
    if ((used & kStoreOption) && (used & kNoStoreOption)) {
        *error = "--store and --no-store do not go together";
        return false;
    }
    if ((used & kSiteIniOption) && (used & kNoSiteOption)) {
        *error = "--site-ini and --no-site do not go together";
        return false;
    }
    if (verb.command == Command::kHistory && !CheckHistoryOptions(used, &o, error)) return false;
    // This test and the next run for every command, whether or not it has the option, so the
    // starting values in Options must pass them too.
    if (o.sheeting != kReflectiveSheeting && o.sheeting != kRearPlate) {
        *error = "--sheeting is " + std::string(kReflectiveSheeting) + " or " + kRearPlate +
                 ", not '" + o.sheeting + "'";
        return false;
    }
    if (o.outDir.empty()) {
        *error = "--out needs a folder";
        return false;
    }
    return true;
}

}  // namespace

const char* CommandName(Command command) {
    const Verb* verb = FindVerb(command);
    return verb ? verb->name : "";
}

// Taken from the option mask, so there is no second list to keep in step. At present it holds for
// calibrate-point and write-device-number.
bool NeedsAdminPassword(Command command) {
    const Verb* verb = FindVerb(command);
    return verb != nullptr && (verb->options & kPasswordFileOption) != 0;
}

std::string Usage(const Options& options) {
    std::string text;
    // With a known command, the text covers that command alone; otherwise it lists the whole
    // table. The global options follow in both cases.
    if (options.commandGiven) {
        const Verb& verb = *FindVerb(options.command);
        text = std::string("usage: keltavo-cli [GLOBAL OPTIONS] ") + verb.synopsis + "\n";
        if (verb.about[0] != '\0') text += std::string("  ") + verb.about + "\n";
        if (NeedsAdminPassword(verb.command))
            text +=
                "  asks for the administrator password on the terminal, without echo, or reads\n"
                "  it from --password-file FILE (- for standard input)\n";
    } else {
        text = "usage: keltavo-cli [GLOBAL OPTIONS] COMMAND [ARGS] [OPTIONS]\n\nCommands:\n";
        for (const Verb& verb : kVerbs) {
            std::string line = std::string("  ") + verb.synopsis;
            if (verb.about[0] != '\0') {
                constexpr size_t kColumn = 38;
                // A long synopsis takes its line; what it does goes under it.
                if (line.size() >= kColumn) line += "\n";
                // A short line is padded to 38 characters: "  connect" has 9 and gets 29 spaces. A
                // line of 38 or more has just been given a newline, so adding 38 spaces starts the
                // description in the same column of the next line.
                line.resize(line.size() >= kColumn ? line.size() + kColumn : kColumn, ' ');
                line += verb.about;
            }
            text += line + "\n";
        }
        text +=
            "\nCOLOUR: W B R Y L G H. Values are decimal as typed (-1, 12.34) and sent in tenths.\n"
            "\n(administrator): what the window keeps behind administrator mode asks for its\n"
            "password (admin.key, as keltavo --set-admin-password sets it) on the terminal,\n"
            "without echo, or reads it from --password-file FILE (- for standard input).\n";
    }
    text +=
        "\nGlobal options (before or after the command; -- ends the options):\n"
        "  --port COMn     the port, resolved through the ports folder ($KELTAVO_PORTS_DIR);\n"
        "                  COM1 when not given\n"
        "  --device PATH   a device path instead of a port name\n"
        "  --trace FILE    append every request and reply (hex, monotonic time) to FILE\n"
        "  --json          print JSON (export: one object; watch, history: one object a line)\n"
        "  --store FILE    the results store (watch, export, history) instead of the one the\n"
        "                  layout keeps; watch and export add their rows to it unless --no-store\n"
        "  --help, -h      this text\n"
        "  --version, -V   the version\n"
        "\nExit status: 0 success, 1 the command failed, 2 bad usage (nothing sent).\n"
        "Ctrl-C or SIGTERM ends watch with 0; export stopped so exits 130 (what it read is "
        "kept).\n";
    return text;
}

bool Parse(int argc, const char* const* argv, Options* out, std::string* error) {
    std::string firstError;
    // Keeps the first complaint and lets the walk go on, so the user hears about the earliest
    // mistake and a --help further along is still found.
    const auto fail = [&](std::string why) {
        if (firstError.empty()) firstError = std::move(why);
    };
    std::vector<std::string> words;
    unsigned used = 0;
    // Handles one result of getopt_long: stores the value and, for an option tied to certain
    // commands, sets its bit in `used`. It does not stop the walk on a bad value but calls fail.
    // `word` is the whole word as typed, for messages. A repeated option overwrites the earlier
    // value.
    const auto Take = [&](int c, const char* word, const std::string& value) {
        switch (c) {
            case 'h':
                out->help = true;
                break;
            case 'V':
                out->version = true;
                break;
            case kPortKey:
                out->port = value;
                if (value.empty()) fail("--port needs a port name such as COM1");
                break;
            // Shares the field with --port, so whichever of the two comes last is used. rfind with
            // position 0 can match only at the start, which makes it a test for a leading slash.
            case kDeviceKey:
                out->port = value;
                if (value.rfind('/', 0) != 0) fail("--device takes an absolute path");
                break;
            case kTraceKey:
                out->tracePath = value;
                if (value.empty()) fail("--trace needs a file name");
                break;
            case kJsonKey:
                out->json = true;
                break;
            case kLiveKey:
                out->live = true, used |= kLiveOption;
                break;
            case kTxtKey:
                out->txt = true, used |= kTxtOption;
                break;
            case kOutKey:
                out->outDir = value, used |= kOutOption;
                break;
            case kPlateKey:
                out->plate = value, used |= kPlateOption;
                break;
            case kPdfKey:
                out->pdf = true, used |= kPdfOption;
                break;
            case kCsvKey:
                out->csv = true, out->csvPath = value, used |= kCsvOption;
                break;
            case kExcelKey:
                out->excel = true, used |= kExcelOption;
                break;
            case kSheetingKey:
                out->sheeting = value, used |= kSheetingOption;
                break;
            case kPasswordFileKey:
                out->passwordFile = value, used |= kPasswordFileOption;
                if (value.empty())
                    fail("--password-file needs a file name, or - for standard input");
                break;
            case kFromKey:
            case kToKey: {
                const bool from = c == kFromKey;
                used |= from ? kFromOption : kToOption;
                std::string why;
                if (!ParseDate(value, from ? "--from" : "--to",
                               from ? &out->fromDate : &out->toDate, &why))
                    fail(why);
                break;
            }
            case kColourKey: {
                used |= kColourOption;
                std::string why;
                // ParseColour's message begins with "colour", so the two dashes turn it into the
                // option's name.
                if (!ParseColour(value, &out->colourFilter, &why)) fail("--" + why);
                break;
            }
            case kVerdictKey: {
                used |= kVerdictOption;
                std::string why;
                if (!ParseVerdict(value, &out->verdictFilter, &why)) fail(why);
                break;
            }
            case kDetectionKey:
            case kRetrievedKey: {
                const std::string kind = c == kDetectionKey ? "detection" : "retrieved";
                // Tested before the bit is set below, so the first of the two never clashes with
                // itself. Repeating the same one is harmless.
                if ((used & kKindOption) && out->kindFilter != kind)
                    fail("--detection and --retrieved do not go together");
                out->kindFilter = kind, used |= kKindOption;
                break;
            }
            case kStateKey:
                out->stateFilter = value, used |= kStateOption;
                break;
            case kReportKey:
                out->reportPath = value, used |= kReportOption;
                break;
            case kChartKey:
                out->chartPath = value, used |= kChartOption;
                break;
            case kSizeKey:
                out->chartSize = value, used |= kSizeOption;
                break;
            case kStoreKey:
                out->storePath = value, used |= kStoreOption;
                if (value.empty()) fail("--store needs a file name");
                break;
            case kNoStoreKey:
                out->noStore = true, used |= kNoStoreOption;
                break;
            case kSiteKey:
                out->site = true, used |= kSiteOption;
                break;
            case kStationKey:
                out->stationFilter = value, used |= kStationOption;
                if (value.empty()) fail("--station needs a name");
                break;
            case kLaptopKey:
                out->laptopFilter = value, used |= kLaptopOption;
                if (value.empty()) fail("--laptop needs a name");
                break;
            case kSiteIniKey:
                out->siteIniPath = value, used |= kSiteIniOption;
                if (value.empty()) fail("--site-ini needs a file name");
                break;
            case kNoSiteKey:
                out->noSite = true, used |= kNoSiteOption;
                break;
            // getopt_long returns this for a missing value because kShortOptions has a ':' in
            // front; without it the case would look like an unknown option.
            case ':':
                fail(std::string(word) + " needs a value");
                break;
            // Also reached when a value is given to an option that takes none, as in --json=1. In
            // a cluster such as -hx the whole word is named, not the single letter.
            default:
                fail("unknown option " + std::string(word));
                break;
        }
    };
    bool optionsEnded = false;
    // Silences getopt_long's own messages, since Take writes them in this program's words.
    opterr = 0;
    for (int i = 1; i < argc;) {
        const char* word = argv[i];
        // Only the first "--" ends the options; a second one is kept as a word. A "--" that
        // directly follows an option needing a value is taken as that value and does not get here.
        if (!optionsEnded && std::strcmp(word, "--") == 0) {
            optionsEnded = true;
            ++i;
            continue;
        }
        // Negative numbers are set aside before getopt_long can see them, which is what lets
        // "calibrate W -1" work. After an option that takes a value, as in "--plate -1", the
        // number has already been consumed.
        if (optionsEnded || !IsOptionWord(word)) {
            words.emplace_back(word);
            ++i;
            continue;
        }
        // getopt_long sees one option word (and the word after it, which may be its value) at a
        // time, from a fresh start (optind 0), so the loop here keeps the order of the words.
        char* const one[] = {const_cast<char*>(argv[0]), const_cast<char*>(word),
                             i + 1 < argc ? const_cast<char*>(argv[i + 1]) : nullptr, nullptr};
        // Counts the program name, the option and, if there is one, the word after it. On the last
        // word the count is 2, so an option that needs a value is reported as lacking one.
        const int count = i + 1 < argc ? 3 : 2;
        // In glibc, 0 rather than 1 makes getopt_long start afresh, dropping any place it
        // remembers inside an earlier cluster.
        optind = 0;
        do {
            const int c = getopt_long(count, one, kShortOptions, kLongOptions, nullptr);
            if (c == -1) break;
            Take(c, word, optarg ? optarg : "");
        } while (optind < 2);  // the rest of a cluster such as -hV
        // optind counts within the small array, where the option is entry 1. "--port COM3" leaves
        // it at 3, so i moves by 2; "--port=COM3" leaves it at 2, so i moves by 1. The max
        // guarantees a step of at least one, so the walk cannot stand still.
        i += std::max(optind, 2) - 1;
    }

    // The command is looked up before help and errors are dealt with, so that "--help watch" and
    // "watch --help" both lead to the text for watch.
    if (!words.empty()) {
        for (const Verb& v : kVerbs) {
            if (words[0] == v.name) {
                out->command = v.command;
                out->commandGiven = true;
            }
        }
    }
    // Returns before any complaint, so asking for help works even on a line with mistakes. The
    // caller must look at these two flags first, since the command may be missing and the options
    // unchecked.
    if (out->help || out->version) return true;
    // Option mistakes are reported ahead of a missing or unknown command, which may be no more
    // than their result.
    if (!firstError.empty()) {
        *error = firstError;
        return false;
    }
    if (words.empty()) {
        *error = "no command given";
        return false;
    }
    if (!out->commandGiven) {
        *error = "unknown command '" + words[0] + "'";
        return false;
    }
    const Verb& verb = *FindVerb(out->command);
    // Options are checked before arguments, and && keeps the first failure's message from being
    // overwritten. By now the walk has stored --station, which ParseSiteArguments needs for grant
    // wherever it stood on the line.
    return CheckOwnedOptions(verb, used, *out, error) &&
           ParseArguments(verb, std::vector<std::string>(words.begin() + 1, words.end()), out,
                          error);
}

}  // namespace cli

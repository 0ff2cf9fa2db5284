#pragma once
// keltavo-cli's command line: which port, which command, its arguments and options, all checked
// before anything is sent.

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

enum class Command {
    kConnect,
    kCalibrate,
    kSetLimits,
    kReadValue,
    kReadRecords,
    kCalibratePoint,
    kReadCalibration,
    kReadLimits,
    kWriteDeviceNumber,
    kReadDeviceNumber,
    kExport,
    kWatch,
    kHistory,
    kSite,
};

const char* CommandName(Command command);

// What the window does only in administrator mode and changes the instrument: writing the
// device number and a three-point calibration point. Reading stays open to all.
bool NeedsAdminPassword(Command command);

inline constexpr char kReflectiveSheeting[] = "反光标识";
inline constexpr char kRearPlate[] = "尾板";
// history --size: the chart picture's bounds in pixels.
inline constexpr int kMinChartWidth = 400, kMinChartHeight = 300, kMaxChartSide = 8000;

struct Options {
    std::string port = "COM1";  // a COM name (port-name rule applies) or, with --device, a path
    bool json = false;
    std::string tracePath;  // --trace: the serial trace's file ("" for none)
    bool help = false;
    bool version = false;
    bool commandGiven = false;
    Command command = Command::kConnect;

    uint8_t colour = 0;
    uint16_t value = 0;   // tenths, low 16 bits, as the program sends a typed value
    uint16_t second = 0;  // lower limit of set-limits
    uint8_t page = 0;
    uint8_t point = 0;
    bool live = false;
    std::string deviceNumber;  // the 12 GBK bytes sent (cut or padded with zeros)
    std::string passwordFile;  // the administrator password's file ("-": stdin; "": ask)

    // export and watch
    bool txt = false;
    std::string outDir = ".";
    std::string plate;  // export: the report's plate text; watch: the plate box
    // export
    bool pdf = false;
    bool csv = false;
    std::string csvPath;  // "-": standard output
    bool excel = false;
    // watch
    std::string sheeting = kReflectiveSheeting;
    // watch and export: the results store (--store FILE instead of the layout's), or none
    std::string storePath;
    bool noStore = false;
    // history: the filters (--plate is part of the plate or road text), and the report
    std::string fromDate, toDate;  // YYYY-MM-DD, local dates, both included
    uint8_t colourFilter = 0;      // 0: any
    int verdictFilter = -1;        // -1: any
    std::string sheetingFilter;    // "", "反光标识", "尾板" or "none"
    std::string kindFilter;        // "", "detection" or "retrieved"
    std::string stateFilter;       // "", "listed", "saved" or "cleared"
    std::string reportPath;        // --report: the inspection report's file
    std::string chartPath;         // --chart: the charts as PNG or SVG, by the name's ending
    std::string chartSize;         // --size as typed
    int chartWidth = 1200, chartHeight = 700;
    // history --site: the station's server instead of the local store, and its filters; site
    // grant: the station (and laptop) whose rows the role may push
    bool site = false;
    std::string stationFilter, laptopFilter;
    // site, history --site, watch: site.ini (--site-ini FILE instead of the layout's)
    std::string siteIniPath;
    std::string siteAction;  // site: "init", "sync" or "grant"
    std::string grantRole;   // site grant: the client role
    // watch: no pushing to the station's server even with a site.ini
    bool noSite = false;

    // Said on stderr before the command runs (a cut device number, limits the wrong way round).
    std::vector<std::string> warnings;
};

// false with a one-line reason in *error for bad usage. --help and --version anywhere on the
// line win over everything else, bad usage included.
bool Parse(int argc, const char* const* argv, Options* out, std::string* error);

// The whole usage, or a command's own when one was given.
std::string Usage(const Options& options);

}  // namespace cli

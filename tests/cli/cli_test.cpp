/*
 * Checks the command-line program at two levels. Some option tests hand words straight to
 * cli::Parse and look at the fields it fills in; other tests run a whole command through RunCli,
 * in CliRun against a simulated instrument, and compare the exit code, both output streams and
 * what the simulator holds or has been sent. CliRun sets up the shared state: a program folder
 * with a password setting, and a file with the matching password. Tests arrange the simulator
 * first, and clear its log before a command that must send nothing.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "platform/password_hash.h"
#include "platform/program_dir.h"
#include "sim/record_page.h"
#include "tests/cli/run_cli.h"
#include "tests/cli/strict_json.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool ParseWords(std::vector<const char*> words, cli::Options* o, std::string* error) {
    words.insert(words.begin(), "keltavo-cli");
    return cli::Parse(static_cast<int>(words.size()), words.data(), o, error);
}

TEST(CliOptions, BadUsageIsRefusedBeforeAnythingIsSent) {
    // Some rows are wrong only in part. Page 100 is refused where 0 and 1 are taken in the tests
    // below, as are points 0 and 4 where 2 is taken; "1,5" has a comma for its decimal point;
    // --json takes no value; --sheeting 尾板 is refused with export but taken with watch.
    const std::vector<std::vector<const char*>> bad = {
        {},
        {"frobnicate"},
        {"calibrate", "X", "1"},
        {"calibrate", "W"},
        {"calibrate", "W", "abc"},
        {"calibrate", "W", "1,5"},
        {"calibrate", "W", "inf"},
        {"set-limits", "R", "50"},
        {"read-records", "100"},
        {"read-records", "-1"},
        {"read-records", "1.5"},
        {"calibrate-point", "Y", "30", "0"},
        {"calibrate-point", "Y", "30", "4"},
        {"read-limits", "WW"},
        {"--port"},
        {"connect", "--port"},
        {"--port="},
        {"--device", "COM1", "connect"},
        {"--bogus", "connect"},
        {"connect", "-x"},
        {"connect", "--json=yes"},
        {"connect", "extra"},
        {"read-limits", "--live", "W"},
        {"export", "--sheeting", "尾板"},
        {"watch", "--csv", "-"},
        {"export", "--excel"},
        {"export", "--json", "--csv", "-"},
        {"watch", "--sheeting", "反光"},
        {"write-device-number", "😀"},
        {"write-device-number", "A\xff"},
        {"write-device-number", "\xed\xa0\x80"},  // a surrogate in UTF-8 form
        {"site"},
        {"site", "frob"},
        {"site", "grant"},
        {"site", "grant", "keltavo_app"},
        {"site", "grant", "keltavo_app", "extra", "--station", "北京站"},
        {"site", "grant", "keltavo_app", "--station", ""},
        {"site", "init", "--station", "北京站"},
        {"site", "sync", "--laptop", "a"},
        {"site", "sync", "extra"},
        {"watch", "--no-site", "--site-ini", "site.ini"},
        {"export", "--no-site"},
        {"history", "--no-site"},
    };
    for (const auto& words : bad) {
        cli::Options o;
        std::string error;
        EXPECT_FALSE(ParseWords(words, &o, &error)) << (words.empty() ? "(none)" : words.back());
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(CliOptions, OptionFormsInAnyPlace) {
    const struct {
        std::vector<const char*> words;
        std::string port;
        bool json;
        cli::Command command;
        // Tenths in 16 bits, negative numbers in two's complement: -1 is -10, or 0xFFF6, and -.5
        // is -5, or 0xFFFB. 12.34 loses its second decimal and gives 123. 6553.6 is 65536 tenths,
        // one more than 16 bits hold, and comes out as 0.
        uint16_t value;
        // The lower limit of set-limits, 80 as 800. calibrate-point leaves it at 0: its point
        // number 2 is not kept here.
        uint16_t second;
    } cases[] = {
        {{"--port=COM3", "connect"}, "COM3", false, cli::Command::kConnect, 0, 0},
        {{"--port", "COM3", "connect"}, "COM3", false, cli::Command::kConnect, 0, 0},
        {{"connect", "--port=COM3"}, "COM3", false, cli::Command::kConnect, 0, 0},
        {{"connect", "--json", "--port", "COM3"}, "COM3", true, cli::Command::kConnect, 0, 0},
        {{"--json", "connect"}, "COM1", true, cli::Command::kConnect, 0, 0},
        {{"--device=/dev/ttyUSB0", "connect"}, "/dev/ttyUSB0", false, cli::Command::kConnect, 0, 0},
        {{"--dev", "/dev/ttyUSB0", "connect"}, "/dev/ttyUSB0", false, cli::Command::kConnect, 0, 0},
        // A negative number is a value wherever it stands, and so is anything after "--".
        {{"calibrate", "W", "-1"}, "COM1", false, cli::Command::kCalibrate, 0xFFF6, 0},
        {{"calibrate", "W", "-1", "--json"}, "COM1", true, cli::Command::kCalibrate, 0xFFF6, 0},
        {{"calibrate", "--json", "W", "-.5"}, "COM1", true, cli::Command::kCalibrate, 0xFFFB, 0},
        {{"--json", "--", "calibrate", "W", "-1"},
         "COM1",
         true,
         cli::Command::kCalibrate,
         0xFFF6,
         0},
        {{"set-limits", "R", "120.5", "--port", "COM12", "80"},
         "COM12",
         false,
         cli::Command::kSetLimits,
         1205,
         800},
        {{"calibrate", "W", "12.34"}, "COM1", false, cli::Command::kCalibrate, 123, 0},
        {{"calibrate", "W", "6553.6"}, "COM1", false, cli::Command::kCalibrate, 0, 0},
        {{"--port", "COM12", "--json", "calibrate-point", "Y", "30", "2"},
         "COM12",
         true,
         cli::Command::kCalibratePoint,
         300,
         0},
    };
    for (const auto& c : cases) {
        cli::Options o;
        std::string error;
        ASSERT_TRUE(ParseWords(c.words, &o, &error)) << c.words[0] << ": " << error;
        EXPECT_EQ(o.port, c.port) << c.words[0];
        EXPECT_EQ(o.json, c.json) << c.words[0];
        EXPECT_EQ(o.command, c.command) << c.words[0];
        EXPECT_EQ(o.value, c.value) << c.words[0];
        EXPECT_EQ(o.second, c.second) << c.words[0];
    }

    cli::Options o;
    std::string error;
    ASSERT_TRUE(ParseWords(
        {"export", "--csv=-", "--excel", "--out", "/tmp", "--plate", "-A1-", "--txt", "--pdf"}, &o,
        &error))
        << error;
    EXPECT_TRUE(o.csv && o.excel && o.txt && o.pdf);
    EXPECT_EQ(o.csvPath, "-");
    EXPECT_EQ(o.outDir, "/tmp");
    // A word that starts with a dash is still the value when it follows an option that needs one.
    EXPECT_EQ(o.plate, "-A1-");
    ASSERT_TRUE(ParseWords({"watch", "--sheeting=尾板", "--plate", "京A1"}, &o, &error)) << error;
    EXPECT_EQ(o.sheeting, "尾板");
    // Words after "--" are arguments even when they look like options.
    ASSERT_TRUE(ParseWords({"write-device-number", "--", "--json"}, &o, &error)) << error;
    // The six characters are filled up with zero bytes to the twelve of a device number.
    EXPECT_EQ(o.deviceNumber, std::string("--json") + std::string(6, '\0'));
    EXPECT_FALSE(o.json);
}

TEST(CliOptions, HelpVersionAndErrorsGoWhereScriptsLookForThem) {
    // Help wins over an unknown command or option in the same words. The first set is typed in
    // full because the list takes its element type from it; bare braces have none to give.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--help"},
                                                  {"-h"},
                                                  {"connect", "--help"},
                                                  {"frobnicate", "-h"},
                                                  {"export", "--bogus", "--help"}}) {
        const CliOutcome r = RunCli(words);
        EXPECT_EQ(r.exit, 0) << words[0];
        // rfind from position 0 can match only at the start, so this asks whether the output
        // begins with the usage line.
        EXPECT_EQ(r.out.rfind("usage: keltavo-cli", 0), 0u) << r.out;
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
    EXPECT_NE(RunCli({"export", "--help"}).out.find("--csv FILE|-"), std::string::npos);
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--version"}, {"-V"}, {"watch", "--version"}}) {
        const CliOutcome r = RunCli(words);
        EXPECT_EQ(r.exit, 0);
        EXPECT_EQ(r.out, std::string("keltavo-cli ") + KELTAVO_VERSION + "\n");
    }
    // A misspelt option is bad usage, exit 2, and standard output stays empty so that a script
    // reading it gets no message as data. Only the first line of the error is fixed here.
    const CliOutcome bad = RunCli({"connect", "--prot=COM1"});
    EXPECT_EQ(bad.exit, 2);
    EXPECT_TRUE(bad.out.empty());
    EXPECT_EQ(bad.err.rfind("keltavo-cli: unknown option --prot=COM1\n", 0), 0u) << bad.err;
}

// With an administrator password set in a program folder of the test's own, and its file.
class CliRun : public SimFixture {
  protected:
    // The base fixture goes first. The commands look for admin.key in the program folder, so the
    // folder is redirected before a command runs; a fatal failure here keeps GoogleTest from
    // running the test body.
    void SetUp() override {
        SimFixture::SetUp();
        ASSERT_TRUE(programDir_.Valid());
        platform::SetProgramDirForTesting(QString::fromStdString(programDir_.Path()));
        SetPassword();
    }
    // The setting for 246810, and a file that holds it.
    void SetPassword() {
        // The administrator test calls this again before each case, to put back what the last one
        // did to either file.
        QString error;
        ASSERT_TRUE(platform::SaveAdminPassword(QString::fromStdString(KeyPath()),
                                                QStringLiteral("246810"), &error))
            << error.toStdString();
        // The unnamed stream closes at the end of the statement, so the text is written out before
        // a command reads it.
        std::ofstream(PasswordFile(), std::ios::trunc) << "246810\n";
    }
    // Undoes SetUp in reverse. The override is not part of the fixture and would outlast it,
    // leaving later tests with this test's folder.
    void TearDown() override {
        platform::SetProgramDirForTesting(QString());
        SimFixture::TearDown();
    }
    std::string KeyPath() const { return programDir_.File("admin.key"); }
    std::string PasswordFile() const { return programDir_.File("password"); }
    // The words of a command the window keeps behind administrator mode, with the password.
    std::vector<std::string> Admin(std::vector<std::string> words) const {
        words.push_back("--password-file");
        words.push_back(PasswordFile());
        return words;
    }

    ScopedTempDir programDir_{"keltavo-cli-program"};
};

TEST_F(CliRun, PrintsStatusResultDataAndDecodedFields) {
    // In tenths, 120.5 and 80.0. In the reply each takes two bytes, high byte first and the upper
    // limit in front: 1205 is 04 B5 and 800 is 03 20.
    Model().SetLimits('W', {1205, 800});
    const CliOutcome text = RunCli({"read-limits", "W"});
    EXPECT_EQ(text.exit, 0);
    EXPECT_NE(text.out.find("status: 数据读取成功 (green)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("04 B5 03 20"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("upper: 120.5"), std::string::npos) << text.out;
    EXPECT_EQ(RunCli({"calibrate", "W", "-1", "--json"}).exit, 0);
    // FF F6 is -1 as -10 tenths. The last byte is the sum of those before it, cut to eight bits:
    // 800 leaves 0x20.
    EXPECT_EQ(Model().AnsweredRequests().back(),
              (Bytes{0xCC, 0x02, 0x04, 0x02, 'W', 0xFF, 0xF6,
                     static_cast<uint8_t>(0xCC + 2 + 4 + 2 + 'W' + 0xFF + 0xF6)}));
}

// Every command's JSON is one strict object: "colour" is the status line's, the measured colour
// has its own key.
TEST_F(CliRun, EveryCommandsJsonParsesStrictly) {
    // The state the cases below read: one measured value and one stored page, so that read-records
    // 0 finds records and read-records 1 reports the end.
    Model().Measure('R', 886);
    ASSERT_TRUE(Model().AddPage([] {
        std::vector<uint8_t> page;
        sim::BuildPage(u"A12", {{'W', 1234, 1}, {'Y', 5, 3}}, &page);
        return page;
    }()));
    const struct {
        std::vector<std::string> words;
        std::vector<std::string> keys;
    } cases[] = {
        {{"connect"}, {}},
        {{"calibrate", "W", "-1"}, {}},
        {{"set-limits", "R", "50", "10"}, {}},
        {{"read-value"}, {"new", "measured_colour", "value", "verdict"}},
        {{"read-value", "--live"}, {"shown", "value"}},
        {{"read-records", "0"}, {"data_length", "name", "records"}},
        {{"read-records", "1"}, {"data_length", "end"}},
        {{"calibrate-point", "Y", "30", "2", "--password-file", "PASSWORD"}, {}},
        {{"read-calibration", "B"}, {"low_ad", "low_nominal", "high_nominal"}},
        {{"read-limits", "W"}, {"upper", "lower"}},
        {{"write-device-number", "京A-1", "--password-file", "PASSWORD"}, {}},
        {{"read-device-number"}, {"device_number"}},
        {{"export"}, {"rows", "summary"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = c.words;
        for (std::string& word : words)
            if (word == "PASSWORD") word = PasswordFile();
        words.push_back("--json");
        const CliOutcome r = RunCli(words);
        EXPECT_EQ(r.exit, 0) << c.words[0] << r.err;
        nlohmann::json json;
        std::string why;
        ASSERT_TRUE(ParseStrictJson(r.out, &json, &why)) << c.words[0] << ": " << why << r.out;
        EXPECT_EQ(json["command"], c.words[0]);
        EXPECT_EQ(json["result"], 1);
        EXPECT_EQ(json["colour"], "green") << r.out;
        for (const std::string& key : c.keys) EXPECT_TRUE(json.contains(key)) << key << r.out;
    }
    const CliOutcome value = RunCli({"read-value", "--json"});
    nlohmann::json json;
    std::string why;
    ASSERT_TRUE(ParseStrictJson(RunCli({"read-records", "0", "--json"}).out, &json, &why)) << why;
    EXPECT_EQ(json["name"], "A12");
    EXPECT_EQ(json["records"][0]["measured_colour"], "W");
    // 1234 and 5 on the page are tenths, so they read 123.4 and 0.5.
    EXPECT_EQ(json["records"][0]["value"], 123.4);
    EXPECT_EQ(json["records"][1]["value"], 0.5);

    // Checks the checker: the same key twice in one object must fail even when nested, while the
    // same key at two depths is allowed. Without the first, a doubled "colour" would go unnoticed
    // above.
    EXPECT_FALSE(ParseStrictJson(R"({"a": {"colour": 1, "colour": 2}})", &json, &why));
    EXPECT_TRUE(ParseStrictJson(R"({"colour": 1, "a": {"colour": 2}})", &json, &why)) << why;
}

TEST_F(CliRun, MeasuredColourAndStatusColourStayApart) {
    Model().Measure('W', 1234);
    nlohmann::json json;
    std::string why;
    ASSERT_TRUE(ParseStrictJson(RunCli({"--json", "read-value"}).out, &json, &why)) << why;
    EXPECT_EQ(json["colour"], "green");
    EXPECT_EQ(json["measured_colour"], "W");
    EXPECT_EQ(json["value"], 123.4);
    EXPECT_EQ(json["status"], "数据读取成功");
}

TEST_F(CliRun, DeviceNumberGoesAsTwelveGbkBytes) {
    // 13 characters but 14 GBK bytes, so the cut falls after the 7 and drops 8 and 9.
    const CliOutcome written = RunCli(Admin({"write-device-number", "京A-0123456789"}));
    EXPECT_EQ(written.exit, 0);
    EXPECT_NE(written.err.find("only the first 12 are sent (京A-01234567)"), std::string::npos)
        << written.err;
    const Bytes request = Model().AnsweredRequests().back();
    // 京 is two GBK bytes (BE A9); the rest is cut at twelve.
    EXPECT_EQ(Bytes(request.begin() + 4, request.begin() + 16),
              (Bytes{0xBE, 0xA9, 'A', '-', '0', '1', '2', '3', '4', '5', '6', '7'}));
    nlohmann::json json;
    std::string why;
    ASSERT_TRUE(ParseStrictJson(RunCli({"--json", "read-device-number"}).out, &json, &why));
    EXPECT_EQ(json["device_number"], "京A-01234567");

    EXPECT_TRUE(RunCli(Admin({"write-device-number", "京A-01"})).err.empty());
}

TEST_F(CliRun, NumbersTheInstrumentCannotHoldAreNeverSent) {
    Model().ClearLog();
    // An emoji has no place in GBK, FF is no valid UTF-8, and E4 BA are the first two bytes of a
    // three-byte character. The password is right in each run, so the refusal can only come from
    // the number.
    for (const char* number : {"A😀", "B\xff", "\xe4\xba"}) {
        const CliOutcome r = RunCli(Admin({"write-device-number", number}));
        EXPECT_EQ(r.exit, 2);
        EXPECT_NE(r.err.find("nothing was sent"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(Model().Requests().empty());
    EXPECT_EQ(Model().Number(),
              (sim::DeviceNumber{'K', 'T', '2', '0', '2', '4', '0', '0', '0', '0', '0', '1'}));
}

TEST_F(CliRun, LimitsTheWrongWayRoundAreSentWithAWarning) {
    const CliOutcome r = RunCli({"set-limits", "R", "10", "50"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_NE(r.err.find("warning: the upper limit 10.0 is below the lower limit 50.0"),
              std::string::npos)
        << r.err;
    // Kept as given, 10 as the upper limit and 50 as the lower, in tenths: the warning neither
    // swaps nor stops them.
    EXPECT_EQ(Model().Limits('R').upper, 100);
    EXPECT_EQ(Model().Limits('R').lower, 500);
    EXPECT_TRUE(RunCli({"set-limits", "R", "50", "10"}).err.empty());
}

TEST_F(CliRun, FailuresExitWithOne) {
    sim::Fault silent;
    silent.kind = sim::FaultKind::kSilent;
    // The simulator now leaves requests unanswered, so connect runs into its timeout: exit 1, with
    // the JSON object still printed in full.
    SetFault(silent);
    const CliOutcome r = RunCli({"--json", "connect"});
    EXPECT_EQ(r.exit, 1);
    nlohmann::json json;
    std::string why;
    ASSERT_TRUE(ParseStrictJson(r.out, &json, &why)) << why;
    EXPECT_EQ(json["status"], "初始化信息回应超时");
    EXPECT_EQ(json["colour"], "red");
    EXPECT_EQ(json["result"], -1);
    // A port name that leads to a device that is not there fails at the open, before the silent
    // simulator matters. The message goes to standard output, like the status of a command that
    // worked.
    ASSERT_TRUE(AddPort("COM7", "/dev/keltavo-unplugged"));
    const CliOutcome missing = RunCli({"--port", "COM7", "connect"});
    EXPECT_EQ(missing.exit, 1);
    EXPECT_NE(missing.out.find("串口打开失败，请检查设置"), std::string::npos) << missing.out;
}

// What the window keeps behind administrator mode asks for its password, from the same
// admin.key; every refusal is one line and sends nothing.
TEST_F(CliRun, TheAdministratorsCommandsNeedThePassword) {
    const std::vector<std::vector<std::string>> guarded = {{"write-device-number", "KT-0042"},
                                                           {"calibrate-point", "W", "30", "2"}};
    const auto writeFile = [&](const std::string& text) {
        std::ofstream(PasswordFile(), std::ios::trunc) << text;
    };
    const struct {
        const char* name;
        // Run after SetPassword, so each case starts from a good pair of files and spoils one
        // thing.
        std::function<void()> arrange;
        // 1 when the password or its setting is refused, 2 when the password file gives nothing to
        // try, as with bad usage.
        int exit;
        // Looked for as a part of the message. The blank case shows that the newline at the end of
        // the file is not part of the password but a space in front of it is.
        std::string said;
    } refusals[] = {
        {"wrong", [&] { writeFile("246811\n"); }, 1, "keltavo-cli: 密码错误; nothing was sent\n"},
        {"blank before", [&] { writeFile(" 246810\n"); }, 1, "密码错误; nothing was sent"},
        {"empty file", [&] { writeFile(""); }, 2, "from " + PasswordFile() + ": it is empty"},
        {"no such file", [&] { std::remove(PasswordFile().c_str()); }, 2,
         "No such file or directory; nothing was sent"},
        {"no setting", [&] { std::remove(KeyPath().c_str()); }, 1,
         "密码错误: no administrator password is set (" + KeyPath() +
             "; set one with: keltavo --set-admin-password)"},
        {"others may write it", [&] { chmod(KeyPath().c_str(), 0666); }, 1,
         "密码错误: refusing the administrator password setting " + KeyPath() +
             ": it is writable by group or others (mode 0666)"},
    };
    for (const auto& words : guarded) {
        SetPassword();
        Model().ClearLog();
        // The right password goes first: it shows that the words themselves are accepted, so the
        // refusals that follow are down to the password.
        const CliOutcome accepted = RunCli(Admin(words));
        EXPECT_EQ(accepted.exit, 0) << words[0] << accepted.err;
        EXPECT_FALSE(Model().Received().empty()) << words[0];
        for (const auto& c : refusals) {
            SetPassword();
            c.arrange();
            Model().ClearLog();
            const CliOutcome r = RunCli(Admin(words));
            EXPECT_EQ(r.exit, c.exit) << words[0] << ", " << c.name;
            EXPECT_NE(r.err.find(c.said), std::string::npos) << c.name << ": " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_TRUE(r.out.empty()) << r.out;
            // Looks at all that reached the simulator, so a refused command must not even begin an
            // exchange.
            EXPECT_TRUE(Model().Received().empty()) << words[0] << ", " << c.name;
        }
    }
    // Set by the one accepted run: seven characters, then five zero bytes up to twelve.
    EXPECT_EQ(Model().Number(),
              (sim::DeviceNumber{'K', 'T', '-', '0', '0', '4', '2', 0, 0, 0, 0, 0}));

    // Reading, single-point calibration and pass limits are the operator's, as in the window.
    std::remove(KeyPath().c_str());
    // With the setting gone, a command that asked for the password would end with exit 1 as in the
    // "no setting" case.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"calibrate", "W", "30"},
                                                  {"set-limits", "W", "50", "10"},
                                                  {"read-calibration", "W"},
                                                  {"read-limits", "W"},
                                                  {"read-device-number"}}) {
        const CliOutcome r = RunCli(words);
        EXPECT_EQ(r.exit, 0) << words[0] << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
    // The option is refused, not ignored, where no password is needed.
    const CliOutcome stray = RunCli({"connect", "--password-file", PasswordFile()});
    EXPECT_EQ(stray.exit, 2);
    EXPECT_NE(stray.err.find("--password-file does not go with connect"), std::string::npos)
        << stray.err;
}

}  // namespace

// --trace FILE: the open, the exchange and the close, one line each, appended; a file that
// cannot be written is said before anything is sent.
TEST_F(CliRun, TraceWritesEveryExchangeAndRefusesAFileItCannotWrite) {
    const std::string trace = PortsDir() + "/trace.txt";
    // Each run writes three lines, open, exchange and close, so two runs make six only if the
    // second appends to the first.
    for (int run = 0; run < 2; ++run) ASSERT_EQ(RunCli({"connect", "--trace", trace}).exit, 0);
    std::ifstream in(trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.rfind('#', 0) != 0) lines.push_back(line);
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    ASSERT_EQ(lines.size(), 6u) << all;
    EXPECT_NE(lines[0].find("COM1 open"), std::string::npos) << lines[0];
    // The last byte of each frame is the sum of the others: CC + 02 + 01 + 01 is D0, and CC + 02 +
    // 02 + 01 + 00 is D1.
    EXPECT_NE(lines[1].find("> CC 02 01 01 D0 < CC 02 02 01 00 D1"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("COM1 close ok"), std::string::npos) << lines[2];

    Model().ClearLog();
    // A folder cannot be opened for writing, whoever runs the test, which makes it a sure way to
    // fail. The words are good, so the exit code is 1 and not 2.
    const CliOutcome refused = RunCli({"--trace=" + PortsDir(), "connect"});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.err.find("cannot write the trace"), std::string::npos) << refused.err;
    EXPECT_TRUE(Model().Received().empty());
}

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/run.h"
#include "tests/support/sim_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool ParseWords(std::vector<const char*> words, cli::Options* o, std::string* error) {
    words.insert(words.begin(), "keltavo-cli");
    return cli::Parse(static_cast<int>(words.size()), words.data(), o, error);
}

TEST(CliOptions, BadUsageIsRefusedBeforeAnythingIsSent) {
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
        {"--device", "COM1", "connect"},
        {"--bogus", "connect"},
    };
    for (const auto& words : bad) {
        cli::Options o;
        std::string error;
        EXPECT_FALSE(ParseWords(words, &o, &error)) << (words.empty() ? "(none)" : words[0]);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(CliOptions, ValuesAreSentAsTheProgramSendsTypedValues) {
    const struct {
        std::vector<const char*> words;
        uint16_t value;
        uint16_t second;
    } cases[] = {
        {{"calibrate", "W", "-1"}, 0xFFF6, 0},
        {{"calibrate", "W", "12.34"}, 123, 0},
        {{"calibrate", "W", "6553.6"}, 0, 0},
        {{"set-limits", "R", "120.5", "80"}, 1205, 800},
        {{"--port", "COM12", "--json", "calibrate-point", "Y", "30", "2"}, 300, 0},
    };
    for (const auto& c : cases) {
        cli::Options o;
        std::string error;
        ASSERT_TRUE(ParseWords(c.words, &o, &error)) << error;
        EXPECT_EQ(o.value, c.value);
        EXPECT_EQ(o.second, c.second);
    }
    cli::Options o;
    std::string error;
    ASSERT_TRUE(ParseWords({"--port", "COM12", "--json", "read-value", "--live"}, &o, &error));
    EXPECT_EQ(o.port, "COM12");
    EXPECT_TRUE(o.json);
    EXPECT_TRUE(o.live);
}

class CliRun : public SimFixture {
  protected:
    std::string Run(std::vector<const char*> words, int* exit) {
        cli::Options o;
        std::string error;
        EXPECT_TRUE(ParseWords(words, &o, &error)) << error;
        std::ostringstream out;
        *exit = cli::Run(o, out);
        return out.str();
    }
};

TEST_F(CliRun, PrintsStatusResultDataAndDecodedFields) {
    Model().SetLimits('W', {1205, 800});
    int exit = -1;
    const std::string text = Run({"read-limits", "W"}, &exit);
    EXPECT_EQ(exit, 0);
    EXPECT_NE(text.find("status: 数据读取成功 (green)"), std::string::npos) << text;
    EXPECT_NE(text.find("04 B5 03 20"), std::string::npos) << text;
    EXPECT_NE(text.find("upper: 120.5"), std::string::npos) << text;

    const std::string json = Run({"--json", "calibrate", "W", "-1"}, &exit);
    EXPECT_EQ(exit, 0);
    EXPECT_NE(json.find("\"result\": 1"), std::string::npos) << json;
    EXPECT_NE(json.find("\"colour\": \"green\""), std::string::npos) << json;
    EXPECT_EQ(Model().AnsweredRequests().back(),
              (Bytes{0xCC, 0x02, 0x04, 0x02, 'W', 0xFF, 0xF6,
                     static_cast<uint8_t>(0xCC + 2 + 4 + 2 + 'W' + 0xFF + 0xF6)}));
}

TEST_F(CliRun, DeviceNumberGoesAsTwelveGbkBytes) {
    int exit = -1;
    Run({"write-device-number", "京A-0123456789"}, &exit);
    EXPECT_EQ(exit, 0);
    const Bytes request = Model().AnsweredRequests().back();
    // 京 is two GBK bytes (BE A9); the rest is cut at twelve.
    EXPECT_EQ(Bytes(request.begin() + 4, request.begin() + 16),
              (Bytes{0xBE, 0xA9, 'A', '-', '0', '1', '2', '3', '4', '5', '6', '7'}));
    const std::string json = Run({"--json", "read-device-number"}, &exit);
    EXPECT_NE(json.find("\"device_number\": \"京A-01234567\""), std::string::npos) << json;
}

TEST_F(CliRun, FailuresExitWithOne) {
    sim::Fault silent;
    silent.kind = sim::FaultKind::kSilent;
    SetFault(silent);
    int exit = -1;
    const std::string json = Run({"--json", "connect"}, &exit);
    EXPECT_EQ(exit, 1);
    EXPECT_NE(json.find("\"status\": \"初始化信息回应超时\", \"colour\": \"red\""),
              std::string::npos)
        << json;
    ASSERT_TRUE(AddPort("COM7", "/dev/keltavo-unplugged"));
    const std::string missing = Run({"--port", "COM7", "connect"}, &exit);
    EXPECT_EQ(exit, 1);
    EXPECT_NE(missing.find("串口打开失败，请检查设置"), std::string::npos) << missing;
}

}  // namespace

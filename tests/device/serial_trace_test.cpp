// The serial trace on the simulator's pseudo-terminal: what a support request gets to read.

#include "device/serial_trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "device/instrument.h"
#include "tests/support/sim_fixture.h"

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class TraceTest : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        ASSERT_TRUE(dir_.Valid());
        path_ = dir_.File("trace.txt");
        ASSERT_EQ(trace_.Open(path_.c_str()), 1);
        port_.SetTrace(&trace_);
        meter_.SetPort(&port_);
    }
    void TearDown() override {
        port_.Close();
        SimFixture::TearDown();
    }
    // The lines after the header.
    std::vector<std::string> Traced() {
        trace_.Close();
        std::vector<std::string> lines = Lines(path_);
        EXPECT_FALSE(lines.empty());
        if (!lines.empty()) {
            EXPECT_EQ(lines[0][0], '#');
            lines.erase(lines.begin());
        }
        return lines;
    }

    ScopedTempDir dir_{"keltavo-trace"};
    std::string path_;
    SerialTrace trace_;
    SerialPort port_;
    Instrument meter_;
};

const std::string kStamp = R"(\d+\.\d{6} )";

TEST_F(TraceTest, OpensExchangesAndClosesOneLineEach) {
    ASSERT_EQ(port_.Open("COM1", 9600, SerialPort::kPurgeInput), 1);
    ASSERT_EQ(meter_.Connect(), 1);
    Model().Measure('W', 886);
    uint8_t value[5];
    ASSERT_EQ(meter_.ReadValue(value, 1), 1);
    ASSERT_EQ(port_.Close(), 1);
    const std::vector<std::string> lines = Traced();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(kStamp + "COM1 open " + PortPath() + " ok")))
        << lines[0];
    EXPECT_TRUE(
        std::regex_match(lines[1], std::regex(kStamp + "COM1 > CC 02 01 01 D0 < CC 02 02 01 00 D1 "
                                                       R"(\d+ ms ok)")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex(kStamp + "COM1 > CC 02 01 04 D3 < CC 02 06 04( [0-9A-F]{2}){6} " +
                             R"(\d+ ms ok)")))
        << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(kStamp + "COM1 close ok"))) << lines[3];
    // Times run forward.
    EXPECT_LE(std::stod(lines[0]), std::stod(lines[3]));
}

TEST_F(TraceTest, FailuresSayWhatCameAndWhy) {
    ASSERT_EQ(port_.Open("COM1", 9600, SerialPort::kPurgeInput), 1);
    sim::Fault partial;
    partial.kind = sim::FaultKind::kPartial;
    partial.arg = 3;
    SetFault(partial);
    EXPECT_EQ(meter_.Connect(), -1);
    ClearFault();
    sim::Fault checksum;
    checksum.kind = sim::FaultKind::kBadChecksum;
    SetFault(checksum);
    EXPECT_EQ(meter_.Connect(), -1);
    ClearFault();
    port_.Close();
    SerialPort missing;
    missing.SetTrace(&trace_);
    EXPECT_EQ(missing.Open("/dev/keltavo-no-such-port", 9600, 1), -1);

    const std::vector<std::string> lines = Traced();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[1].find("> CC 02 01 01 D0 < CC 02 02 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("timeout after 3 of 6 bytes"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("refused: bad checksum"), std::string::npos) << lines[2];
    EXPECT_NE(lines[4].find("/dev/keltavo-no-such-port open /dev/keltavo-no-such-port failed: "
                            "No such file or directory (ENOENT)"),
              std::string::npos)
        << lines[4];
}

TEST_F(TraceTest, AHangUpAndARecordPageInTwoReads) {
    ASSERT_EQ(port_.Open("COM1", 9600, SerialPort::kPurgeInput), 1);
    std::vector<uint8_t> data(88, 0);
    data[0] = 'A', data[68] = 'W', data[70] = 10, data[71] = 1;
    ASSERT_TRUE(Model().AddPage(data));
    uint8_t page[200];
    int length = 0;
    ASSERT_EQ(meter_.ReadRecords(page, 0, &length), 1);
    sim::Fault hangUp;
    hangUp.kind = sim::FaultKind::kHangUp;
    SetFault(hangUp);
    EXPECT_EQ(meter_.Connect(), -1);
    const std::vector<std::string> lines = Traced();
    ASSERT_EQ(lines.size(), 3u);
    // The page's head and its rest on one line.
    // The page's 3-byte head and its 90-byte rest (command code, 88 data bytes, checksum) on one
    // line.
    EXPECT_TRUE(std::regex_search(lines[1], std::regex("> CC 02 02 06 00 D6 < CC 02 59 06 41( "
                                                       "[0-9A-F]{2}){88} \\d+ ms ok$")))
        << lines[1];
    EXPECT_NE(lines[2].find("port lost after 0 of 6 bytes"), std::string::npos) << lines[2];
}

// Off by default, and a trace file that cannot be made says why.
TEST(SerialTraceFile, OffUntilOpenedAndRefusesAFolder) {
    SerialTrace trace;
    EXPECT_FALSE(trace.Active());
    trace.Request(reinterpret_cast<const uint8_t*>("\xCC"), 1, 0);
    trace.EndExchange(nullptr);  // nowhere to go: dropped
    ScopedTempDir dir("keltavo-trace");
    errno = 0;
    EXPECT_EQ(trace.Open(dir.Path().c_str()), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(trace.Active());
    ASSERT_EQ(trace.Open(dir.File("t").c_str()), 1);
    EXPECT_TRUE(trace.Active());
}

}  // namespace

/*
 * Checks what the program decides from its arguments before any window exists, and the Chinese
 * texts Qt shows afterwards. HasDisplayFor judges from the environment and -platform whether a
 * window could open. HandleCommandLine returns an exit status, or -1 when the program should go
 * on, and writes to the two streams it is given, here temporary files read back with Read. The
 * DisplayEnv fixture clears the display variables, so the outcome does not depend on the machine
 * running the tests.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/command_line.h"
#include "tests/support/test_output_qt.h"

namespace {

// The rewind is needed because the stream was just written and stands at its end; C also asks for
// such a call between writing and reading. The character is kept as an int so that a byte 0xFF is
// not mistaken for EOF.
std::string Read(std::FILE* f) {
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    return text;
}

// The display variables of the test and its platform, restored afterwards.
class DisplayEnv : public ::testing::Test {
  protected:
    // Adds one entry per name in the order of kNames, with a null pointer for a variable that was
    // not set, and then unsets it. Each test therefore begins with no display and no platform
    // chosen.
    void SetUp() override {
        for (const char* name : kNames) {
            const char* v = std::getenv(name);
            saved_.push_back(v != nullptr ? std::make_unique<std::string>(v) : nullptr);
            unsetenv(name);
        }
    }
    // Pairs saved_[i] with kNames[i], so it relies on SetUp having kept that order. It loops over
    // what was saved, not over the names.
    void TearDown() override {
        for (size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i])
                setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }
    static constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    std::vector<std::unique_ptr<std::string>> saved_;
};

// With a platform named, only its own display counts: xcb is not helped by wayland-0, nor wayland
// by :0. In a list one usable entry is enough, so wayland;xcb with only :0 has a display. Options
// behind a colon do not change what offscreen needs, which is nothing.
TEST_F(DisplayEnv, ADisplayIsNeededOnlyByThePlatformsThatUseOne) {
    const struct {
        const char* display;
        const char* wayland;
        const char* platform;
        const char* argument;
        bool has;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, false},
        {":0", nullptr, nullptr, nullptr, true},
        {nullptr, "wayland-0", nullptr, nullptr, true},
        {nullptr, nullptr, "xcb", nullptr, false},
        {nullptr, "wayland-0", "xcb", nullptr, false},
        {":0", nullptr, "wayland", nullptr, false},
        {nullptr, "wayland-0", "wayland-egl", nullptr, true},
        {":0", nullptr, "wayland;xcb", nullptr, true},
        {nullptr, nullptr, "offscreen", nullptr, true},
        {nullptr, nullptr, "minimal", nullptr, true},
        {nullptr, nullptr, "offscreen:fontengine=freetype", nullptr, true},
        {"", nullptr, nullptr, nullptr, false},
        // -platform on the command line comes before the environment, as in Qt.
        {nullptr, nullptr, "xcb", "offscreen", true},
        {nullptr, nullptr, "offscreen", "xcb", false},
    };
    for (const auto& c : cases) {
        // Sets or unsets the three variables for each row, so nothing stays behind from the row
        // before.
        c.display ? setenv("DISPLAY", c.display, 1) : unsetenv("DISPLAY");
        c.wayland ? setenv("WAYLAND_DISPLAY", c.wayland, 1) : unsetenv("WAYLAND_DISPLAY");
        c.platform ? setenv("QT_QPA_PLATFORM", c.platform, 1) : unsetenv("QT_QPA_PLATFORM");
        // A copy, because argv takes pointers to writable characters and the table holds literals.
        std::string argument = c.argument ? c.argument : "";
        char program[] = "keltavo", option[] = "-platform";
        char* withArgument[] = {program, option, argument.data(), nullptr};
        char* plain[] = {program, nullptr};
        // The counts leave out the closing null pointer, as main's argc does.
        const bool has = c.argument ? platform::HasDisplayFor(3, withArgument)
                                    : platform::HasDisplayFor(1, plain);
        EXPECT_EQ(has, c.has) << (c.display ? c.display : "-") << " "
                              << (c.wayland ? c.wayland : "-") << " "
                              << (c.platform ? c.platform : "-") << " "
                              << (c.argument ? c.argument : "-");
    }
}

// The fixture has removed the display, so help and version must be answered before one is looked
// for. The second row puts --help behind another option, where it is still found.
TEST_F(DisplayEnv, HelpAndVersionAnswerWithoutADisplayAndNoDisplayIsOneLine) {
    char program[] = "keltavo", help[] = "--help", version[] = "--version", other[] = "-style";
    const struct {
        std::vector<char*> args;
        int status;
        const char* out;
        bool errLine;
    } cases[] = {
        {{program, help}, 0, "Usage: keltavo", false},
        {{program, other, help}, 0, "Usage: keltavo", false},
        {{program, version}, 0, "keltavo " KELTAVO_VERSION "\n", false},
        {{program}, 1, "", true},
    };
    for (const auto& c : cases) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        std::vector<char*> args = c.args;
        // Added to a copy after the table is built, so c.args.size() below is still the true
        // argument count.
        args.push_back(nullptr);
        EXPECT_EQ(
            platform::HandleCommandLine(static_cast<int>(c.args.size()), args.data(), out, err),
            c.status);
        const std::string printed = Read(out), said = Read(err);
        // Finds the text at position 0 only, which makes this a test of how the output begins.
        EXPECT_EQ(printed.rfind(c.out, 0), 0u) << printed;
        if (c.errLine) {
            EXPECT_NE(said.find("no display"), std::string::npos) << said;
            // The first line feed is also the last character, so the message is exactly one
            // finished line.
            EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
        } else {
            EXPECT_EQ(said, "");
        }
        std::fclose(out);
        std::fclose(err);
    }
    // With a platform that needs no display the same bare command line gives -1, where the last
    // row above gave 1.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char* plain[] = {program, nullptr};
    EXPECT_EQ(platform::HandleCommandLine(1, plain, stdout, stderr), -1);
}

// What is neither the program's nor Qt's is one line and exit 2, with or without a display;
// Qt's own options pass to Qt.
TEST_F(DisplayEnv, UnknownWordsAreOneLineAndExitTwo) {
    // For status 2, said is a piece the message must contain. The other rows stand for "not
    // refused", and their -1 is not compared, because without a display the status differs.
    const struct {
        std::vector<std::string> words;
        int status;
        const char* said;
    } cases[] = {
        {{"--bogus"}, 2, "keltavo: unknown option --bogus (keltavo --help lists the options)\n"},
        {{"-x"}, 2, "keltavo: unknown option -x (keltavo --help lists the options)\n"},
        {{"report.txt"},
         2,
         "keltavo: unexpected argument report.txt (keltavo --help lists the options)\n"},
        {{"--trace", "t.txt", "--bogus"}, 2, "keltavo: unknown option --bogus"},
        {{"--trace", "--bogus"}, -1, ""},  // a trace file of that name
        {{"-platform", "offscreen", "-style", "fusion", "--reverse", "-stylesheet=a.qss"}, -1, ""},
        {{"--platform", "offscreen", "--trace=t.txt", "-qwindowtitle", "x"}, -1, ""},
        {{"-platform"}, -1, ""},
        {{"--trace", "t.txt", "--set-admin-password"}, 2, "goes alone, first on the line"},
    };
    for (const bool display : {false, true}) {
        display ? setenv("QT_QPA_PLATFORM", "offscreen", 1) : unsetenv("QT_QPA_PLATFORM");
        for (const auto& c : cases) {
            // The pointers lead into c.words, which outlives the call; args must not hold
            // temporaries.
            std::vector<char*> args = {const_cast<char*>("keltavo")};
            for (const std::string& w : c.words) args.push_back(const_cast<char*>(w.c_str()));
            args.push_back(nullptr);
            std::FILE* out = std::tmpfile();
            std::FILE* err = std::tmpfile();
            const int status = platform::HandleCommandLine(static_cast<int>(args.size()) - 1,
                                                           args.data(), out, err);
            const std::string said = Read(err);
            // Tells the two rounds apart in a failure message, since the same words run with and
            // without a display.
            const std::string name = c.words[0] + (display ? " (display)" : "");
            std::fclose(out);
            std::fclose(err);
            if (c.status == 2) {
                EXPECT_EQ(status, 2) << name;
                EXPECT_NE(said.find(c.said), std::string::npos) << name << ": " << said;
                EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            } else {
                // On to the window (or, without a display, the one line that says so).
                EXPECT_NE(status, 2) << name << ": " << said;
                // "keltavo: un" begins both refusals, "unknown option" and "unexpected argument",
                // so neither may appear; the line about the missing display still may.
                EXPECT_EQ(said.find("keltavo: un"), std::string::npos) << name << ": " << said;
            }
        }
    }
}

// Qt's standard buttons and the edit boxes' menu in Chinese, as a person sees them.
TEST(QtChinese, StandardButtonsAndTheEditMenuReadInChinese) {
    std::FILE* err = std::tmpfile();
    // Comes before the box and the edit are made, because they take their texts from the
    // translations loaded by then. An ASSERT, as the comparisons below mean nothing without them.
    ASSERT_TRUE(platform::LoadQtChinese(qApp, err)) << Read(err);
    std::fclose(err);

    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Keltavo"), QStringLiteral("设定成功"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.show();
    QApplication::processEvents();
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_TRUE(box.grab().save(TestOutputQDir() + QStringLiteral("/qt_chinese_message_box.png")));

    QLineEdit edit(QStringLiteral("京A12345"));
    edit.selectAll();
    // The caller owns the menu Qt returns, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    // A menu text may carry its shortcut behind a tab. Only the part before it is compared, so the
    // shortcut does not matter.
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text().section(u'\t', 0, 0);
    EXPECT_TRUE(texts.contains(QStringLiteral("复制(&C)"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("粘贴(&P)"))) << texts.join(u'|').toStdString();
    menu->show();
    QApplication::processEvents();
    EXPECT_TRUE(
        menu->grab().save(TestOutputQDir() + QStringLiteral("/qt_chinese_context_menu.png")));
    menu->hide();
}

}  // namespace

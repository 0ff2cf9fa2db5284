// admin.key is trusted only as ssh trusts a private key: nobody else may be able to write it.
// Its work factor must keep one attempt short and guessing slow.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "platform/password_hash.h"

namespace {

// Holds a record of the password 424242, made anew for each test at the lowest work factor to keep
// the setup short. Tests write it with Put under a chosen mode and read it back with Load, which
// returns the setting together with whatever went to stderr.
class PasswordTrust : public ::testing::Test {
  protected:
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs on an empty record.
    void SetUp() override {
        ASSERT_TRUE(
            platform::MakePasswordRecord("424242", &record_, platform::kMinPasswordIterations));
    }
    // A fresh name each time: the refusal is said once per file.
    QString Put(const QByteArray& text, mode_t mode) {
        const QString path = dir_.filePath(QStringLiteral("admin%1.key").arg(files_++));
        QFile file(path);
        // Any failure gives an empty path, which a test can check before it loads.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) return {};
        file.close();
        // Set after writing, so that the umask has no say in the mode and a 0400 file can still be
        // filled.
        if (chmod(QFile::encodeName(path), mode) != 0) return {};
        return path;
    }
    platform::PasswordSetting Load(const QString& path, std::string* err) {
        // Capturing must be ended by GetCapturedStderr before it can start again, so nothing may
        // return between the two calls.
        testing::internal::CaptureStderr();
        platform::PasswordRecord loaded;
        const platform::PasswordSetting setting = platform::LoadAdminPassword(path, &loaded);
        *err = testing::internal::GetCapturedStderr();
        return setting;
    }

    // Deletes the folder and the key files in it when the fixture goes.
    QTemporaryDir dir_;
    platform::PasswordRecord record_;
    int files_ = 0;
};

TEST_F(PasswordTrust, AFileOthersCanWriteIsRefused) {
    // Only the write bits of group and others decide: 0644 lets everyone read and is accepted,
    // while 0620 and 0602 each add one write bit and are refused.
    const struct {
        mode_t mode;
        bool trusted;
    } cases[] = {{0600, true},  {0644, true},  {0400, true}, {0666, false},
                 {0620, false}, {0602, false}, {0660, false}};
    for (const auto& c : cases) {
        // The trace prints the mode in decimal, so 0620 appears as 400.
        SCOPED_TRACE(c.mode);
        // The content is the same valid record for each row, which leaves the mode as the only
        // reason for a refusal.
        const QString path = Put(platform::FormatPasswordRecord(record_), c.mode);
        ASSERT_FALSE(path.isEmpty());
        std::string err;
        EXPECT_EQ(Load(path, &err), c.trusted ? platform::PasswordSetting::kPresent
                                              : platform::PasswordSetting::kDamaged);
        if (c.trusted) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find("writable by group or others"), std::string::npos) << err;
            EXPECT_NE(err.find("administrator mode stays locked"), std::string::npos) << err;
        }
    }
}

TEST_F(PasswordTrust, AFileOfAnotherOrdinaryUserIsRefused) {
    // Changing a file's owner takes root, so an ordinary run skips this test.
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    // Mode 0600 passes the write check, so a refusal here can only come from the owner.
    const QString path = Put(platform::FormatPasswordRecord(record_), 0600);
    ASSERT_EQ(chown(QFile::encodeName(path), 65534, 65534), 0);
    std::string err;
    EXPECT_EQ(Load(path, &err), platform::PasswordSetting::kDamaged);
    EXPECT_NE(err.find("owned by uid 65534"), std::string::npos) << err;
}

TEST_F(PasswordTrust, IterationCountsOutsideTheBandAreRefused) {
    // Both ends of the band are accepted and their outer neighbours refused. The last count does
    // not fit in 32 bits, so it must be neither cut short on reading nor in the message.
    const struct {
        long long iterations;
        bool accepted;
    } cases[] = {{0, false},      {99999, false},   {100000, true},
                 {1000000, true}, {1000001, false}, {99999999999999999, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iterations);
        QByteArray text = platform::FormatPasswordRecord(record_);
        // Relies on the fixture's record being written with exactly 100000 iterations. If the
        // lowest work factor changes, this text has to change with it, or the replacement finds
        // nothing and each row tests the same record.
        text.replace("iterations = 100000", "iterations = " + QByteArray::number(c.iterations));
        platform::PasswordRecord parsed;
        // The parser must refuse the count by itself, before ownership or mode come into it.
        EXPECT_EQ(platform::ParsePasswordRecord(text, &parsed), c.accepted);
        std::string err;
        // Loading does not test a password: the hash was made with 100000 iterations, yet the row
        // with 1000000 still counts as present.
        EXPECT_EQ(Load(Put(text, 0600), &err), c.accepted ? platform::PasswordSetting::kPresent
                                                          : platform::PasswordSetting::kDamaged);
        if (!c.accepted) {
            EXPECT_NE(err.find("iteration count " + std::to_string(c.iterations) +
                               " is outside 100000 to 1000000"),
                      std::string::npos)
                << err;
        }
    }
    // The band's own end still matches the password it was made from.
    platform::PasswordRecord slowest;
    // Makes a new record, since the edited text above carries a hash that belongs to another
    // count.
    ASSERT_TRUE(platform::MakePasswordRecord("424242", &slowest, platform::kMaxPasswordIterations));
    EXPECT_TRUE(platform::PasswordMatches(slowest, "424242"));
}

TEST_F(PasswordTrust, TheFileIsWrittenForItsOwnerOnlyUnlessRootWritesASystemFolder) {
    const QString mine = dir_.filePath(QStringLiteral("mine"));
    ASSERT_EQ(mkdir(QFile::encodeName(mine), 0755), 0);
    struct Case {
        const char* what;
        QString dir;
        mode_t mode;
    };
    // The expected mode depends on who runs the test: root in its own folder gets 0644, an
    // ordinary user 0600.
    std::vector<Case> cases = {{"a folder of this user", mine, geteuid() == 0 ? 0644u : 0600u}};
    if (geteuid() == 0) {
        const QString others = dir_.filePath(QStringLiteral("others"));
        ASSERT_EQ(mkdir(QFile::encodeName(others), 0755), 0);
        // The folder now belongs to another user while root does the writing, and there the file
        // must stay closed to others.
        ASSERT_EQ(chown(QFile::encodeName(others), 65534, 65534), 0);
        cases.push_back({"root writing a folder of another user", others, 0600});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = c.dir + QStringLiteral("/admin.key");
        QString error;
        ASSERT_TRUE(platform::SaveAdminPassword(path, QStringLiteral("135790"), &error))
            << error.toStdString();
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(path), &st), 0);
        // The mask drops the file type bits and keeps the permissions along with the setuid,
        // setgid and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        std::string err;
        // Closes the circle: a file that SaveAdminPassword writes must pass the owner and mode
        // checks made on loading.
        EXPECT_EQ(Load(path, &err), platform::PasswordSetting::kPresent) << err;
    }
}

}  // namespace

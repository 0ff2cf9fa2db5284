// Where the station's password may go: a site.ini trusted only as admin.key is, no plain text or
// unchecked certificate to another machine unless asked, a refused password told apart from an
// outage, and no wait on the server that a stop cannot cut. Against a real PostgreSQL server of
// the test's own, and a listener that asks for the password in clear and notes what it gets.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "store/site_config.h"
#include "store/site_server.h"
#include "store/site_sync.h"
#include "tests/cli/run_cli.h"
#include "tests/store/store_fixture.h"
#include "tests/support/export_targets.h"
#include "tests/support/postgres_server.h"
#include "tests/support/silent_server.h"
#include "tests/support/site_database.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
// A ceiling, not a delay: WaitFor returns as soon as its condition holds, so a generous minute
// costs time only in a run that is going to fail.
constexpr int kWaitMs = 60000;

// Asks done every 20 ms on the caller's thread until it holds or ms have passed. done may run many
// times, so it has to be repeatable and quick; a slow one stretches the wait past the deadline,
// which is looked at only between calls.
bool WaitFor(const std::function<bool()>& done, int ms = kWaitMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look, so that a condition that came true during the final sleep still counts. With
    // ms = 0 the loop is skipped and this is the only look.
    return done();
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// An IPv4 address of this machine that is not loopback: "another machine" as far as a
// connection string can tell, yet reachable from here. "" when there is none.
std::string OtherAddress() {
    ifaddrs* all = nullptr;
    // On failure there is no list yet, hence nothing to free; after this every path goes through
    // freeifaddrs.
    if (getifaddrs(&all) != 0) return "";
    std::string found;
    for (const ifaddrs* i = all; i && found.empty(); i = i->ifa_next) {
        // An interface without an address is listed with a null ifa_addr, so the pointer has to be
        // tested before its family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        // An interface that is down keeps its address in the list, but a listener there could not
        // be counted on to be reached. The first address that passes ends the loop through
        // found.empty().
        if ((i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP)) continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text,
                  sizeof text);
        found = text;
    }
    freeifaddrs(all);
    return found;
}

// The mode is set by chmod after writing, because a new file's mode is cut by the umask and an
// existing file keeps its old one when truncated: 0666 asked for here is 0666 on disk. The stream
// is a temporary, so the text is flushed and closed before chmod runs. A failed ASSERT leaves this
// helper only; the calling test goes on.
void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// The server's side of the startup, as far as a password: it declines TLS and GSS, asks for
// the password in clear (AuthenticationCleartextPassword) and keeps whatever PasswordMessage
// comes.
class CleartextListener {
  public:
    // Binds to port 0, so the kernel picks a free one and getsockname tells which. If any step
    // fails, Port() stays 0 and no thread starts, which is why a test asserts Port() > 0 before
    // using the listener.
    explicit CleartextListener(const std::string& address) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &at.sin_addr);
        socklen_t size = sizeof at;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            return;
        port_ = ntohs(at.sin_port);
        // Started last, when the socket already listens: a client that connects before the
        // thread's first poll waits in the backlog and is not turned away.
        thread_ = std::thread([this] { Serve(); });
    }
    // The thread polls fd_, so it is joined before the socket closes. An idle listener notices
    // stop_ within its 50 ms poll; one in the middle of Talk first finishes with its client, where
    // a silent client is given up after 5 s.
    ~CleartextListener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    int Port() const { return port_; }
    int Connections() const { return connections_; }
    // Returns a copy made under the lock, since the serving thread may store another password at
    // any moment.
    std::string Password() {
        std::lock_guard<std::mutex> lock(mutex_);
        return password_;
    }
    // Starts a new row of a table from nothing. Call it when no client is still talking, or that
    // client's password could be stored after the clearing and be taken for the next row's.
    void Forget() {
        std::lock_guard<std::mutex> lock(mutex_);
        password_.clear();
        connections_ = 0;
    }

  private:
    // Serves one client at a time. The poll's 50 ms bound how long a stop goes unseen, and a
    // connection is counted before a byte is read, so a client that connects and says nothing
    // still shows in Connections().
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            ++connections_;
            Talk(c);
            close(c);
        }
    }
    // Reads exactly n bytes, however TCP splits them, or returns false when the peer closes, fails
    // or stays silent. The 5 s apply to each wait, not to the whole read. With n = 0 it returns
    // true without touching the socket, which an empty message body relies on.
    static bool Read(int fd, char* buf, size_t n) {
        size_t done = 0;
        while (done < n) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) return false;
            const ssize_t got = recv(fd, buf + done, n - done, 0);
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }
    // The protocol's integers are big-endian: the bytes 0 0 0 8 give 8. memcpy is used because b
    // need not be aligned for a uint32_t.
    static uint32_t Word(const char* b) {
        uint32_t v;
        std::memcpy(&v, b, 4);
        return ntohl(v);
    }
    // One client's exchange from its first packet to its password. Any short read, failed send or
    // implausible length ends it with password_ untouched. It loops because a client may ask for
    // encryption, be declined, and then send the next request on the same connection.
    void Talk(int c) {
        for (;;) {
            char head[8];
            if (!Read(c, head, 8)) return;
            // The length counts itself and the code, the 8 bytes just read, so a packet of length
            // 8 has an empty rest. The check comes before length - 8, which would wrap around for
            // anything smaller, and the upper limit keeps a garbled length from becoming a huge
            // allocation.
            const uint32_t length = Word(head), code = Word(head + 4);
            if (length < 8 || length > 10000) return;
            std::string rest(length - 8, '\0');
            if (!Read(c, rest.data(), rest.size())) return;
            // SSLRequest, GSSENCRequest: declined; the startup message follows.
            if (code == 80877103 || code == 80877104) {
                // MSG_NOSIGNAL turns a client that has already hung up into a failed send; without
                // it SIGPIPE would end the whole test process.
                if (send(c, "N", 1, MSG_NOSIGNAL) != 1) return;
                continue;
            }
            // Any other code is taken as the startup message. Its user and database are read to
            // clear the way for the password, but not looked at.
            break;
        }
        // The type byte 'R', a length of 8 that counts itself and the next word but not the type,
        // then request code 3 for a password in clear.
        const char ask[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
        if (send(c, ask, sizeof ask, MSG_NOSIGNAL) != sizeof ask) return;
        char type = 0, length[4];
        // Unlike the startup packets, this message has a type byte ahead of its length. A client
        // that will not send its password hangs up here, and the read fails with nothing stored.
        if (!Read(c, &type, 1) || type != 'p' || !Read(c, length, 4)) return;
        const uint32_t size = Word(length);
        if (size < 4 || size > 10000) return;
        std::string body(size - 4, '\0');
        if (!Read(c, body.data(), body.size())) return;
        // Taken only for the store, after all the network waits, so Password() and Forget() do not
        // block on a slow client.
        std::lock_guard<std::mutex> lock(mutex_);
        // The message ends in a zero byte, which c_str() drops so that the result compares equal
        // to a plain string. For app-pw the size is 11: 4 for the length itself and a body of 7
        // bytes, of which 6 are kept.
        password_ = body.c_str();
    }

    int fd_ = -1;
    // 0 until the socket listens, and for good if it could not.
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::string password_;
    std::thread thread_;
};

// An environment variable set for one scope and put back after.
class ScopedEnv {
  public:
    ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
        // The old value is copied before setenv, which may invalidate the pointer getenv gave.
        // had_ tells a variable that was set but empty from one that was not set at all.
        if (const char* old = std::getenv(name.c_str())) old_ = old, had_ = true;
        setenv(name.c_str(), value.c_str(), 1);
    }
    // A variable that was not there is removed, not left behind empty, since a program can tell
    // the two apart.
    ~ScopedEnv() { had_ ? setenv(name_.c_str(), old_.c_str(), 1) : unsetenv(name_.c_str()); }

  private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// Each case rewrites the same path and reads it back. 0644 passes, because being readable by
// others gives nothing away when no password is in the file; a password is refused even at 0600.
// Write permission for the group alone, 0620, is enough for a refusal.
TEST(SiteIniTrust, AFileOthersCanChangeOrThatHoldsAPasswordIsRefusedNamingTheFix) {
    ScopedTempDir dir("keltavo-site-trust");
    const std::string path = dir.File("site.ini");
    const std::string connection =
        "connection=host=db.station.example hostaddr=192.0.2.7 dbname=keltavo user=keltavo_app";
    const struct {
        const char* what;
        std::string text;
        mode_t mode;
        const char* fix;  // in the reason; nullptr: read
    } cases[] = {
        {"mode 0600", "[Site]\n" + connection + "\nstation=北京站\n", 0600, nullptr},
        {"mode 0644", "[Site]\n" + connection + "\nstation=北京站\ninsecure=no\n", 0644, nullptr},
        {"writable by all", "[Site]\n" + connection + " sslmode=disable\nstation=x\n", 0666,
         "chmod go-w"},
        {"writable by the group", "[Site]\n" + connection + "\nstation=x\n", 0620, "chmod go-w"},
        {"a password", "[Site]\n" + connection + " password=app-pw\nstation=x\n", 0600,
         "~/.pgpass"},
        {"a quoted password", "[Site]\n" + connection + " password='a b'\nstation=x\n", 0600,
         "~/.pgpass"},
        {"insecure=maybe", "[Site]\n" + connection + "\nstation=x\ninsecure=maybe\n", 0600,
         "insecure="},
        {"a connection libpq cannot read", "[Site]\nconnection=host='db\nstation=x\n", 0600,
         "connection="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, c.text, c.mode);
        const store::SiteConfigOutcome read = store::ReadSiteConfig(QString::fromStdString(path));
        // Rows without a remedy must be read, and with insecure false both when the key is absent
        // and when it says no.
        if (!c.fix) {
            EXPECT_EQ(read.state, store::SiteConfigState::kRead) << read.reason.toStdString();
            EXPECT_FALSE(read.config.insecure);
            continue;
        }
        EXPECT_EQ(read.state, store::SiteConfigState::kRefused);
        const std::string reason = read.reason.toStdString();
        // A refusal has to be usable as it stands: it names the file and the remedy, keeps to one
        // line, and does not repeat the password it found.
        EXPECT_NE(reason.find(path), std::string::npos) << reason;
        EXPECT_NE(reason.find(c.fix), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        EXPECT_EQ(reason.find("app-pw"), std::string::npos) << "the password said: " << reason;
    }
    // The value is matched without regard to case: YES counts as yes, while maybe was refused
    // above.
    WriteFile(path, "[Site]\n" + connection + "\nstation=x\ninsecure=YES\n", 0600);
    EXPECT_TRUE(store::ReadSiteConfig(QString::fromStdString(path)).config.insecure);

    // Another user's file: only root can make one here.
    if (geteuid() != 0) return;
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    WriteFile(path, "[Site]\n" + connection + "\nstation=x\n", 0600);
    ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const store::SiteConfigOutcome foreign = store::ReadSiteConfig(QString::fromStdString(path));
    EXPECT_EQ(foreign.state, store::SiteConfigState::kRefused);
    EXPECT_NE(foreign.reason.toStdString().find("sudo chown"), std::string::npos)
        << foreign.reason.toStdString();
}

TEST(SiteRoute, AnotherMachineIsReachedOnlyWithACheckedCertificateUnlessAsked) {
    ScopedTempDir dir("keltavo-site-route");
    const std::string services = dir.File("pg_service.conf");
    WriteFile(services,
              "# the station's\n[plain]\nhost=db.station.example\nsslmode=disable\n"
              "[local]\nhost=/run/postgresql\nsslmode=disable\n[named]\nhost=db.station.example\n",
              0600);
    // PGSERVICEFILE makes libpq read the services written above, and PGSYSCONFDIR points at a
    // folder that does not exist, so a system-wide service file on this machine cannot change a
    // row's result.
    ScopedEnv serviceFile("PGSERVICEFILE", services);
    ScopedEnv noSysconf("PGSYSCONFDIR", dir.File("none"));
    // kAsItIs and kPlainText both leave the string unchanged; they differ in the plainText flag,
    // set when insecure let a route through that would otherwise be refused.
    enum Expect { kAsItIs, kVerifyFullAdded, kRefused, kPlainText };
    const struct {
        const char* connection;
        bool insecure;
        Expect expect;
        const char* env = nullptr;  // NAME=value
    } cases[] = {
        {"dbname=keltavo", false, kAsItIs},  // libpq's default socket
        {"host=/tmp/pg dbname=keltavo sslmode=disable", false, kAsItIs},
        {"host=@abstract sslmode=disable", false, kAsItIs},
        {"host=LocalHost sslmode=disable", false, kAsItIs},
        {"host=127.0.0.9 sslmode=disable", false, kAsItIs},
        {"host=::1 sslmode=prefer", false, kAsItIs},
        {"host=db.station.example hostaddr=127.0.0.1 sslmode=disable", false, kAsItIs},
        {"host=db.station.example", false, kVerifyFullAdded},
        {"host=db.station.example;dbname=keltavo", false, kVerifyFullAdded},
        {"host=192.0.2.7 sslmode=verify-ca", false, kAsItIs},
        {"host=db.station.example sslmode=verify-full", false, kAsItIs},
        {"host=localhost hostaddr=192.0.2.7", false, kVerifyFullAdded},
        {"host=localhost hostaddr=192.0.2.7 sslmode=disable", false, kRefused},
        {"host=/tmp,db.station.example sslmode=prefer", false, kRefused},
        {"host=db.station.example sslmode=allow", false, kRefused},
        {"host=db.station.example sslmode=require", false, kRefused},
        {"host=db.station.example requiressl=1", false, kRefused},
        {"host=db.station.example sslmode=require", true, kPlainText},
        {"host=db.station.example sslmode=disable", true, kPlainText},
        // What a service file and the environment add counts as the string's own.
        {"service=plain", false, kRefused},
        {"service=plain sslmode=verify-full", false, kAsItIs},
        {"service=plain", true, kPlainText},
        {"service=local", false, kAsItIs},
        {"service=named", false, kVerifyFullAdded},
        {"dbname=keltavo", false, kVerifyFullAdded, "PGHOST=db.station.example"},
        {"host=db.station.example", false, kRefused, "PGSSLMODE=prefer"},
        {"dbname=keltavo", false, kRefused, "PGSERVICE=plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.connection) + (c.insecure ? " insecure" : "") + " " +
                     (c.env ? c.env : ""));
        // Held by pointer because only some rows set a variable. It is destroyed at the end of the
        // iteration, so the next row starts from the environment as it was.
        std::unique_ptr<ScopedEnv> env;
        if (c.env) {
            const std::string e = c.env;
            // Split at the first equals sign: PGHOST=db.station.example gives the name PGHOST and
            // the value db.station.example.
            env = std::make_unique<ScopedEnv>(e.substr(0, e.find('=')), e.substr(e.find('=') + 1));
        }
        const QString connection = QString::fromLatin1(c.connection);
        const store::SiteRoute route = store::RouteOf(connection, c.insecure);
        EXPECT_EQ(route.refused, c.expect == kRefused) << route.reason.toStdString();
        EXPECT_EQ(route.plainText, c.expect == kPlainText);
        if (c.expect == kRefused) {
            EXPECT_TRUE(route.reason.contains(QStringLiteral("insecure=yes")))
                << route.reason.toStdString();
            // What route.connection holds after a refusal is left unchecked; a caller should look
            // at refused first.
            continue;
        }
        // The mode is appended to the string as it was given, not merged into a rebuilt one, so
        // host=db.station.example becomes host=db.station.example sslmode=verify-full.
        EXPECT_EQ(route.connection, c.expect == kVerifyFullAdded
                                        ? connection + QStringLiteral(" sslmode=verify-full")
                                        : connection);
    }
}

// site.ini as an attacker or a careless hand left it, pointing at a listener on an address of
// this machine that is not loopback, with the password in a password file: `site sync` sends
// nothing, and says why in one line. The last row shows that the listener would have got it.
TEST(SiteRefusals, NoPasswordLeavesForALooseSecretOrPlainTextSiteIni) {
    const std::string address = OtherAddress();
    if (address.empty()) GTEST_SKIP() << "no IPv4 address here but loopback";
    CleartextListener listener(address);
    ASSERT_GT(listener.Port(), 0);
    ScopedTempDir dir("keltavo-site-refusals");
    const std::string pgpass = dir.File("pgpass");
    // The wildcards match any host, port and database, so the password is on offer for every row
    // that uses this role. The mode must be 0600: libpq ignores a password file that group or
    // others can access.
    WriteFile(pgpass, "*:*:*:keltavo_app:app-pw\n", 0600);
    ScopedEnv passfile("PGPASSFILE", pgpass);
    // hostaddr is where the connection goes, so db.station.example is never looked up and serves
    // only as the name of a remote host.
    const std::string base = "host=db.station.example hostaddr=" + address +
                             " port=" + std::to_string(listener.Port()) +
                             " dbname=keltavo user=keltavo_app connect_timeout=5";
    const std::string ini = dir.File("site.ini");
    const struct {
        const char* what;
        std::string connection;
        std::string more;
        mode_t mode;
        const char* said;
    } cases[] = {
        // insecure=yes in the loose files: their mode alone stops them.
        {"writable by all", base + " sslmode=disable passfile=" + pgpass, "insecure=yes\n", 0666,
         "chmod go-w"},
        {"writable by the group", base + " sslmode=disable", "insecure=yes\n", 0660, "chmod go-w"},
        {"a password in it", base + " sslmode=verify-full password=app-pw", "", 0600, "~/.pgpass"},
        {"plain text", base + " sslmode=disable", "", 0600, "insecure=yes"},
        {"TLS if the server likes", base + " sslmode=prefer", "", 0600, "insecure=yes"},
        {"plain text if the server likes", base + " sslmode=allow", "", 0600, "insecure=yes"},
        {"TLS without a checked certificate", base + " sslmode=require", "", 0600, "insecure=yes"},
        {"localhost by name, elsewhere by address",
         "host=localhost hostaddr=" + address + " port=" + std::to_string(listener.Port()) +
             " user=keltavo_app sslmode=disable",
         "", 0600, "insecure=yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a count or password from an earlier row would be blamed on the present one.
        listener.Forget();
        WriteFile(ini, "[Site]\nconnection=" + c.connection + "\nstation=北京站\n" + c.more,
                  c.mode);
        const auto start = Clock::now();
        const CliOutcome sync =
            RunCli({"site", "sync", "--site-ini", ini, "--store", dir.File("results.sqlite")});
        EXPECT_EQ(sync.exit, 1) << sync.err;
        EXPECT_NE(sync.err.find(c.said), std::string::npos) << sync.err;
        EXPECT_EQ(sync.err.find("app-pw"), std::string::npos) << sync.err;
        EXPECT_LT(SecondsSince(start), 5.0) << "refused before trying";
        // Stricter than an empty password: the refusal must come before the TCP connection is even
        // made.
        EXPECT_EQ(listener.Connections(), 0);
        EXPECT_EQ(listener.Password(), "");
    }
    // The control: same listener, address and password file, with insecure=yes and a private mode.
    // If the password did not arrive here, the empty results above could as well mean a broken
    // listener.
    listener.Forget();
    WriteFile(ini,
              "[Site]\nconnection=" + base + " sslmode=disable\nstation=北京站\ninsecure=yes\n",
              0600);
    const CliOutcome asked =
        RunCli({"site", "sync", "--site-ini", ini, "--store", dir.File("results.sqlite")});
    // Still a failure, since the listener hangs up once it has the password and no login is ever
    // completed.
    EXPECT_EQ(asked.exit, 1) << asked.err;
    EXPECT_EQ(listener.Password(), "app-pw")
        << "what insecure=yes allows, and the refusals stop: " << asked.err;
}

// A server that takes the connection and never answers it: given up after the connect timeout,
// not the system's TCP timeouts.
TEST(SiteWaits, AServerThatNeverAnswersIsGivenUpAfterTheConnectTimeout) {
    SilentServer silent;
    ASSERT_GT(silent.Port(), 0);
    ScopedTempDir dir("keltavo-site-silent");
    const std::string ini = dir.File("site.ini");
    // The string names no connect_timeout, so the wait measured below is the program's own
    // default.
    WriteFile(ini,
              "[Site]\nconnection=host=127.0.0.1 port=" + std::to_string(silent.Port()) +
                  " dbname=keltavo user=keltavo_app\nstation=北京站\n",
              0600);
    const auto start = Clock::now();
    const CliOutcome sync =
        RunCli({"site", "sync", "--site-ini", ini, "--store", dir.File("results.sqlite")});
    const double took = SecondsSince(start);
    std::printf("gave up on the silent server after %.1f s\n", took);
    EXPECT_EQ(sync.exit, 1) << sync.err;
    EXPECT_NE(sync.err.find("timeout expired"), std::string::npos) << sync.err;
    // The lower bound, with a second of slack, shows that the timeout was really waited out and
    // the run did not fail early for some other reason.
    EXPECT_GE(took, store::kSiteConnectTimeoutS - 1.0);
    EXPECT_LT(took, 30.0);
}

// The same server while the window's worker connects to it: the stop ends the connect at once,
// however long the connection string lets it take, and a shorter timeout the string asks for
// holds.
TEST(SiteWaits, AStopEndsAConnectionBeingMadeAndTheStringsConnectTimeoutHolds) {
    SilentServer silent;
    ASSERT_GT(silent.Port(), 0);
    ScopedTempDir dir("keltavo-site-silent");
    const QString path = QString::fromStdString(dir.File("results.sqlite"));
    // Built by position, so the values must stay in the order of SiteConfig's fields. It skips
    // site.ini, as this test is about the worker alone.
    const auto config = [&](int timeout) {
        return store::SiteConfig{
            QStringLiteral("host=127.0.0.1 port=%1 dbname=keltavo user=keltavo_app "
                           "connect_timeout=%2")
                .arg(silent.Port())
                .arg(timeout),
            QStringLiteral("北京站"), QStringLiteral("a"), false};
    };

    // With 600 s allowed for the connect, a stop measured in under 2 s cannot be the timeout
    // running out. The pointer lets the destructor be timed through reset().
    auto sync = std::make_unique<store::SiteSync>(path, config(600));
    sync->Start();
    // The stop has to land while the connect is under way; stopping before the worker reached the
    // server would prove nothing.
    ASSERT_TRUE(WaitFor([&] { return silent.Reached(); }));
    EXPECT_EQ(sync->Status().kind, store::SiteStatus::Kind::kStarting);
    const auto stop = Clock::now();
    sync.reset();
    const double stopped = SecondsSince(stop);
    std::printf("stopped %.3f s after the stop while connecting\n", stopped);
    EXPECT_LT(stopped, 2.0);

    store::SiteSync brief(path, config(2));
    const auto start = Clock::now();
    brief.Start();
    ASSERT_TRUE(
        WaitFor([&] { return brief.Status().kind == store::SiteStatus::Kind::kUnreachable; }));
    const double took = SecondsSince(start);
    std::printf("gave up after %.1f s with connect_timeout=2\n", took);
    // The end of the reason tells this timeout from other ways of being unreachable, which share
    // the same kind.
    EXPECT_TRUE(brief.Status().reason.endsWith(QStringLiteral("failed: timeout expired")))
        << brief.Status().reason.toStdString();
    // A little under the 2 s asked for, to leave room for timer rounding, yet enough to rule out
    // an immediate failure.
    EXPECT_GE(took, 1.5);
    EXPECT_LT(took, 30.0);
}

// A server, a site database on it and a path for the local store, new for each test. The tests run
// RunCli against files from Ini, or a SiteSync in this process against a Config, and look at the
// server's side through Count.
class SiteTrust : public testing::Test {
  protected:
    void SetUp() override {
        // Without PostgreSQL on the machine the tests are skipped, not failed. A skip or a failed
        // ASSERT in SetUp also keeps the test body from running, so a body may rely on the server
        // being up.
        if (const std::string missing = PostgresServer::Missing(); !missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(server_.Start()) << server_.Error();
        ASSERT_EQ(site_.Make(), "");
        path_ = QString::fromStdString(dir_.File("results.sqlite"));
    }

    // Lists count rows and waits for the last ticket only, once, which is quicker than waiting for
    // each. The row values start over at every call: the certificate test lists 4 and then 1 and
    // expects 5 on the server, so equal values do not make two rows one.
    std::vector<QUuid> List(store::ResultStore& store, int count) {
        std::vector<QUuid> ids;
        store::Ticket last = 0;
        for (int i = 0; i < count; ++i) {
            QUuid id;
            last = store.List(
                store_test::Row(i + 1, QStringLiteral("京A%1 反光标识").arg(i), 'W', 1000 + i, 1),
                &id);
            ids.push_back(id);
        }
        EXPECT_TRUE(store.WaitDurable(last, kWaitMs));
        return ids;
    }
    // Read from the server itself, so it does not depend on what a SiteSync reports about its own
    // work.
    qint64 Count() {
        return site_.Scalar(QStringLiteral("SELECT COUNT(*) FROM keltavo.results")).toLongLong();
    }
    // Written at 0600 so that the file's mode is no ground for refusal and a failure comes from
    // the connection under test. more lands inside [Site], after the laptop line.
    std::string Ini(const std::string& name, const std::string& connection,
                    const std::string& more = "") {
        const std::string path = dir_.File(name);
        WriteFile(path, "[Site]\nconnection=" + connection + "\nstation=北京站\nlaptop=a\n" + more,
                  0600);
        return path;
    }
    store::SiteConfig Config(const std::string& connection, bool insecure = false) {
        return {QString::fromStdString(connection), QStringLiteral("北京站"), QStringLiteral("a"),
                insecure};
    }

    ScopedTempDir dir_{"keltavo-site-trust"};
    PostgresServer server_;
    // Holds on to server_, so it is declared after it: members are destroyed in reverse order, and
    // the database helper goes while the server object still exists.
    SiteDatabase site_{server_};
    QString path_;
};

TEST_F(SiteTrust, VerifyFullIsWhatAnotherMachineGetsAndTheCertificatesNameIsChecked) {
    const std::string address = OtherAddress();
    if (address.empty()) GTEST_SKIP() << "no IPv4 address here but loopback";
    ASSERT_TRUE(server_.EnableTlsSignedFor("db.keltavo.test", address)) << server_.Error();
    store::ResultStore store(path_, QStringLiteral("keltavo"));
    store.Start();
    List(store, 4);
    const std::string tail =
        " port=" + std::to_string(server_.Port()) +
        " dbname=keltavo user=keltavo_app sslrootcert=" + server_.AuthorityPath();
    // Runs a new SiteSync until it shows the wanted kind and returns its status by value, since
    // the worker is gone when the lambda ends. A kind that does not come is a recorded failure,
    // and the status is still returned for the checks that follow.
    const auto status = [&](const store::SiteConfig& config, store::SiteStatus::Kind kind) {
        store::SiteSync sync(path_, config);
        sync.Start();
        EXPECT_TRUE(WaitFor([&] { return sync.Status().kind == kind; }))
            << store::SiteStatusText(sync.Status()).toStdString();
        return sync.Status();
    };
    // No mode named: verify-full, so a name the certificate does not carry is refused...
    const store::SiteStatus wrongName =
        status(Config("host=other.keltavo.test hostaddr=" + address + tail),
               store::SiteStatus::Kind::kUnreachable);
    EXPECT_TRUE(wrongName.reason.contains(QStringLiteral("does not match host name")))
        << wrongName.reason.toStdString();
    // ...and so is an authority that did not sign it.
    const std::string stranger = server_.Folder() + "/stranger.crt";
    ASSERT_TRUE(server_.MakeOtherCertificate(stranger)) << server_.Error();
    // Spelled out instead of using tail, which already names the authority that did sign the
    // certificate.
    const store::SiteStatus wrongAuthority =
        status(Config("host=db.keltavo.test hostaddr=" + address +
                      " port=" + std::to_string(server_.Port()) +
                      " dbname=keltavo user=keltavo_app sslrootcert=" + stranger),
               store::SiteStatus::Kind::kUnreachable);
    EXPECT_TRUE(wrongAuthority.reason.contains(QStringLiteral("certificate verify failed")))
        << wrongAuthority.reason.toStdString();
    // Neither refused attempt may have sent any of the four waiting rows.
    EXPECT_EQ(Count(), 0);

    // The name it carries, over the other address and over loopback.
    const store::SiteStatus right =
        status(Config("host=db.keltavo.test hostaddr=" + address + tail),
               store::SiteStatus::Kind::kSynced);
    EXPECT_EQ(store::SiteStatusText(right), QStringLiteral("站点库：已同步"));
    EXPECT_EQ(Count(), 4);
    // Opened directly, without a SiteSync. RouteOf adds no mode for localhost, so the string asks
    // for verify-full itself to have the certificate checked on loopback too.
    store::SiteConnection local;
    EXPECT_TRUE(local.Open(QString::fromStdString("host=localhost sslmode=verify-full" + tail)))
        << local.Error().toStdString();

    // Unchecked, when site.ini asks for it: said after the label.
    List(store, 1);
    // The very name that was refused above now passes, because sslmode=require encrypts without
    // checking the name. The label still marks it, as it would plain text.
    const store::SiteStatus loose = status(
        Config("host=other.keltavo.test hostaddr=" + address + tail + " sslmode=require", true),
        store::SiteStatus::Kind::kSynced);
    EXPECT_EQ(store::SiteStatusText(loose), QStringLiteral("站点库：已同步（未加密）"));
    EXPECT_EQ(Count(), 5);
}

TEST_F(SiteTrust, ARefusedPasswordIsItsOwnStateSaidWholeAndNotRetriedAtEveryRow) {
    {
        store::SiteConnection super;
        ASSERT_TRUE(super.Open(site_.Super())) << super.Error().toStdString();
        // The role is created with one password and the client's side is given another, so the
        // server is up and answering and only the login fails.
        QSqlQuery(super.Db())
            .exec(QStringLiteral("CREATE ROLE keltavo_wrong LOGIN PASSWORD 'the-right-one'"));
    }
    server_.AddPassword("keltavo_wrong", "a-wrong-one");
    store::ResultStore store(path_, QStringLiteral("keltavo"));
    store.Start();
    List(store, 2);
    const std::string connection = server_.Connection("keltavo_wrong", "keltavo");
    const QString said = QStringLiteral(
        "站点库：密码被拒绝（password authentication failed for user \"keltavo_wrong\"）");
    const std::string log = server_.Folder() + "/server.log";
    // Counts refusals in the server's own log, which shows attempts that the client's status would
    // not reveal.
    const auto attempts = [&] {
        const std::string text = FileBytes(log);
        const std::string needle = "password authentication failed for user \"keltavo_wrong\"";
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    };
    {
        store::SiteSync sync(path_, Config(connection));
        sync.Start();
        ASSERT_TRUE(WaitFor([&] {
            return sync.Status().kind == store::SiteStatus::Kind::kPasswordRefused;
        })) << store::SiteStatusText(sync.Status()).toStdString();
        EXPECT_EQ(store::SiteStatusText(sync.Status()), said);
        EXPECT_EQ(sync.Status().pending, 2);
        // New rows while it waits its minute: no try more.
        const size_t first = attempts();
        // Ten nudges over about 1.5 s, each a chance to try again at once. An unchanged count
        // shows that a nudge does not cut the wait short after a refusal.
        for (int i = 0; i < 10; ++i) {
            sync.Nudge();
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        EXPECT_EQ(attempts(), first);
    }
    const auto start = Clock::now();
    const CliOutcome cli = RunCli({"site", "sync", "--site-ini", Ini("wrong.ini", connection),
                                   "--store", path_.toStdString()});
    EXPECT_EQ(cli.exit, 1);
    EXPECT_NE(cli.err.find(said.toStdString()), std::string::npos) << cli.err;
    // The command line reports the refusal and ends; it does not sit out the worker's minute
    // before another try.
    EXPECT_LT(SecondsSince(start), 10.0);
    EXPECT_EQ(Count(), 0);
}

TEST_F(SiteTrust, SiteInitByARoleThatIsNotTheOwnerSaysTheOwnerMustRunIt) {
    // As if keltavo_owner had not run it yet: the schema gone.
    {
        store::SiteConnection owner;
        ASSERT_TRUE(owner.Open(site_.Owner()));
        ASSERT_TRUE(QSqlQuery(owner.Db()).exec(QStringLiteral("DROP SCHEMA keltavo CASCADE")));
        // With this right keltavo_app could create the schema as far as the server is concerned,
        // so the refusal expected below must come from the command's own check of the role.
        ASSERT_TRUE(QSqlQuery(owner.Db())
                        .exec(QStringLiteral("GRANT CREATE ON DATABASE keltavo TO keltavo_app")));
    }
    const std::string app = Ini("app.ini", site_.App().toStdString());
    const CliOutcome init = RunCli({"site", "init", "--site-ini", app});
    EXPECT_EQ(init.exit, 1);
    EXPECT_NE(init.err.find("the schema's owner keltavo_owner must run it, not keltavo_app"),
              std::string::npos)
        << init.err;
    // The refused run left nothing behind, not even an empty schema that would then belong to the
    // wrong role.
    EXPECT_EQ(site_.Scalar(QStringLiteral("SELECT to_regnamespace('keltavo') IS NULL")),
              QStringLiteral("true"));
    const CliOutcome owner =
        RunCli({"site", "init", "--site-ini", Ini("owner.ini", site_.Owner().toStdString())});
    EXPECT_EQ(owner.exit, 0) << owner.err;
    // Made, it is the schema's owner that counts.
    const CliOutcome again = RunCli({"site", "init", "--site-ini", app});
    EXPECT_EQ(again.exit, 1);
    EXPECT_NE(again.err.find("keltavo_owner must run it"), std::string::npos) << again.err;
}

// A table lock on the server that outlasts every bound: the window's worker stops at once under
// it, and `site sync` gives up after the lock timeout; the rows stay for the next time.
TEST_F(SiteTrust, ALockHeldOnTheServerNeitherHoldsTheStopNorTheCommandLine) {
    store::ResultStore store(path_, QStringLiteral("keltavo"));
    store.Start();
    List(store, 5);
    store::SiteConnection holder;
    ASSERT_TRUE(holder.Open(site_.Owner())) << holder.Error().toStdString();
    // The lock lasts as long as its transaction, so holder must stay open and inside it until the
    // ROLLBACK further down. Until then Count() would itself block on the table.
    ASSERT_TRUE(QSqlQuery(holder.Db()).exec(QStringLiteral("BEGIN")));
    ASSERT_TRUE(QSqlQuery(holder.Db())
                    .exec(QStringLiteral("LOCK TABLE keltavo.results IN ACCESS EXCLUSIVE MODE")));
    // Asks the server whether a session is stuck on a lock. It runs as superuser because other
    // roles do not see the details of sessions that are not theirs, and it reads no locked table,
    // so it is not held up itself.
    const auto waitingOnTheLock = [&] {
        return site_.Scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE "
                                           "application_name = 'keltavo' AND wait_event_type = "
                                           "'Lock'"),
                            nullptr, site_.Super()) == QStringLiteral("1");
    };

    auto sync = std::make_unique<store::SiteSync>(path_, Config(site_.App().toStdString()));
    sync->Start();
    // The stop is timed only once the worker is known to be blocked inside a statement; earlier,
    // it could end quickly without having met the lock.
    ASSERT_TRUE(WaitFor(waitingOnTheLock));
    const auto stop = Clock::now();
    sync.reset();
    const double stopped = SecondsSince(stop);
    std::printf("stopped %.3f s after the stop while the server held the lock\n", stopped);
    EXPECT_LT(stopped, 2.0);

    const auto start = Clock::now();
    const CliOutcome cli =
        RunCli({"site", "sync", "--site-ini", Ini("app.ini", site_.App().toStdString()), "--store",
                path_.toStdString()});
    const double gaveUp = SecondsSince(start);
    std::printf("site sync gave up after %.1f s\n", gaveUp);
    EXPECT_EQ(cli.exit, 1);
    EXPECT_NE(cli.err.find("timeout"), std::string::npos) << cli.err;
    EXPECT_NE(cli.err.find("5 rows wait"), std::string::npos) << cli.err;
    // The lower bound shows that the command waited for the server's limit, less a second of
    // slack, and did not give up at the first sign of the lock.
    EXPECT_GE(gaveUp, store::SiteConnection::kStatementTimeoutMs / 1000.0 - 1);
    EXPECT_LT(gaveUp, 45.0);
    // Nothing is marked as confirmed on this side, so the rows are still due and the next sync
    // sends them.
    EXPECT_TRUE(ReadLocalSync(path_).confirmed.empty());

    ASSERT_TRUE(QSqlQuery(holder.Db()).exec(QStringLiteral("ROLLBACK")));
    store::SiteSync again(path_, Config(site_.App().toStdString()));
    again.Start();
    // Exactly 5 also shows that the stopped worker and the timed-out command left no row behind
    // and none is sent twice.
    EXPECT_TRUE(WaitFor([&] { return Count() == 5; }));
}

}  // namespace

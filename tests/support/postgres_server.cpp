/*
 * Drives a private PostgreSQL cluster through its command-line programs: each step is a shell
 * command built as a string and given to Run(), which logs the output and turns a failure into
 * Error(). Start() makes the folder and the cluster the first time and afterwards only launches
 * the server, with options computed from the current port, TLS and TCP state. The Enable functions
 * share one order: have a cluster, stop the server, rewrite pg_hba.conf, pick a port, set the
 * flag, start again. Connection() uses the port of the moment, so a string taken before an Enable
 * call names the old one.
 */
#include "tests/support/postgres_server.h"

#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

constexpr char kSuperuserPassword[] = "owner-of-the-test-server";

std::string ServerBin() {
    // The newest installed version.
    glob_t found{};
    std::string bin;
    // glob sorts its matches, so the last one is taken: with 14 and 16 installed, the list ends in
    // /usr/lib/postgresql/16/bin/initdb and parent_path() leaves its bin folder. No match leaves
    // `bin` empty, which Missing() reports.
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
        bin = std::filesystem::path(found.gl_pathv[found.gl_pathc - 1]).parent_path().string();
    globfree(&found);
    return bin;
}

// Makes one shell word of any text. A single quote cannot be escaped inside single quotes, so the
// quoting is closed, an escaped quote added and the quoting reopened: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

PostgresServer::PostgresServer() : bin_(ServerBin()) {}

PostgresServer::~PostgresServer() {
    // The server must be down before its data folder goes. remove_all gets an error_code so that a
    // failed removal does not throw out of the destructor.
    if (running_) Stop();
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

std::string PostgresServer::Missing() {
    const std::string bin = ServerBin();
    if (bin.empty() || access((bin + "/pg_ctl").c_str(), X_OK) != 0)
        return "no PostgreSQL server programs (/usr/lib/postgresql/*/bin/initdb, pg_ctl): "
               "install postgresql (scripts/deps does)";
    return "";
}

bool PostgresServer::Run(const std::string& command) {
    // The prefix covers just the command itself; the redirection is done by the calling shell, so
    // commands.log belongs to the test's user, not the server's.
    const std::string line = asUser_ + command + " >>" + Quoted(dir_ + "/commands.log") + " 2>&1";
    if (std::system(line.c_str()) == 0) return true;
    std::ifstream log(dir_ + "/commands.log");
    // commands.log is appended to by each command, so the message also holds the output of earlier
    // ones, the failed one last. A server.log that does not exist yet adds nothing.
    error_ = command + " failed:\n" +
             std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    std::ifstream server(dir_ + "/server.log");
    error_ += std::string(std::istreambuf_iterator<char>(server), std::istreambuf_iterator<char>());
    return false;
}

bool PostgresServer::Start() {
    if (running_) return true;
    if (!initialised_) {
        // Under /tmp when root: the server's user must reach it, and root's TMPDIR may be
        // private.
        const char* tmp = std::getenv("TMPDIR");
        // The whole chain of || is the condition of the ?:, so TMPDIR is used only by an ordinary
        // user who has it set and not empty.
        std::string base = geteuid() == 0 || tmp == nullptr || *tmp == '\0' ? "/tmp" : tmp;
        std::string pattern = base + "/keltavo-pg.XXXXXX";
        // mkdtemp writes the chosen name over the X's, so it needs a writable buffer that ends in
        // a NUL.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) {
            error_ = "cannot make a folder under " + base;
            return false;
        }
        dir_ = buf.data();
        if (geteuid() == 0) {
            const char* wanted = std::getenv("KELTAVO_TEST_USER");
            const passwd* pw = getpwnam(wanted && *wanted ? wanted : "keltavo-test");
            if (pw == nullptr) pw = getpwnam("nobody");
            if (pw == nullptr) {
                error_ = "no ordinary user to run the server as (keltavo-test, nobody)";
                return false;
            }
            // mkdtemp makes the folder with mode 0700 for root alone; without the new owner the
            // server's user could not even enter it.
            if (chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
                error_ = "cannot give " + dir_ + " to " + pw->pw_name;
                return false;
            }
            // The trailing space matters: Run() puts this text directly before the command.
            asUser_ = "setpriv --reuid=" + std::to_string(pw->pw_uid) +
                      " --regid=" + std::to_string(pw->pw_gid) + " --clear-groups ";
        }
        const std::string pwfile = dir_ + "/superuser-password";
        std::ofstream(pwfile) << kSuperuserPassword << "\n";
        // Root wrote this file but initdb reads it as the server's user, whatever root's umask
        // was.
        if (geteuid() == 0) chmod(pwfile.c_str(), 0644);
        if (!Run(bin_ + "/initdb --no-sync --no-instructions -U " + kSuperuser +
                 " -A scram-sha-256 -E UTF8 --locale=C --pwfile=" + Quoted(pwfile) + " -D " +
                 Quoted(dir_ + "/data")))
            return false;
        std::filesystem::remove(pwfile);
        // Every login is checked with scram, the superuser's over the socket too, so libpq needs
        // this entry before the first connection.
        AddPassword(kSuperuser, kSuperuserPassword);
        initialised_ = true;
    }
    std::string options = "-k " + dir_ + " -p " + std::to_string(port_) +
                          " -c fsync=off -c max_connections=120 -c shared_buffers=16MB";
    options += tls_ || tcp_
                   ? " -c listen_addresses=127.0.0.1" + (address_.empty() ? "" : "," + address_)
                   : " -c listen_addresses=''";
    if (tls_)
        options += " -c ssl=on -c ssl_cert_file=" + dir_ + "/server.crt -c ssl_key_file=" + dir_ +
                   "/server.key";
    // -w waits until the server is ready, at most 60 seconds, so a test can connect as soon as
    // Start() returns true.
    if (!Run(bin_ + "/pg_ctl -w -t 60 -l " + Quoted(dir_ + "/server.log") + " -D " +
             Quoted(dir_ + "/data") + " -o " + Quoted(options) + " start"))
        return false;
    running_ = true;
    return true;
}

namespace {

// A port nothing listens on now (another may take it before the server does: rare enough).
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    // The port in `address` is still 0, which makes the kernel choose a free one; getsockname then
    // reads it back. 0 is returned when either call fails.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

}  // namespace

// Needs an earlier Start(), since Run() logs into the folder made there. The command runs as the
// server's user, who must be able to write at `path`; the key lands beside it as path.key.
bool PostgresServer::MakeOtherCertificate(const std::string& path) {
    return Run(
        "openssl req -new -x509 -days 1 -nodes -subj /CN=localhost -addext "
        "subjectAltName=DNS:localhost -keyout " +
        Quoted(path + ".key") + " -out " + Quoted(path));
}

bool PostgresServer::EnableTls() {
    // Start() is the one way to make the cluster, and it also launches the server, hence the stop
    // that follows.
    if (!initialised_ && !Start()) return false;
    if (running_ && !Stop()) return false;
    // Made as the server's user: the server takes a key only when it is its own and private.
    if (!Run("openssl req -new -x509 -days 1 -nodes -subj /CN=localhost -addext "
             "subjectAltName=DNS:localhost -keyout " +
             Quoted(dir_ + "/server.key") + " -out " + Quoted(dir_ + "/server.crt")) ||
        !Run("chmod 600 " + Quoted(dir_ + "/server.key")))
        return false;
    // Replaces the rules initdb wrote. A connection that matches no line is refused, so plain TCP
    // fails here for want of a "host" line. The temporary stream is closed at the end of the
    // statement, before the server reads the file.
    std::ofstream(dir_ + "/data/pg_hba.conf", std::ios::trunc)
        << "local all all scram-sha-256\n"
        << "hostssl all all 127.0.0.1/32 scram-sha-256\n";
    port_ = FreePort();
    tls_ = true;
    return Start();
}

bool PostgresServer::EnableTlsSignedFor(const std::string& name, const std::string& address) {
    if (!initialised_ && !Start()) return false;
    if (running_ && !Stop()) return false;
    const std::string ext = dir_ + "/server.ext";
    // The names go in a file for -extfile because openssl x509 -req does not by itself carry
    // extensions over from the request.
    std::ofstream(ext, std::ios::trunc) << "subjectAltName=DNS:" << name << ",DNS:localhost\n";
    chmod(ext.c_str(), 0644);
    // Four steps, each using the files of the one before: a self-signed authority, the server's
    // key and request, the request signed by that authority, and the key made private.
    if (!Run("openssl req -new -x509 -days 1 -nodes -subj /CN=keltavo-test-authority -addext "
             "basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign "
             "-keyout " +
             Quoted(dir_ + "/authority.key") + " -out " + Quoted(AuthorityPath())) ||
        !Run("openssl req -new -nodes -subj /CN=" + name + " -keyout " +
             Quoted(dir_ + "/server.key") + " -out " + Quoted(dir_ + "/server.csr")) ||
        !Run("openssl x509 -req -days 1 -in " + Quoted(dir_ + "/server.csr") + " -CA " +
             Quoted(AuthorityPath()) + " -CAkey " + Quoted(dir_ + "/authority.key") +
             " -CAcreateserial -extfile " + Quoted(ext) + " -out " +
             Quoted(dir_ + "/server.crt")) ||
        !Run("chmod 600 " + Quoted(dir_ + "/server.key")))
        return false;
    std::ofstream hba(dir_ + "/data/pg_hba.conf", std::ios::trunc);
    hba << "local all all scram-sha-256\n"
        << "hostssl all all 127.0.0.1/32 scram-sha-256\n";
    if (!address.empty()) hba << "hostssl all all " << address << "/32 scram-sha-256\n";
    // Unlike a temporary, this named stream would still hold unwritten lines when Start() runs.
    hba.close();
    // Assigned even when empty, so an address from an earlier call is dropped.
    address_ = address;
    port_ = FreePort();
    tls_ = true;
    return Start();
}

bool PostgresServer::EnableLoopback() {
    if (!initialised_ && !Start()) return false;
    if (running_ && !Stop()) return false;
    std::ofstream(dir_ + "/data/pg_hba.conf", std::ios::trunc)
        << "local all all scram-sha-256\n"
        << "host all all 127.0.0.1/32 scram-sha-256\n";
    port_ = FreePort();
    tcp_ = true;
    return Start();
}

bool PostgresServer::Stop() {
    if (!running_) return true;
    // Cleared before the command runs, so after a failed stop the destructor does not try again.
    running_ = false;
    return Run(bin_ + "/pg_ctl -w -t 60 -m fast -D " + Quoted(dir_ + "/data") + " stop");
}

bool PostgresServer::StopImmediately() {
    if (!running_) return true;
    running_ = false;
    return Run(bin_ + "/pg_ctl -w -t 60 -m immediate -D " + Quoted(dir_ + "/data") + " stop");
}

// libpq takes a host that begins with a slash as a socket folder, and the port selects the socket
// file in it, so the port counts even without TCP.
std::string PostgresServer::Connection(const std::string& user, const std::string& database) const {
    return "host=" + dir_ + " port=" + std::to_string(port_) + " dbname=" + database +
           " user=" + user;
}

void PostgresServer::AddPassword(const std::string& user, const std::string& password) {
    const std::string file = dir_ + "/pgpass";
    // The wildcards for host, port and database keep the line valid when an Enable call changes
    // the port. libpq uses the first line that matches, so a second password for the same user has
    // no effect.
    std::ofstream(file, std::ios::app) << "*:*:*:" << user << ":" << password << "\n";
    // libpq ignores a password file that group or others can read.
    chmod(file.c_str(), 0600);
    // Holds for the whole process and for children started later; with two servers alive, the last
    // call decides which file is read.
    setenv("PGPASSFILE", file.c_str(), 1);
}

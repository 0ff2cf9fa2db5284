#pragma once
// A PostgreSQL server of the test's own: initdb into a fresh folder, listening only on a Unix
// socket in that folder, stopped and removed at the end. As root the server runs as an ordinary
// user (postgres refuses root): $KELTAVO_TEST_USER, keltavo-test or nobody. Passwords are in a
// password file of the test's (PGPASSFILE), as libpq reads them; no connection string holds one.

#include <string>

class PostgresServer {
  public:
    static constexpr char kSuperuser[] = "postgres";

    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Why a test must be skipped ("" when the server's programs are there).
    static std::string Missing();

    // initdb (once) and start; false with the reason in Error().
    bool Start();
    // From the next start on: TLS only, on 127.0.0.1 (a free port) as well as the socket, with a
    // certificate for "localhost" made here (CertificatePath()); plain TCP is refused.
    bool EnableTls();
    // As EnableTls, but with a certificate for `name` (and localhost) signed by an authority of
    // the test's own (AuthorityPath()), and listening on `address` as well when it is not "".
    bool EnableTlsSignedFor(const std::string& name, const std::string& address);
    std::string AuthorityPath() const { return dir_ + "/authority.crt"; }
    // From the next start on: 127.0.0.1 (a free port) as well as the socket, plain TCP.
    bool EnableLoopback();
    std::string CertificatePath() const { return dir_ + "/server.crt"; }
    int Port() const { return port_; }
    // A self-signed certificate of no relation to the server's, at `path` (in Folder()).
    bool MakeOtherCertificate(const std::string& path);
    bool Stop();
    // As a crash or a power cut does it: every connection dropped at once, nothing under way
    // finished (the next start recovers).
    bool StopImmediately();
    const std::string& Error() const { return error_; }
    const std::string& Folder() const { return dir_; }

    // A libpq connection string for `user` on `database` over the socket, without a password.
    std::string Connection(const std::string& user, const std::string& database = "postgres") const;
    // Adds a line for `user` to the password file the process's libpq reads.
    void AddPassword(const std::string& user, const std::string& password);

  private:
    bool Run(const std::string& command);

    std::string dir_;
    std::string bin_;
    std::string asUser_;  // the prefix that runs a command as the server's user
    std::string error_;
    bool initialised_ = false;
    bool tls_ = false;
    bool tcp_ = false;
    std::string address_;  // listened on beside 127.0.0.1
    int port_ = 5432;
    bool running_ = false;
};

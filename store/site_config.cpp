/*
 * Reads the [Site] section of an ini file into a SiteConfig, and decides by which route a
 * connection string may reach its server. ReadSiteConfig checks who may write the file before it
 * looks at any key; it parses connection= only to catch syntax errors and a password, and keeps
 * the text itself. RouteOf collects the options libpq would use, the string before the service
 * file before the environment, then tells this machine from another and settles the TLS mode. Both
 * go through Parse, so they judge the string in the form the driver hands to libpq. Nothing here
 * opens a connection.
 */
#include "store/site_config.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <QFile>
#include <QSysInfo>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/ini_file.h"
#include "platform/settings_file.h"

namespace store {

// Each ';' becomes a blank, quoted or not: "host=a;dbname=b" is parsed as "host=a dbname=b".
QByteArray AsLibpqReads(const QString& connection) {
    QString text = connection;
    text.replace(u';', u' ');
    return text.toUtf8();
}

namespace {

using Options = std::map<std::string, std::string>;

// The keywords the string sets; false with libpq's reason when it does not parse.
bool Parse(const QString& connection, Options* options, QString* why) {
    char* error = nullptr;
    // The temporary QByteArray lives until the end of this statement, long enough for libpq to
    // read it. On failure libpq may leave error null, which means it ran out of memory.
    PQconninfoOption* parsed = PQconninfoParse(AsLibpqReads(connection).constData(), &error);
    if (parsed == nullptr) {
        *why = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("内存不足");
        if (error) PQfreemem(error);
        return false;
    }
    // libpq returns its whole table of keywords, with a null val for those the string does not
    // set. Skipping these lets AddService and Named tell an unset option from one set to an empty
    // value.
    for (const PQconninfoOption* o = parsed; o->keyword != nullptr; ++o)
        if (o->val != nullptr) (*options)[o->keyword] = o->val;
    PQconninfoFree(parsed);
    return true;
}

QString UserName() {
    const passwd* pw = getpwuid(geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(geteuid());
}

// An empty result means there is no objection to the file.
QString TrustProblem(const QString& path, const struct stat& info) {
    switch (platform::TrustOf(info)) {
        case platform::FileTrust::kWritableByOthers:
            // The mask drops the file type bits: st_mode 0100664 is shown as 0664, in four octal
            // digits.
            return QStringLiteral(
                       "%1 可被组或其他用户改写（权限 %2），不予采用：请运行 chmod go-w %1")
                .arg(path)
                .arg(info.st_mode & 07777, 4, 8, QChar(u'0'));
        case platform::FileTrust::kForeignOwner:
            return QStringLiteral(
                       "%1 属于 uid %2，既不是 root 也不是本用户，不予采用：请运行 sudo chown %3 "
                       "%1")
                .arg(path)
                .arg(info.st_uid)
                .arg(UserName());
        case platform::FileTrust::kTrusted:
            break;
    }
    return QString();
}

// An unset variable and an empty one look the same to the callers.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The section `service` of a pg_service.conf, as libpq reads it; false when the file has none.
bool ReadService(const std::string& path, const std::string& service, Options* found) {
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::ReadOnly)) return false;
    bool inside = false, seen = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            // The section ends at the next header, so a second section of the same name further
            // down is not read.
            if (inside) break;
            inside = line == "[" + QByteArray::fromStdString(service) + "]";
            seen = seen || inside;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // eq <= 0 drops lines without '=' as well as lines with nothing before it.
        if (!inside || eq <= 0) continue;
        // The split is at the first '=', so a value may contain more of them. emplace keeps the
        // first value when a key is repeated.
        found->emplace(line.left(eq).trimmed().toStdString(),
                       line.mid(eq + 1).trimmed().toStdString());
    }
    // True even for a section without entries, which is enough to keep AddService from going on to
    // the system's file.
    return seen;
}

// What a service file adds: only what the string left unset, the user's file before the
// system's.
void AddService(Options* options) {
    std::string service = options->count("service") ? options->at("service") : Env("PGSERVICE");
    if (service.empty()) return;
    std::string user = Env("PGSERVICEFILE");
    if (user.empty()) {
        std::string home = Env("HOME");
        if (home.empty())
            if (const passwd* pw = getpwuid(geteuid())) home = pw->pw_dir;
        user = home + "/.pg_service.conf";
    }
    const std::string sysconf = Env("PGSYSCONFDIR");
    Options found;
    // The two files are never merged: the system's is read only when the user's cannot be opened
    // or lacks the section.
    if (!ReadService(user, service, &found))
        ReadService((sysconf.empty() ? std::string("/etc/postgresql-common") : sysconf) +
                        "/pg_service.conf",
                    service, &found);
    for (const auto& [key, value] : found) options->emplace(key, value);
}

// An option that is present but empty still hides the environment variable.
std::string Named(const Options& options, const char* key, const char* env) {
    const auto it = options.find(key);
    return it != options.end() ? it->second : Env(env);
}

// Empty parts are kept, so positions in the host and hostaddr lists stay matched: "a,,b" gives
// "a", "" and "b". An empty list gives one empty part, so ThisMachine has at least one entry to
// judge.
std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t comma = list.find(',', from);
        parts.push_back(list.substr(from, comma == std::string::npos ? comma : comma - from));
        if (comma == std::string::npos) return parts;
        from = comma + 1;
    }
}

bool Loopback(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// This machine: a socket (a path, an abstract name, libpq's default), localhost, loopback.
bool ThisMachine(const std::string& host, const std::string& hostaddr) {
    const std::vector<std::string> hosts = Split(host);
    const std::vector<std::string> addrs = Split(hostaddr);
    const size_t count = std::max(hosts.size(), addrs.size());
    for (size_t i = 0; i < count; ++i) {
        const std::string h = i < hosts.size() ? hosts[i] : "";
        const std::string a = i < addrs.size() ? addrs[i] : "";
        // libpq connects to hostaddr when it is given, so the name beside it does not count here.
        if (!a.empty()) {
            if (!Loopback(a)) return false;
            continue;
        }
        const bool local = h.empty() || h[0] == '/' || h[0] == '@' ||
                           QByteArray::fromStdString(h).toLower() == "localhost" || Loopback(h);
        if (!local) return false;
    }
    return true;
}

}  // namespace

SiteConfigOutcome ReadSiteConfig(const QString& path) {
    SiteConfigOutcome out;
    const platform::SettingsFile file = platform::ReadSettingsFile(path);
    if (file.state == platform::SettingsFileState::kMissing) return out;
    if (file.state == platform::SettingsFileState::kRefused) {
        out.state = SiteConfigState::kIncomplete;
        out.reason = QStringLiteral("%1 无法读取（%2）").arg(path, file.reason);
        return out;
    }
    // Checked on what was read, not on the name: the file may be swapped in between.
    if (const QString problem = TrustProblem(path, file.info); !problem.isEmpty()) {
        out.state = SiteConfigState::kRefused;
        out.reason = problem;
        return out;
    }
    const QString section = QStringLiteral("Site");
    const auto read = [&](const char* key) {
        return platform::ReadStringFrom(file.bytes, section, QString::fromLatin1(key), QString(),
                                        platform::IniEncoding::kUtf8)
            .trimmed();
    };
    out.config.connection = read("connection");
    out.config.station = read("station");
    out.config.laptop = read("laptop");
    // With this fallback the laptop is not among the settings reported as missing below.
    if (out.config.laptop.isEmpty()) out.config.laptop = QSysInfo::machineHostName();
    const QString insecure = read("insecure").toLower();
    out.config.insecure = insecure == QLatin1String("yes");
    // Any other word, "true" for instance, refuses the file instead of silently counting as no.
    // Case does not matter, and an absent key means no.
    if (!insecure.isEmpty() && !out.config.insecure && insecure != QLatin1String("no")) {
        out.state = SiteConfigState::kRefused;
        out.reason = QStringLiteral("%1 的 insecure= 只能是 yes 或 no").arg(path);
        return out;
    }
    if (!out.config.connection.isEmpty()) {
        Options options;
        QString why;
        if (!Parse(out.config.connection, &options, &why)) {
            out.state = SiteConfigState::kRefused;
            out.reason = QStringLiteral("%1 的 connection= 无法解析（%2）").arg(path, why);
            return out;
        }
        // The test is for the keyword, not its value, so an empty password is refused too.
        if (options.count("password")) {
            out.state = SiteConfigState::kRefused;
            out.reason = QStringLiteral(
                             "%1 的 connection= 含有 password=，不予采用：密码应写在 "
                             "~/.pgpass（权限 0600）或服务文件 pg_service.conf 里")
                             .arg(path);
            return out;
        }
    }
    QStringList missing;
    if (out.config.connection.isEmpty()) missing << QStringLiteral("connection=");
    if (out.config.station.isEmpty()) missing << QStringLiteral("station=");
    if (!missing.isEmpty())
        out.reason = QStringLiteral("%1 的 [Site] 缺少 %2").arg(path, missing.join(u'、'));
    // An incomplete outcome still carries the settings that were found, but usable() returns null
    // for it.
    out.state = out.reason.isEmpty() ? SiteConfigState::kRead : SiteConfigState::kIncomplete;
    return out;
}

// insecure matters only when a weaker mode is named; with no mode at all the connection still gets
// verify-full.
SiteRoute RouteOf(const QString& connection, bool insecure) {
    SiteRoute route;
    route.connection = connection;
    Options options;
    QString why;
    // libpq refuses it before sending anything, in its own words.
    if (!Parse(connection, &options, &why)) return route;
    AddService(&options);
    if (ThisMachine(Named(options, "host", "PGHOST"), Named(options, "hostaddr", "PGHOSTADDR")))
        return route;
    std::string mode = Named(options, "sslmode", "PGSSLMODE");
    // requiressl=1 is libpq's older spelling of sslmode=require. It counts as a named mode, so it
    // needs insecure=yes like the others.
    if (mode.empty() && (Named(options, "requiressl", "PGREQUIRESSL") == "1")) mode = "require";
    if (mode.empty()) {
        // Written into the string itself, the mode outranks whatever libpq reads from a service
        // file or the environment.
        route.connection += QStringLiteral(" sslmode=verify-full");
        return route;
    }
    // verify-ca and verify-full pass unchanged. So does a misspelt mode, which libpq rejects
    // itself.
    if (mode != "disable" && mode != "allow" && mode != "prefer" && mode != "require") return route;
    if (insecure) {
        // Set for require as well, which encrypts but is not taken here as checking the
        // certificate.
        route.plainText = true;
        return route;
    }
    route.refused = true;
    route.reason = QStringLiteral(
                       "sslmode=%1 不验证另一台机器上服务器的证书，密码可能被截获，不予连接："
                       "请改用 sslmode=verify-full，或在 site.ini 里写 insecure=yes")
                       .arg(QString::fromStdString(mode));
    return route;
}

}  // namespace store

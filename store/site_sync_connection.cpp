#include "store/site_sync_connection.h"

#include <libintl.h>
#include <libpq-fe.h>
#include <poll.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "store/site_config.h"
#include "store/site_server.h"

namespace store {

namespace {

// The server's type of a boolean (pg_type.oid).
constexpr Oid kBoolean = 16;

QString Said(const PGconn* conn) {
    return QString::fromUtf8(PQerrorMessage(conn));
}

// connect_timeout as libpq's own blocking connect reads it: 0 for none, at least 2 s; false
// with libpq's words when it is no number.
bool ConnectTimeout(PGconn* conn, int* seconds, QString* why) {
    *seconds = 0;
    PQconninfoOption* options = PQconninfo(conn);
    if (options == nullptr) return true;
    QByteArray value;
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o)
        if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val != nullptr) value = o->val;
    PQconninfoFree(options);
    if (value.isEmpty()) return true;
    const char* text = value.constData();
    while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) ++text;
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text, &end, 10);
    while (end != text && *end != '\0' && std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (end == text || *end != '\0' || errno != 0 || number != static_cast<int>(number)) {
        *why = QStringLiteral("invalid integer value \"%1\" for connection option \"%2\"\n")
                   .arg(QString::fromUtf8(value), QStringLiteral("connect_timeout"));
        return false;
    }
    *seconds = number <= 0 ? 0 : std::max(2, static_cast<int>(number));
    return true;
}

// libpq's own words for a connect timeout, in the language it speaks them (its messages are
// translated, in a text domain named by its major version).
QString TimeoutExpired() {
    const QByteArray domain = "libpq5-" + QByteArray::number(PQlibVersion() / 10000);
    return QString::fromUtf8(dgettext(domain.constData(), "timeout expired\n"));
}

// The address being tried: libpq counts the timeout afresh for each.
QByteArray Attempt(const PGconn* conn) {
    const auto text = [](const char* s) { return QByteArray(s ? s : ""); };
    return text(PQhost(conn)) + '\n' + text(PQport(conn)) + '\n' + text(PQhostaddr(conn));
}

QVariant Value(const PGresult* result, int row, int column) {
    if (PQgetisnull(result, row, column)) return {};
    const char* text = PQgetvalue(result, row, column);
    if (PQftype(result, column) == kBoolean) return QVariant(std::strcmp(text, "t") == 0);
    return QString::fromUtf8(text);
}

}  // namespace

SyncConnection::SyncConnection(int stop, std::function<bool()> stopping)
    : stop_(stop), stopping_(std::move(stopping)) {}

SyncConnection::~SyncConnection() {
    Close();
}

bool SyncConnection::IsOpen() const {
    return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK;
}

void SyncConnection::Close() {
    plainText_ = false;
    // The socket is libpq's non-blocking one: the goodbye is tried once, never waited on.
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = nullptr;
}

bool SyncConnection::Failed(const QString& message) {
    error_ = ServerReason(message);
    return false;
}

bool SyncConnection::Open(const QString& connection, bool insecure) {
    Close();
    error_.clear();
    passwordRefused_ = false;
    const SiteRoute route = RouteOf(connection, insecure);
    if (route.refused) {
        error_ = route.reason;
        return false;
    }
    const auto failed = [this](const QString& message) {
        Failed(message);
        passwordRefused_ = PasswordRefusedIn(message, &error_);
        Close();
        return false;
    };
    // Qt's driver asks for UTF-8 once connected; asked for here, it holds from the first word.
    conn_ = PQconnectStart(AsLibpqReads(SiteConnectionString(route.connection) +
                                        QStringLiteral(" client_encoding=UTF8"))
                               .constData());
    if (conn_ == nullptr) return failed(QStringLiteral("内存不足"));
    if (PQstatus(conn_) == CONNECTION_BAD) return failed(Said(conn_));
    int timeout = 0;
    QString why;
    if (!ConnectTimeout(conn_, &timeout, &why)) return failed(why);
    QByteArray tried;
    Clock::time_point deadline = Clock::time_point::max();
    PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
    while (polled != PGRES_POLLING_OK) {
        if (polled == PGRES_POLLING_FAILED) return failed(Said(conn_));
        if (timeout > 0 && Attempt(conn_) != tried) {
            tried = Attempt(conn_);
            deadline = Clock::now() + std::chrono::seconds(timeout);
        }
        switch (
            WaitFor(polled == PGRES_POLLING_READING, polled == PGRES_POLLING_WRITING, deadline)) {
            case Wait::kReady:
                break;
            case Wait::kStopped:
                Close();
                return false;
            case Wait::kTimedOut:
                // In libpq's words, after the address it names. libpq's blocking connect would go
                // on to the string's next host (or a name's next address); here the next try
                // starts again from the first.
                return failed(Said(conn_) + TimeoutExpired());
            case Wait::kFailed: {
                const QString why = QString::fromLocal8Bit(std::strerror(errno));
                return failed(Said(conn_) + why);
            }
        }
        polled = PQconnectPoll(conn_);
    }
    // Never to block on a statement too large for the socket's buffer at once.
    if (PQsetnonblocking(conn_, 1) != 0) return failed(Said(conn_));
    plainText_ = route.plainText;
    return true;
}

SyncConnection::Wait SyncConnection::WaitFor(bool read, bool write, Clock::time_point deadline) {
    for (;;) {
        if (stopping_()) return Wait::kStopped;
        const int socket = PQsocket(conn_);
        if (socket < 0) {
            errno = EBADF;
            return Wait::kFailed;
        }
        pollfd fds[2] = {
            {socket, static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0},
            {stop_, POLLIN, 0},
        };
        int ms = -1;
        if (deadline != Clock::time_point::max()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return Wait::kTimedOut;
            ms = static_cast<int>(std::min<long long>(left, INT_MAX));
        }
        // Without a descriptor to poll, the stop is looked at ten times a second.
        if (stop_ < 0) ms = ms < 0 ? 100 : std::min(ms, 100);
        const int ready = ::poll(fds, stop_ < 0 ? 1 : 2, ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Wait::kFailed;
        }
        if (stop_ >= 0 && fds[1].revents != 0) return Wait::kStopped;
        if (fds[0].revents != 0) return Wait::kReady;
    }
}

PGresult* SyncConnection::Answer() {
    const auto failed = [this](PGresult* partial, const QString& message) -> PGresult* {
        PQclear(partial);
        Failed(message);
        return nullptr;
    };
    // A batch may be more than the socket takes at once; the server's words meanwhile are read.
    for (;;) {
        const int flushed = PQflush(conn_);
        if (flushed == 0) break;
        if (flushed < 0) return failed(nullptr, Said(conn_));
        if (WaitFor(true, true) != Wait::kReady || !PQconsumeInput(conn_))
            return failed(nullptr, Said(conn_));
    }
    PGresult* answer = nullptr;
    for (;;) {
        while (PQisBusy(conn_)) {
            if (WaitFor(true, false) != Wait::kReady || !PQconsumeInput(conn_))
                return failed(answer, Said(conn_));
        }
        PGresult* next = PQgetResult(conn_);
        if (next == nullptr) break;
        // One statement, one result; of more, an error is what counts.
        if (answer == nullptr || PQresultStatus(next) == PGRES_FATAL_ERROR) {
            PQclear(answer);
            answer = next;
        } else {
            PQclear(next);
        }
    }
    if (answer == nullptr) return failed(nullptr, Said(conn_));
    return answer;
}

bool SyncConnection::Exec(const QString& sql, const QVariantList& values, QVariant* first) {
    if (!IsOpen()) return Failed(conn_ ? Said(conn_) : QString());
    std::vector<QByteArray> texts(values.size());
    std::vector<const char*> params(values.size(), nullptr);
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (values[i].isNull()) continue;
        texts[i] = values[i].toString().toUtf8();
        params[i] = texts[i].constData();
    }
    if (!PQsendQueryParams(conn_, sql.toUtf8().constData(), static_cast<int>(values.size()),
                           nullptr, params.data(), nullptr, nullptr, 0))
        return Failed(Said(conn_));
    PGresult* const result = Answer();
    if (result == nullptr) return false;
    const ExecStatusType status = PQresultStatus(result);
    bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok) {
        const char* said = PQresultErrorMessage(result);
        Failed(said && *said ? QString::fromUtf8(said) : Said(conn_));
    } else if (first != nullptr) {
        if (PQntuples(result) > 0 && PQnfields(result) > 0)
            *first = Value(result, 0, 0);
        else
            ok = Failed(QString());
    }
    PQclear(result);
    return ok;
}

bool SyncConnection::Commit() {
    if (!IsOpen()) return Failed(conn_ ? Said(conn_) : QString());
    if (!PQsendQuery(conn_, "COMMIT")) return Failed(Said(conn_));
    PGresult* const result = Answer();
    if (result == nullptr) return false;
    bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!ok)
        Failed(QString::fromUtf8(PQresultErrorMessage(result)));
    else if (std::strcmp(PQcmdStatus(result), "ROLLBACK") == 0)
        ok = Failed(QStringLiteral("Could not commit transaction"));
    PQclear(result);
    return ok;
}

}  // namespace store

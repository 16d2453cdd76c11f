/*
 * Sends entries to the POSIX system log. Each Write builds one syslog line and sends it as a
 * single datagram to /dev/log, over a socket that is opened for that call and closed by CSocket's
 * destructor. GetSystemLog returns one CSyslog per process, created on first use.
 */
#include "QVWin32/SystemLog.h"

#include "QVWin32/CWin32Exception.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

namespace QVWin32
{

// The severities go on the wire as these syslog levels, so the constants must equal them.
static_assert(LOG_SEVERITY_ERROR == LOG_ERR && LOG_SEVERITY_INFORMATION == LOG_INFO);

namespace
{
constexpr const char* kLogSocket = "/dev/log";

class CSocket
{
public:
    CSocket() : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;
    ~CSocket()
    {
        if (fd_ >= 0)
        {
            ::close(fd_);
        }
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

class CSyslog final : public ISystemLog
{
public:
    void Write(int severity, const std::string& ident, const std::string& message) override
    {
        constexpr const char16_t* kFunction = u"QVWin32::CSyslog::Write";
        char stamp[32] = {};
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
        // LOG_PRIMASK keeps only the level bits. For example, an error (3) under facility user (8)
        // gives priority 11, so the line starts "<11>", followed by the local stamp, ident[pid]:
        // and the message.
        std::string datagram(1, '<');
        datagram.append(std::to_string(LOG_USER | (severity & LOG_PRIMASK)))
            .append(">")
            .append(stamp)
            .append(" ")
            .append(ident);
        datagram.append("[").append(std::to_string(::getpid())).append("]: ").append(message);
        CSocket socket;
        if (socket.Get() < 0)
        {
            CWin32Exception::ThrowLastError(std::nullopt, QV_SITE(kFunction));
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The brace initializer zero-fills sun_path, and strncpy leaves its last byte alone, so
        // the path stays terminated.
        std::strncpy(address.sun_path, kLogSocket, sizeof address.sun_path - 1);
        ssize_t sent;
        do
        {
            // MSG_NOSIGNAL stops a failed send from raising SIGPIPE, and an interrupted send is
            // repeated.
            sent = ::sendto(socket.Get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } while (sent < 0 && errno == EINTR);
        if (sent < 0)
        {
            CWin32Exception::ThrowLastError(std::nullopt, QV_SITE(kFunction));
        }
    }
};
} // namespace

ISystemLog& GetSystemLog()
{
    static CSyslog log;
    return log;
}

} // namespace QVWin32

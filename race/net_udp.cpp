// net_udp.cpp -- UDP on POSIX sockets with the Windows socket layer's error texts
#include "race/net_udp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

// Wraps IPv4 datagram sockets so that sends and receives do not wait, and turns errno values into
// Windows-style texts in two steps: errno to a number, then number to text. Opening, sending and
// receiving report failures through the shared g_net_error; resolving, opening and receiving clear
// it first, while a successful send leaves it as it was. A caller resolves an address, opens a
// socket, then sends and polls, telling an idle socket from a failure by -1 with a null text.
const char *g_net_error;

int net_udp_wsa_error(int error)
{
    switch (error) {
    case EINTR:
        return 10004;
    case EAGAIN:
        return 10035;
#if EWOULDBLOCK != EAGAIN
    // Where both names share one value, as on Linux, a second case label for it would not compile,
    // hence the guard.
    case EWOULDBLOCK:
        return 10035;
#endif
    case EFAULT:
        return 10014;
    case EINVAL:
        return 10022;
    case EINPROGRESS:
        return 10036;
    case ENOTSOCK:
    case EBADF:
        return 10038;
    case EMSGSIZE:
        return 10040;
    case EOPNOTSUPP:
        return 10045;
    case ENETDOWN:
        return 10050;
    case ENETRESET:
        return 10052;
    case ECONNRESET:
    case ECONNREFUSED:
        return 10054;
    case EISCONN:
        return 10056;
    case ESHUTDOWN:
    case EPIPE:
        return 10058;
    case ETIMEDOUT:
        return 10060;
    default:
        return 0;
    }
}

const char *net_udp_error_text(int wsa_error)
{
    switch (wsa_error) {
    case 10004:
    case 10035:
        // An interrupted call or an empty queue counts as no error, so a polling caller can read
        // null as nothing to do.
        return nullptr;
    case 10014:
        return "WSAEFAULT";
    case 10022:
        return "WSAEINVAL";
    case 10036:
        return "WSAEINPROGRESS";
    case 10038:
        return "WSAENOTSOCK";
    case 10040:
        return "WSAEMSGSIZE";
    case 10045:
        return "WSAEOPNOTSUPP";
    case 10050:
        return "WSAENETDOWN";
    case 10052:
        return "WSAENETRESET";
    case 10054:
        return "WSAECONNRESET";
    case 10056:
        return "WSAEISCONN";
    case 10058:
        return "WSAESHUTDOWN";
    case 10060:
        return "WSAETIMEDOUT";
    case 10093:
        return "WSANOTINITIALISED";
    default:
        return "Programmer too lazy error";
    }
}

static void set_error(int error)
{
    g_net_error = net_udp_error_text(net_udp_wsa_error(error));
}

int net_udp_resolve(UdpAddress *address, const char *text, int default_port)
{
    g_net_error = nullptr;
    memset(address, 0, sizeof *address);
    address->length = 16;
    std::string host = text;
    long port = default_port;
    size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        char *end;
        const char *digits = text + colon + 1;
        long p = strtol(digits, &end, 10);
        // "host:2000" gives port 2000 and the host "host"; in "host:" no digit is read, so end
        // equals digits and both the default port and the whole text stay.
        if (end != digits && p >= -2147483647L - 1 && p <= 2147483647L) { // "%d" read a number
            port = p;
            host.resize(colon);
        }
    }
    // Checked before the cast to uint16_t below, which would turn 65537 into port 1. A failure
    // here or in the lookup leaves g_net_error null.
    if (port < 1 || port > 65535) return 0;
    addrinfo hints, *found = nullptr;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return 0;
    address->addr = *(const sockaddr_in *)(const void *)found->ai_addr;
    freeaddrinfo(found);
    address->addr.sin_family = AF_INET;
    address->addr.sin_port = htons((uint16_t)port);
    return 1;
}

int net_udp_open(void)
{
    g_net_error = nullptr;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        set_error(errno);
        return -1;
    }
    // The present flags are read first so that O_NONBLOCK is added to them; if either call fails
    // the socket is closed, not leaked.
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) {
        set_error(errno);
        close(s);
        return -1;
    }
    return s;
}

int net_udp_send(int socket, const void *bytes, int length, const UdpAddress *address)
{
    ssize_t n = sendto(socket, bytes, (size_t)(length < 0 ? 0 : length), 0,
                       (const sockaddr *)(const void *)&address->addr, sizeof address->addr);
    if (n < 0) {
        set_error(errno);
        return -1;
    }
    return (int)n;
}

int net_udp_recv(int socket, void *buffer, int size, UdpAddress *address)
{
    g_net_error = nullptr;
    socklen_t length = sizeof address->addr;
    memset(address, 0, sizeof *address);
    // MSG_TRUNC: the result is the datagram's whole length, so a cut one can be told apart
    ssize_t n = recvfrom(socket, buffer, (size_t)(size < 0 ? 0 : size), MSG_TRUNC,
                         (sockaddr *)(void *)&address->addr, &length);
    address->length = (int)length;
    if (n < 0) {
        set_error(errno);
        return -1;
    }
    // With a size of 1023, a datagram of 1500 bytes gives n = 1500 while the buffer holds its
    // first 1023 bytes, so it is refused whole.
    if (n > size) {
        g_net_error = net_udp_error_text(10040);
        return -1;
    }
    return (int)n;
}

void net_udp_close(int socket)
{
    if (socket >= 0) close(socket);
}

void net_udp_cleanup(void) {}

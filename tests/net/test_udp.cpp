// test_udp.cpp -- the UDP layer on real loopback sockets: resolving, empty sockets, datagrams
// too long for the buffer, and the error table
#include "race/net_udp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{

// A socket of ours bound to 127.0.0.1 on a port the system picks, and its address.
struct Peer {
    int socket = -1;
    UdpAddress address{};
    Peer()
    {
        socket = net_udp_open();
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        // When bind fails, address stays zeroed with length 0, but the socket is still open and
        // the destructor closes it.
        if (bind(socket, (sockaddr *)&a, sizeof a) != 0) return;
        socklen_t n = sizeof a;
        // bind was given port 0, so the real port has to be read back here; without this, address
        // would hold port 0 and no test could send to it.
        getsockname(socket, (sockaddr *)&a, &n);
        address.length = 16;
        address.addr = a;
    }
    ~Peer() { net_udp_close(socket); }
};

} // namespace

TEST(Udp, ResolveSplitsAtTheLastColonWithTheDefaultPort)
{
    // A port must lie in 1 to 65535, and a colon with nothing after it fails instead of taking the
    // default. The port column of a failing row is never compared.
    const struct {
        const char *text;
        int ok, port;
    } cases[] = {
        {"127.0.0.1:20000", 1, 20000}, {"127.0.0.1", 1, 19800},
        {"localhost:1", 1, 1},         {"127.0.0.1:65535", 1, 65535},
        {"127.0.0.1:", 0, 0},          {"127.0.0.1:70000", 0, 0},
        {"127.0.0.1:0", 0, 0},         {"127.0.0.1:-5", 0, 0},
        {"127.0.0.1:x", 0, 0},         {"", 0, 0},
    };
    for (const auto &c : cases) {
        UdpAddress a;
        // The filler makes sure that a length of 16 was written by the call, which is checked for
        // failing names too, before the loop skips them.
        memset(&a, 0x55, sizeof a);
        EXPECT_EQ(net_udp_resolve(&a, c.text, 19800), c.ok) << c.text;
        EXPECT_EQ(a.length, 16) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(a.addr.sin_family, AF_INET);
        EXPECT_EQ(ntohs(a.addr.sin_port), c.port) << c.text;
        EXPECT_EQ(ntohl(a.addr.sin_addr.s_addr), INADDR_LOOPBACK) << c.text;
    }
}

TEST(Udp, EmptySocketGivesMinusOneAndNoText)
{
    Peer p;
    ASSERT_GE(p.socket, 0);
    char buf[64];
    UdpAddress from;
    // A planted text shows that the receive clears the error itself: -1 with a null text means
    // nothing was waiting, -1 with a text means a real failure.
    g_net_error = "stale";
    EXPECT_EQ(net_udp_recv(p.socket, buf, sizeof buf, &from), -1);
    EXPECT_EQ(g_net_error, nullptr);
}

TEST(Udp, TooLongDatagramIsDroppedWithMsgSizeAndTheNextComesWhole)
{
    Peer server, client;
    ASSERT_GE(server.socket, 0);
    // 2000 bytes exceed the 1023-byte buffer below, 300 fit. The small one counts up and wraps at
    // 256 (byte 299 is 43), so shifted data or 0xab left over from the big one fails the memcmp.
    std::vector<unsigned char> big(2000, 0xab), small(300);
    for (size_t i = 0; i < small.size(); i++)
        small[i] = (unsigned char)i;
    ASSERT_EQ(net_udp_send(client.socket, big.data(), (int)big.size(), &server.address), 2000);
    ASSERT_EQ(net_udp_send(client.socket, small.data(), (int)small.size(), &server.address), 300);
    std::vector<unsigned char> buf(1023);
    UdpAddress from;
    // This failed call still uses up the big datagram, so the next receive gets the small one and
    // the last finds the queue empty, with no tail of the big one left.
    EXPECT_EQ(net_udp_recv(server.socket, buf.data(), (int)buf.size(), &from), -1);
    ASSERT_NE(g_net_error, nullptr);
    EXPECT_STREQ(g_net_error, "WSAEMSGSIZE");
    EXPECT_EQ(net_udp_recv(server.socket, buf.data(), (int)buf.size(), &from), 300);
    EXPECT_EQ(g_net_error, nullptr);
    EXPECT_EQ(memcmp(buf.data(), small.data(), 300), 0);
    EXPECT_EQ(from.length, 16);
    // Both ports are in network byte order, so they compare without conversion.
    EXPECT_EQ(from.addr.sin_port, client.address.addr.sin_port);
    EXPECT_EQ(net_udp_recv(server.socket, buf.data(), (int)buf.size(), &from), -1);
    EXPECT_EQ(g_net_error, nullptr);
}

TEST(Udp, ErrorsMapToTheWindowsNamesByErrno)
{
    const struct {
        int error;
        const char *text;
    } cases[] = {
        {EINTR, nullptr},
        {EAGAIN, nullptr},
        {EFAULT, "WSAEFAULT"},
        {EINVAL, "WSAEINVAL"},
        {EINPROGRESS, "WSAEINPROGRESS"},
        {ENOTSOCK, "WSAENOTSOCK"},
        {EMSGSIZE, "WSAEMSGSIZE"},
        {EOPNOTSUPP, "WSAEOPNOTSUPP"},
        {ENETDOWN, "WSAENETDOWN"},
        {ENETRESET, "WSAENETRESET"},
        {ECONNRESET, "WSAECONNRESET"},
        {EISCONN, "WSAEISCONN"},
        {ESHUTDOWN, "WSAESHUTDOWN"},
        {ETIMEDOUT, "WSAETIMEDOUT"},
        {ENOMEM, "Programmer too lazy error"},
    };
    for (const auto &c : cases) {
        // Two steps are tested together: errno to WSA number, then number to text. EINTR and
        // EAGAIN must end in no text, like an empty socket, and ENOMEM in the fallback text.
        const char *t = net_udp_error_text(net_udp_wsa_error(c.error));
        if (!c.text)
            EXPECT_EQ(t, nullptr) << c.error;
        else
            EXPECT_STREQ(t, c.text) << c.error;
    }
    // Passed as a number because no errno in the table leads to this text.
    EXPECT_STREQ(net_udp_error_text(10093), "WSANOTINITIALISED");
    // a closed socket: the send fails with a text, the receive too
    int s = net_udp_open();
    ASSERT_GE(s, 0);
    // s keeps its old number after the close, so a descriptor opened and kept before the send
    // could take that number and the send would no longer fail as expected.
    net_udp_close(s);
    UdpAddress a;
    ASSERT_EQ(net_udp_resolve(&a, "127.0.0.1:9", 19800), 1);
    EXPECT_EQ(net_udp_send(s, "x", 1, &a), -1);
    EXPECT_STREQ(g_net_error, "WSAENOTSOCK");
}

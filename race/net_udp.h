// net_udp.h -- non-blocking UDP sockets, name resolution with a default port, error texts
//
// A thin layer over POSIX sockets for the race-server client and the menus. Errors leave a
// text in g_net_error, named as the Windows socket errors the messages have always shown
// ("WSAEMSGSIZE" and so on); nothing waiting or an interrupted call leaves it null.
#pragma once

#include <netinet/in.h>

// The address length (16) and an IPv4 socket address.
struct UdpAddress {
    int length;
    sockaddr_in addr;
};

// The text of the last error, null when there was none or there was merely nothing to do.
extern const char *g_net_error;

// "host", "host:port" (the last ":" splits; the port read as "%d", 1..65535) or a text whose
// part after its last ":" is no number (then the whole text is the host); the first IPv4
// address of the host. 1, or 0 when the host is unknown or the port out of range.
int net_udp_resolve(UdpAddress *address, const char *text, int default_port);

// A non-blocking datagram socket, or -1 (g_net_error set).
int net_udp_open(void);

// Bytes sent, or -1 (g_net_error set).
int net_udp_send(int socket, const void *bytes, int length, const UdpAddress *address);

// One datagram into buffer (size bytes) with its sender: its length, or -1 when nothing is
// waiting (g_net_error null) or on failure. A datagram longer than size is dropped whole: -1
// with "WSAEMSGSIZE", and the next receive gets the next datagram.
int net_udp_recv(int socket, void *buffer, int size, UdpAddress *address);

void net_udp_close(int socket);

// Nothing to release here (the Windows socket library needed it); kept for shut-down's order.
void net_udp_cleanup(void);

// The error text for a Windows socket error number, null for 10004 and 10035.
const char *net_udp_error_text(int wsa_error);
// The Windows socket error number an errno value stands for (EAGAIN -> 10035, ...).
int net_udp_wsa_error(int error);

// Test support: the IPv4 address of port on 127.0.0.1 (port 0: a free port
// chosen by bind).
#ifndef SECS_TEST_LOOPBACKADDRESS_H
#define SECS_TEST_LOOPBACKADDRESS_H

#include <netinet/in.h>

#include <cstdint>

inline sockaddr_in loopbackAddress(int port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

#endif

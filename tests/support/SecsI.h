// Test support: SECS-I devices of this process on pseudo-terminals, alone
// against a scripted peer or in pairs joined by the null-modem relay.
#ifndef SECS_TEST_SECSI_H
#define SECS_TEST_SECSI_H

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "DeviceParameter.h"
#include "NullModem.h"
#include "ZS2Device.h"
#include "ZS2Serial.h"

// 9600 bit/s, 8 data bits, 1 stop bit, no parity; short timers for tests:
// T2 300 ms, T3 5 s, T4 1 s; device id 1.
inline SerialParameter serialParameter(bool isHost, const std::string& port)
{
    SerialParameter p;
    p.xmlFile[0] = '\0';
    p.deviceId = 1;
    p.isHost = isHost ? 1 : 0;
    p.protocol = 2;
    std::strncpy(p.port, port.c_str(), sizeof p.port - 1);
    p.dataBits = 8;
    p.stopBits = 1;
    p.t2 = 300;
    p.t3 = 5000;
    p.t4 = 1000;
    return p;
}

inline ZS2Serial* serialOf(ZS2Device& device)
{
    return static_cast<ZS2Serial*>(device.getDriver());
}

// A host and an equipment on the two ends of a null modem. Throws when
// either cannot start.
struct SerialPair {
    // baud: the rate of both ports, and of the modem when paced.
    explicit SerialPair(int t2 = 300, int baud = 9600, bool paced = false)
        : equipment(new ZS2Device), host(new ZS2Device)
    {
        if (paced)
            modem.baud(baud);
        SerialParameter e = serialParameter(false, modem.endA());
        SerialParameter h = serialParameter(true, modem.endB());
        e.t2 = h.t2 = t2;
        e.baudRate = h.baudRate = baud;
        if (equipment->initialize(&e) != 0)
            throw std::runtime_error("the equipment did not start");
        if (host->initialize(&h) != 0)
            throw std::runtime_error("the host did not start");
    }

    // The devices go before the line they use.
    ~SerialPair()
    {
        host.reset();
        equipment.reset();
    }

    secs_tools::NullModem modem;
    std::unique_ptr<ZS2Device> equipment;
    std::unique_ptr<ZS2Device> host;
};

#endif

// Test support: HSMS devices of this process on 127.0.0.1, the equipment
// passive on a free port, the host active against it.
#ifndef SECS_TEST_HSMS_H
#define SECS_TEST_HSMS_H

#include <cstring>
#include <memory>
#include <stdexcept>

#include "DeviceParameter.h"
#include "ZS2Device.h"
#include "ZS2Socket.h"

// Short timers for tests: T3 5 s, T5 100 ms, T6 500 ms, T7 1 s, T8 500 ms.
inline SocketParameter hsmsParameter(bool isHost, int mode, int port)
{
    SocketParameter p;
    p.xmlFile[0] = '\0';
    p.deviceId = 1;
    p.isHost = isHost ? 1 : 0;
    p.mode = mode;
    p.port = port;
    std::strcpy(p.ipAddress, "127.0.0.1");
    p.t3 = 5000;
    p.t5 = 100;
    p.t6 = 500;
    p.t7 = 1000;
    p.t8 = 500;
    return p;
}

inline ZS2Socket* socketOf(ZS2Device& device)
{
    return static_cast<ZS2Socket*>(device.getDriver());
}

// An equipment listening on 127.0.0.1 and a host connected to it; both
// selected when the constructor returns. Throws when either cannot start.
struct HsmsPair {
    explicit HsmsPair(SocketParameter equipmentSettings = hsmsParameter(false, 2, 0),
                      SocketParameter hostSettings = hsmsParameter(true, 0, 0))
        : equipment(new ZS2Device), host(new ZS2Device)
    {
        if (equipment->initialize(&equipmentSettings) != 0)
            throw std::runtime_error("the equipment did not start");
        port = socketOf(*equipment)->localPort(5000);
        hostSettings.port = port;
        if (host->initialize(&hostSettings) != 0)
            throw std::runtime_error("the host did not start");
    }

    // Waits (five seconds at most) until both sides are selected.
    bool selected() const
    {
        for (int i = 0; i < 5000; ++i) {
            if (socketOf(*host)->getStatus() == ZS2Socket::SELECTED &&
                socketOf(*equipment)->getStatus() == ZS2Socket::SELECTED)
                return true;
            usleep(1000);
        }
        return false;
    }

    std::unique_ptr<ZS2Device> equipment;
    std::unique_ptr<ZS2Device> host;
    int port = 0;
};

#endif

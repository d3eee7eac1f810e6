// Test support: a passive HSMS equipment of this library on a free port of
// 127.0.0.1, selected by a raw host peer when the constructor returns.
#ifndef SECS_TEST_SELECTEDEQUIPMENT_H
#define SECS_TEST_SELECTEDEQUIPMENT_H

#include <memory>
#include <stdexcept>

#include "Hsms.h"
#include "RawHsmsPeer.h"
#include "RuntimeHelpers.h"

// The equipment with T3 of t3Ms; selectRsp is the Select.rsp the peer read.
// Throws when the equipment cannot start or is not selected.
struct SelectedEquipment {
    explicit SelectedEquipment(long t3Ms = 5000) : device(new ZS2Device)
    {
        SocketParameter settings = hsmsParameter(false, 2, 0);
        settings.t3 = t3Ms;
        if (device->initialize(&settings) != 0 || !peer.connect(socketOf(*device)->localPort(5000), 5000) ||
            !peer.sendFrame({0xFF, 0xFF, 0, 0, 0, 0x01, 0, 0, 0x53, 0x01}) || !peer.readFrame(selectRsp) ||
            !eventually([&] { return socketOf(*device)->getStatus() == ZS2Socket::SELECTED; }))
            throw std::runtime_error("the equipment was not selected");
    }

    std::unique_ptr<ZS2Device> device;
    RawHsmsPeer peer;
    Frame selectRsp;
};

#endif

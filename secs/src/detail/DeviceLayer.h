// The three points where the convenience layer (ZS2Session) meets the device
// runtime. A plain ZS2Device has no layer and behaves as if these hooks were
// not there; a session registers itself for the lifetime of its threads.
// Internal to the library.
#ifndef SECS_DETAIL_DEVICELAYER_H
#define SECS_DETAIL_DEVICELAYER_H

#include "ZS2Device.h"

class ZS2Message;
class ZS2MessageInfo;

namespace secs_detail {

class DeviceLayer {
public:
    // A result record about to be listed for receive(), in whichever runtime
    // thread ends the event (receiver, timer, sender, reading thread). True
    // when the layer took it; it then owns the record. Never blocks.
    virtual bool take(ZS2MessageInfo* record) = 0;
    // The link's state changed (ZS2Socket::Status values; SECS-I uses
    // NOT_CONNECTED and SELECTED for a port lost and opened), in the
    // driver's reading thread or the thread that opens or closes the driver.
    virtual void linkChanged(int state) = 0;
    // The runtime has queued a stream 9 message of its own (S9F1 to
    // S9F11), in the thread that found the fault (receiver, reading or
    // timer thread). The message is lent for the call. Never blocks.
    virtual void runtimeSent(const ZS2Message& message) = 0;

protected:
    ~DeviceLayer() = default;
};

inline void linkChanged(ZS2Device* device, int state)
{
    if (DeviceLayer* layer = device ? device->layer() : nullptr)
        layer->linkChanged(state);
}

inline void runtimeSent(ZS2Device* device, const ZS2Message& message)
{
    if (DeviceLayer* layer = device ? device->layer() : nullptr)
        layer->runtimeSent(message);
}

}  // namespace secs_detail

#endif

// Everything an application of the library includes: the device and its
// convenience layer (ZS2Session: waiting for the link, requests, handlers),
// the message builder, messages, their items and SML text, the result
// records, the connection parameters, the log and the timer service.
#ifndef SECS_H
#define SECS_H

#include "DeviceParameter.h"
#include "ZS2Build.h"
#include "ZS2Device.h"
#include "ZS2ListItem.h"
#include "ZS2Log.h"
#include "ZS2Message.h"
#include "ZS2MessageInfo.h"
#include "ZS2Session.h"
#include "ZS2TimerService.h"
#include "ZS2ToString.h"

#endif

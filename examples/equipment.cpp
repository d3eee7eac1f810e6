// An HSMS equipment (SEMI E37, passive) that serves one host: it answers
// S1F13 with S1F14 and the remote command S2F41 with S2F42, reports the start
// of the command's lot with the event report S6F11, reads the host's S6F12,
// answers S1F1 with S1F2, and ends when the host separates. Every message is
// printed in SML.
//
//   equipment [PORT]     on 127.0.0.1, default 5000; 0 takes a free port
#include <ace/Log_Msg.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "DeviceParameter.h"
#include "ZS2Build.h"
#include "ZS2Device.h"
#include "ZS2ListItem.h"
#include "ZS2Message.h"
#include "ZS2MessageInfo.h"
#include "ZS2Socket.h"
#include "ZS2TimerService.h"
#include "ZS2ToString.h"

using namespace ZS2Build;
typedef std::unique_ptr<ZS2Message> MessagePtr;

// The message stays ours: the device encodes it at once. A primary with the
// wait bit gets its reply, or the T3 time-out, as a record from receive.
void send(ZS2Device& device, ZS2Message& m)
{
    std::printf("E->H %s\n", toString(m, ZS2InterpBase::SML_FORM).c_str());
    if (device.send(&m) == -1)
        throw std::runtime_error(m.name() + " could not be sent");
}

// The next message received within `seconds`: a primary of the host or the
// reply to ours; null when none came or the link ended. Ours once taken.
MessagePtr next(ZS2Device& device, int seconds)
{
    ZS2MessageInfo info;
    ACE_Time_Value limit(seconds);
    device.receiveWithLimit(info, &limit);
    MessagePtr m(info.getMessageAndClear());
    if (m)
        std::printf("H->E %s\n", toString(*m, ZS2InterpBase::SML_FORM).c_str());
    return m;
}

// S1F13 Establish Communications and S1F1 Are You There, answered at any
// time with the model and software revision (COMMACK 0 before them in S1F14).
void identify(ZS2Device& device, ZS2Message& m)
{
    if (m.sf() == 0x010D)
        send(device, *reply(m, L(B(0), L(A("TOOL-1"), A("1.0.3")))));
    else if (m.sf() == 0x0101)
        send(device, *reply(m, L(A("TOOL-1"), A("1.0.3"))));
}

int main(int argc, char** argv)
{
    // The library logs its progress at debug priority; show warnings and errors only.
    ACE_LOG_MSG->priority_mask(LM_WARNING | LM_ERROR | LM_CRITICAL | LM_ALERT | LM_EMERGENCY, ACE_Log_Msg::PROCESS);
    ZS2TimerService::start();   // the thread of the protocol timers, before any device
    int status = 0;
    try {
        SocketParameter p;
        p.mode = 2;              // passive, listening on ipAddress only
        std::snprintf(p.ipAddress, sizeof p.ipAddress, "127.0.0.1");
        p.port = argc > 1 ? std::atoi(argv[1]) : 5000;
        p.xmlFile[0] = '\0';     // the built-in SEMI E5 definitions alone
        p.t3 = 5000;
        ZS2Device device;
        if (device.initialize(&p) != 0)
            throw std::runtime_error("cannot listen on port " + std::to_string(p.port));
        ZS2Socket* hsms = static_cast<ZS2Socket*>(device.getDriver());
        std::printf("listening on 127.0.0.1:%d\n", hsms->localPort(5000));
        std::fflush(stdout);

        // The host's primaries until its remote command.
        MessagePtr m;
        while ((m = next(device, 30)) && m->sf() != 0x0229)
            identify(device, *m);
        if (!m)
            throw std::runtime_error("no S2F41 from the host");

        // S2F41: RCMD and its CPNAME/CPVAL pairs. HCACK 0 accepts the command
        // and refuses no parameter (an empty list of CPNAME/CPACK pairs).
        std::string command, lot;
        m->valueOf("RCMD", command);
        for (const ZS2ListItem* pair : m->findRows("CPNAME")) {
            std::string name;
            if (pair->valueOf("CPNAME", name) && name == "LOTID")
                pair->valueOf("CPVAL", lot);
        }
        std::printf("command %s, lot %s\n", command.c_str(), lot.c_str());
        send(device, *reply(*m, L(B(0), L())));

        // S6F11: DATAID 1, CEID 4001, report 100 with the lot; the host
        // accepts it with S6F12 ACKC6 0.
        send(device, *message(0x060B, L(U4(1), U4(4001), L(L(U4(100), L(A(lot)))))));
        MessagePtr s6f12 = next(device, 10);
        unsigned char ackc6 = 1;
        if (!s6f12 || s6f12->sf() != 0x060C || !s6f12->valueOf("ACKC6", ackc6) || ackc6 != 0)
            throw std::runtime_error("S6F11 not accepted by the host");
        std::printf("S6F12 ACKC6 0\n");

        // Until the host's Separate.req closes the connection, which ends a
        // pending receive at once.
        for (int second = 0; second < 10 && hsms->isOpened(); ++second)
            if ((m = next(device, 1)))
                identify(device, *m);
        std::printf(hsms->isOpened() ? "no Separate.req within 10 s\n" : "separated by the host\n");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "equipment: %s\n", failure.what());
        status = 1;
    }
    ZS2TimerService::stop();    // after the device is gone
    return status;
}

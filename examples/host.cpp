// An HSMS host (SEMI E37, active) that connects to an equipment, establishes
// communications (S1F13/S1F14), sends the remote command START with a lot and
// a recipe (S2F41/S2F42), accepts the equipment's event report (S6F11/S6F12),
// asks whether it is there (S1F1/S1F2) and separates. Every message is
// printed in SML.
//
//   host [HOST [PORT]]   default 127.0.0.1 5000
#include <ace/Log_Msg.h>
#include <unistd.h>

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
    std::printf("H->E %s\n", toString(m, ZS2InterpBase::SML_FORM).c_str());
    if (device.send(&m) == -1)
        throw std::runtime_error(m.name() + " could not be sent");
}

// The next message received within 10 s, which must be the one named; ours
// once taken.
MessagePtr expect(ZS2Device& device, const std::string& name)
{
    ZS2MessageInfo info;
    ACE_Time_Value limit(10);
    device.receiveWithLimit(info, &limit);
    MessagePtr m(info.getMessageAndClear());
    if (!m || m->name() != name)
        throw std::runtime_error("expected " + name + ", received " + (m ? m->name() : "nothing"));
    std::printf("E->H %s\n", toString(*m, ZS2InterpBase::SML_FORM).c_str());
    return m;
}

int main(int argc, char** argv)
{
    // The library logs its progress at debug priority; show warnings and errors only.
    ACE_LOG_MSG->priority_mask(LM_WARNING | LM_ERROR | LM_CRITICAL | LM_ALERT | LM_EMERGENCY, ACE_Log_Msg::PROCESS);
    ZS2TimerService::start();   // the thread of the protocol timers, before any device
    int status = 0;
    try {
        SocketParameter p;      // mode 0: active
        std::snprintf(p.ipAddress, sizeof p.ipAddress, "%s", argc > 1 ? argv[1] : "127.0.0.1");
        p.port = argc > 2 ? std::atoi(argv[2]) : 5000;
        p.isHost = 1;
        p.xmlFile[0] = '\0';    // the built-in SEMI E5 definitions alone
        p.t3 = 5000;
        ZS2Device device;
        if (device.initialize(&p) != 0)
            throw std::runtime_error("cannot start the connection");
        // The driver connects and selects the session in its own thread.
        ZS2Socket* hsms = static_cast<ZS2Socket*>(device.getDriver());
        for (int ms = 0; ms < 10000 && hsms->getStatus() != ZS2Socket::SELECTED; ms += 10)
            usleep(10000);
        if (hsms->getStatus() != ZS2Socket::SELECTED)
            throw std::runtime_error("no session selected within 10 s");
        std::printf("selected %s:%d\n", p.ipAddress, p.port);

        // S1F13: the host's list is empty; S1F14 says COMMACK, MDLN, SOFTREV.
        send(device, *message(0x010D, L()));
        unsigned char commack = 1;
        if (!expect(device, "S1F14")->valueOf("COMMACK", commack) || commack != 0)
            throw std::runtime_error("communication refused");

        // S2F41 START with two CPNAME/CPVAL pairs, named by the definition.
        // S2F42 gives HCACK and a CPNAME/CPACK pair for each parameter refused.
        send(device, *message(0x0229, L(A("START"), L(L(A("LOTID"), A("LOT-0001")), L(A("RECIPE"), A("ETCH-5"))))));
        MessagePtr s2f42 = expect(device, "S2F42");
        unsigned char hcack = 0xFF, cpack = 0;
        s2f42->valueOf("HCACK", hcack);
        std::printf("S2F42 HCACK %d\n", hcack);
        for (const ZS2ListItem* pair : s2f42->findRows("CPNAME")) {
            std::string name;
            if (pair->valueOf("CPNAME", name) && pair->valueOf("CPACK", cpack))
                std::printf("parameter %s refused: CPACK %d\n", name.c_str(), cpack);
        }
        if (hcack != 0)
            throw std::runtime_error("command refused");

        // The equipment reports the start (S6F11); ACKC6 0 accepts the report.
        MessagePtr s6f11 = expect(device, "S6F11");
        unsigned ceid = 0;
        std::string lot;
        if (s6f11->valueOf("CEID", ceid) && s6f11->valueOf("V", lot))
            std::printf("S6F11 CEID %u, lot %s\n", ceid, lot.c_str());
        send(device, *reply(*s6f11, B(0)));

        // Separate.req is written at once and ends the connection: whatever
        // is still on its way is lost. S1F2, sent after the equipment took
        // the S6F12, shows that nothing is.
        send(device, *message(0x0101));
        expect(device, "S1F2");
        hsms->sendSeparateReq();
        std::printf("Separate.req\n");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "host: %s\n", failure.what());
        status = 1;
    }
    ZS2TimerService::stop();    // after the device is gone
    return status;
}

// An HSMS host (SEMI E37, active) that connects to an equipment, establishes
// communications (S1F13/S1F14), sends the remote command START with a lot and
// a recipe (S2F41/S2F42), accepts the equipment's event report (S6F11/S6F12),
// asks whether it is there (S1F1/S1F2) and separates. Every message is
// printed in SML.
//
//   host [HOST [PORT]]   default 127.0.0.1 5000
#include <cstdio>
#include <cstdlib>
#include <string>

#include "secs.h"

using namespace ZS2Build;

void show(const char* direction, const ZS2Message& m)
{
    std::printf("%s %s\n", direction, toString(m, ZS2InterpBase::SML_FORM).c_str());
}

// The reply to m, or the program ends with the request's outcome.
std::unique_ptr<ZS2Message> request(ZS2Session& host, const ZS2Message& m)
{
    show("H->E", m);
    ZS2Answer answer = host.request(m);
    if (!answer) {
        std::fprintf(stderr, "host: %s: %s\n", m.name().c_str(), answer.reason.c_str());
        std::exit(1);
    }
    show("E->H", *answer.message);
    return std::move(answer.message);
}

int main(int argc, char** argv)
{
    SocketParameter p;   // mode 0: active
    std::snprintf(p.ipAddress, sizeof p.ipAddress, "%s", argc > 1 ? argv[1] : "127.0.0.1");
    p.port = argc > 2 ? std::atoi(argv[2]) : 5000;
    p.isHost = 1;
    p.xmlFile[0] = '\0';   // the built-in SEMI E5 definitions alone
    ZS2Session host;
    if (host.initialize(&p) != 0 || !host.waitSelected(std::chrono::seconds(10))) {
        std::fprintf(stderr, "host: no session with %s:%d\n", p.ipAddress, p.port);
        return 1;
    }
    std::printf("selected %s:%d\n", p.ipAddress, p.port);

    // S1F13: the host's list is empty; S1F14 says COMMACK, MDLN, SOFTREV.
    unsigned char commack = 1, hcack = 0xFF, cpack = 0;
    if (!request(host, *message(0x010D, L()))->valueOf("COMMACK", commack) || commack != 0)
        return std::fprintf(stderr, "host: communication refused\n"), 1;

    // S2F41 START with two CPNAME/CPVAL pairs; S2F42 gives HCACK and a
    // CPNAME/CPACK pair for each parameter refused.
    auto s2f42 = request(host, *message(0x0229, L(A("START"), L(L(A("LOTID"), A("LOT-0001")), L(A("RECIPE"), A("ETCH-5"))))));
    s2f42->valueOf("HCACK", hcack);
    std::printf("S2F42 HCACK %d\n", hcack);
    for (const ZS2ListItem* pair : s2f42->findRows("CPNAME")) {
        std::string name;
        if (pair->valueOf("CPNAME", name) && pair->valueOf("CPACK", cpack))
            std::printf("parameter %s refused: CPACK %d\n", name.c_str(), cpack);
    }
    if (hcack != 0)
        return std::fprintf(stderr, "host: command refused\n"), 1;

    // The equipment reports the start (S6F11), a primary that no handler
    // takes: it comes through receive. ACKC6 0 accepts the report.
    ZS2MessageInfo info;
    host.receiveWithLimit(info, std::chrono::seconds(10));
    std::unique_ptr<ZS2Message> s6f11(info.getMessageAndClear());
    if (!s6f11 || s6f11->sf() != 0x060B)
        return std::fprintf(stderr, "host: no S6F11\n"), 1;
    show("E->H", *s6f11);
    unsigned ceid = 0;
    std::string lot;
    if (s6f11->valueOf("CEID", ceid) && s6f11->valueOf("V", lot))
        std::printf("S6F11 CEID %u, lot %s\n", ceid, lot.c_str());
    std::unique_ptr<ZS2Message> ack = reply(*s6f11, B(0));
    show("H->E", *ack);
    host.send(ack.get());

    // Separate.req goes out at once and ends the connection; the S1F2,
    // asked for after the S6F12, shows that nothing is still on its way.
    request(host, *message(0x0101));
    host.separate();
    std::printf("Separate.req\n");
    return 0;
}

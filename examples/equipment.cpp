// An HSMS equipment (SEMI E37, passive) that serves one host: it answers
// S1F13 with S1F14, S1F1 with S1F2 and the remote command S2F41 with S2F42,
// reports the start of the command's lot with the event report S6F11, reads
// the host's S6F12, and ends when the host separates. Every message is
// printed in SML.
//
//   equipment [PORT]     on 127.0.0.1, default 5000; 0 takes a free port
#include <cstdio>
#include <cstdlib>
#include <string>

#include "secs.h"

using namespace ZS2Build;

void show(const char* direction, const ZS2Message& m)
{
    std::printf("%s %s\n", direction, toString(m, ZS2InterpBase::SML_FORM).c_str());
}

// Each handler runs on the session's dispatcher thread and returns the
// reply, which is printed on its way out.
std::unique_ptr<ZS2Message> answered(const ZS2Message& primary, std::unique_ptr<ZS2Message> answer)
{
    show("H->E", primary);
    show("E->H", *answer);
    return answer;
}

int main(int argc, char** argv)
{
    SocketParameter p;
    p.mode = 2;   // passive, listening on ipAddress only
    std::snprintf(p.ipAddress, sizeof p.ipAddress, "127.0.0.1");
    p.port = argc > 1 ? std::atoi(argv[1]) : 5000;
    p.xmlFile[0] = '\0';   // the built-in SEMI E5 definitions alone
    ZS2Session equipment;
    equipment.setListenAgain(false);   // one host, then the program ends
    equipment.handle(1, 13, [](const ZS2Message& m) { return answered(m, reply(m, L(B(0), L(A("TOOL-1"), A("1.0.3"))))); });
    equipment.handle(1, 1, [](const ZS2Message& m) { return answered(m, reply(m, L(A("TOOL-1"), A("1.0.3")))); });

    // S2F41: RCMD and its CPNAME/CPVAL pairs. HCACK 0 accepts the command
    // and refuses no parameter; then S6F11 (DATAID 1, CEID 4001, report 100
    // with the lot) reports the start, which the host accepts with ACKC6 0.
    equipment.handle(2, 41, [&equipment](const ZS2Message& m) {
        show("H->E", m);
        std::string command, lot;
        m.valueOf("RCMD", command);
        for (const ZS2ListItem* pair : m.findRows("CPNAME")) {
            std::string name;
            if (pair->valueOf("CPNAME", name) && name == "LOTID")
                pair->valueOf("CPVAL", lot);
        }
        std::printf("command %s, lot %s\n", command.c_str(), lot.c_str());
        auto s2f42 = reply(m, L(B(0), L()));
        show("E->H", *s2f42);
        equipment.send(s2f42.get());
        auto s6f11 = message(0x060B, L(U4(1), U4(4001), L(L(U4(100), L(A(lot))))));
        show("E->H", *s6f11);
        ZS2Answer s6f12 = equipment.request(*s6f11);
        unsigned char ackc6 = 1;
        if (s6f12 && s6f12.message->valueOf("ACKC6", ackc6) && ackc6 == 0)
            show("H->E", *s6f12.message), std::printf("S6F12 ACKC6 0\n");
        else
            std::fprintf(stderr, "equipment: S6F11 not accepted: %s\n", s6f12.reason.c_str());
        return std::unique_ptr<ZS2Message>();
    });
    if (equipment.initialize(&p) != 0)
        return std::fprintf(stderr, "equipment: cannot listen on port %d\n", p.port), 1;
    std::printf("listening on 127.0.0.1:%d\n", equipment.localPort());
    std::fflush(stdout);

    // Until the host's Separate.req ends the session.
    const bool served = equipment.waitSelected(std::chrono::seconds(30)) &&
                        equipment.waitLinkState(ZS2Session::DOWN, std::chrono::seconds(30));
    std::printf(served ? "separated by the host\n" : "no host within 30 s\n");
    return served ? 0 : 1;
}

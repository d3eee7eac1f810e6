// An HSMS equipment (SEMI E37, passive) that serves one host: it answers
// S1F13 with S1F14, S1F1 with S1F2 and the remote command S2F41 with S2F42,
// reports the start of the command's lot with the event report S6F11, reads
// the host's S6F12, and ends when the host separates. Every message is
// printed in SML.
//
//   equipment [PORT]     on 127.0.0.1, default 5000; 0 takes a free port
#include <cstdio>
#include <cstdlib>

#include "secs.h"

using namespace ZS2Build;

void show(const char* way, const ZS2Message& m) { std::printf("%s %s\n", way, toString(m, ZS2InterpBase::SML_FORM).c_str()); }

// The handlers run on the session's dispatcher thread, one primary at a
// time, and return the reply; this one shows both on their way.
std::unique_ptr<ZS2Message> answered(const ZS2Message& primary, std::unique_ptr<ZS2Message> reply)
{
    show("H->E", primary);
    show("E->H", *reply);
    return reply;
}

int main(int argc, char** argv)
{
    SocketParameter p;
    p.mode = 2;   // passive, listening on ipAddress only
    std::snprintf(p.ipAddress, sizeof p.ipAddress, "127.0.0.1");
    p.port = argc > 1 ? std::atoi(argv[1]) : 5000;
    p.xmlFile[0] = '\0';   // the built-in SEMI E5 definitions alone
    ZS2Session equipment;
    equipment.handle(1, 13, [](const ZS2Message& m) { return answered(m, reply(m, L(B(0), L(A("TOOL-1"), A("1.0.3"))))); });
    equipment.handle(1, 1, [](const ZS2Message& m) { return answered(m, reply(m, L(A("TOOL-1"), A("1.0.3")))); });

    // S2F41: HCACK 0 accepts the command and refuses no parameter. Then, in
    // the same handler, the event report S6F11 (DATAID 1, CEID 4001, report
    // 100 with the lot) is a request of its own: the host accepts it with
    // S6F12 ACKC6 0. The handler replied itself, so it returns nothing.
    equipment.handle(2, 41, [&equipment](const ZS2Message& m) {
        std::string command, lot;
        m.valueOf("RCMD", command);
        m.valueOf("CPVAL", lot);   // the first parameter, LOTID
        show("H->E", m);
        std::printf("command %s, lot %s\n", command.c_str(), lot.c_str());
        std::unique_ptr<ZS2Message> s2f42 = reply(m, L(B(0), L()));
        show("E->H", *s2f42);
        equipment.send(s2f42.get());
        std::unique_ptr<ZS2Message> s6f11 = message("S6F11", L(U4(1), U4(4001), L(L(U4(100), L(A(lot))))));
        show("E->H", *s6f11);
        ZS2Answer s6f12 = equipment.request(*s6f11);
        unsigned char ackc6 = 1;
        if (s6f12 && s6f12.message->valueOf("ACKC6", ackc6) && ackc6 == 0)
            show("H->E", *s6f12.message), std::printf("S6F12 ACKC6 0\n");
        return std::unique_ptr<ZS2Message>();
    });
    if (equipment.initialize(&p) != 0)
        return std::fprintf(stderr, "equipment: cannot listen on port %d\n", p.port), 1;
    std::printf("listening on 127.0.0.1:%d\n", equipment.localPort());
    std::fflush(stdout);

    // One host, until its Separate.req ends the session.
    if (!equipment.waitSelected(std::chrono::seconds(30)) || !equipment.waitLinkState(ZS2Session::DOWN, std::chrono::seconds(30)))
        return std::fprintf(stderr, "equipment: no host, or no Separate.req, within 30 s\n"), 1;
    std::printf("separated by the host\n");
}

// An HSMS host (SEMI E37, active) that connects to an equipment, establishes
// communications (S1F13/S1F14), sends the remote command START with a lot and
// a recipe (S2F41/S2F42), accepts the equipment's event report (S6F11/S6F12),
// asks whether it is there (S1F1/S1F2) and separates. Every message is
// printed in SML.
//
//   host [HOST [PORT]]   default 127.0.0.1 5000
#include <cstdio>
#include <cstdlib>

#include "secs.h"

using namespace ZS2Build;

void show(const char* way, const ZS2Message& m) { std::printf("%s %s\n", way, toString(m, ZS2InterpBase::SML_FORM).c_str()); }

// The reply to m; any other outcome (time-out, link lost, refusal) ends the
// program with its reason.
std::unique_ptr<ZS2Message> ask(ZS2Session& host, std::unique_ptr<ZS2Message> m)
{
    show("H->E", *m);
    ZS2Answer answer = host.request(*m);
    if (!answer)
        std::fprintf(stderr, "host: %s: %s\n", m->name().c_str(), answer.reason.c_str()), std::exit(1);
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
    if (host.initialize(&p) != 0 || !host.waitSelected(std::chrono::seconds(10)))
        return std::fprintf(stderr, "host: no session with %s:%d\n", p.ipAddress, p.port), 1;
    std::printf("selected %s:%d\n", p.ipAddress, p.port);

    // S1F13 (the host's list is empty) and S1F14 with COMMACK, MDLN, SOFTREV;
    // then S2F41 START with two CPNAME/CPVAL pairs, and S2F42 with HCACK.
    unsigned char commack = 1, hcack = 1;
    ask(host, message("S1F13", L()))->valueOf("COMMACK", commack);
    ask(host, message("S2F41", L(A("START"), L(L(A("LOTID"), A("LOT-0001")), L(A("RECIPE"), A("ETCH-5"))))))
        ->valueOf("HCACK", hcack);
    std::printf("S2F42 HCACK %d\n", hcack);

    // The equipment reports the start (S6F11), a primary that no handler
    // takes, so it comes through receive; ACKC6 0 accepts it.
    std::unique_ptr<ZS2Message> s6f11 = host.receiveMessage(std::chrono::seconds(10));
    unsigned ceid = 0;
    std::string lot;
    if (commack != 0 || hcack != 0 || !s6f11 || !s6f11->valueOf("CEID", ceid) || !s6f11->valueOf("V", lot))
        return std::fprintf(stderr, "host: communication or command refused, or not reported\n"), 1;
    show("E->H", *s6f11);
    std::printf("S6F11 CEID %u, lot %s\n", ceid, lot.c_str());
    std::unique_ptr<ZS2Message> ack = reply(*s6f11, B(0));
    show("H->E", *ack);
    host.send(ack.get());

    // Separate.req goes out behind what was sent before it and ends the
    // connection; the S1F2, asked for after the S6F12, shows the equipment
    // has all of it.
    ask(host, message("S1F1"));
    host.separate();
    std::printf("Separate.req\n");
}

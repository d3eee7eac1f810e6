// secs-demo: a real HSMS session (SEMI E37 over TCP) between a host and an
// equipment of this library, printed message by message.
//
//   secs-demo [--listen [ADDRESS:]PORT | --connect HOST:PORT] [--device-id N]
//             [--t3 MS] [--hex] [--verbose] [--xml FILE]
//
// Without --listen or --connect both roles run in this process: the
// equipment listens on 127.0.0.1 on a free port, the host connects, and the
// host's half of the session runs: select, S1F13/S1F14, S1F1/S1F2,
// S2F41/S2F42, the equipment's S6F11 answered by S6F12, a linktest, an S2F17
// the equipment leaves unanswered (its T3 time-out), then Separate.req.
// --listen runs the equipment alone, --connect the host alone, each against
// any HSMS peer. Exit status: 0 when the session went as expected, 1 when a
// step did not (one line on standard error says which), 2 bad usage.
#include <ace/Log_Msg.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "DeviceParameter.h"
#include "ZS2Ascii.h"
#include "ZS2Binary.h"
#include "ZS2Boolean.h"
#include "ZS2Device.h"
#include "ZS2InterpBase.h"
#include "ZS2Item.h"
#include "ZS2ListItem.h"
#include "ZS2Message.h"
#include "ZS2MessageInfo.h"
#include "ZS2Socket.h"
#include "ZS2TimerService.h"
#include "ZS2TransactionManager.h"
#include "ZS2UInt2.h"
#include "ZS2UInt4.h"

namespace {

const char kUsage[] =
    "usage: secs-demo [--listen [ADDRESS:]PORT | --connect HOST:PORT] [--device-id N] [--t3 MS]\n"
    "                 [--hex] [--verbose] [--xml FILE]\n"
    "Runs an HSMS session between a host and an equipment and prints every message.\n"
    "Without --listen or --connect both run in this process over 127.0.0.1.\n"
    "  --listen [ADDRESS:]PORT  only the equipment, passive on PORT (0: a free one) of ADDRESS,\n"
    "                           or of every interface; it answers until the host separates\n"
    "  --connect HOST:PORT      only the host, active against the equipment at HOST:PORT\n"
    "  --device-id N            the session id, 0 to 32767 (default 1)\n"
    "  --t3 MS                  the reply time-out T3 in milliseconds (default 1000)\n"
    "  --hex                    log every frame as a hexadecimal dump\n"
    "  --verbose                show the library's debug log\n"
    "  --xml FILE               read message definitions from FILE after the built-in ones\n";

// The demo's own waits, beyond the protocol timers.
const int kSelectWaitMs = 10000;     // until a session is selected
const int kDeliveryMarginMs = 1000;  // a transaction's end is delivered at most this long after T3
const int kServeSliceMs = 1000;      // a lone equipment looks at its stop conditions this often

typedef std::unique_ptr<ZS2Message> MessagePtr;

// A step of the session that did not go as expected; what() is the line
// that says so.
class SessionFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& what)
{
    throw SessionFailure(what);
}

// Options.

struct Options {
    enum Role { BOTH, EQUIPMENT, HOST };
    Role role = BOTH;
    std::string address = "127.0.0.1";   // the equipment's listening address, or the host's peer
    int port = 0;
    bool everyInterface = false;          // --listen without an address
    int deviceId = 1;
    int t3 = 1000;
    bool hex = false;
    bool verbose = false;
    std::string xmlFile;
};

int usageError(const std::string& problem)
{
    std::fprintf(stderr, "secs-demo: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

bool readNumber(const std::string& text, long low, long high, int& out)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return false;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < low || value > high)
        return false;
    out = static_cast<int>(value);
    return true;
}

// "ADDRESS:PORT", or "PORT" alone when the address may be left out.
bool readEndpoint(const std::string& text, bool addressOptional, Options& options)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        options.everyInterface = addressOptional;
        return addressOptional && readNumber(text, 0, 65535, options.port);
    }
    options.address = text.substr(0, colon);
    const int lowest = addressOptional ? 0 : 1;
    return !options.address.empty() && options.address.size() < sizeof SocketParameter().ipAddress &&
           readNumber(text.substr(colon + 1), lowest, 65535, options.port);
}

const char* readRole(Options::Role role, const std::string& value, Options& options)
{
    if (options.role != Options::BOTH)
        return "--listen and --connect exclude each other";
    options.role = role;
    if (role == Options::EQUIPMENT)
        return readEndpoint(value, true, options) ? nullptr : "--listen needs [ADDRESS:]PORT, PORT 0 to 65535";
    return readEndpoint(value, false, options) ? nullptr : "--connect needs HOST:PORT, PORT 1 to 65535";
}

// One command-line option: whether it takes a value, and what it does with
// it (null, or the problem with the value).
struct OptionRow {
    const char* name;
    bool takesValue;
    const char* (*read)(const std::string& value, Options& options);
};

const OptionRow kOptionRows[] = {
    {"--listen", true, [](const std::string& v, Options& o) { return readRole(Options::EQUIPMENT, v, o); }},
    {"--connect", true, [](const std::string& v, Options& o) { return readRole(Options::HOST, v, o); }},
    {"--device-id", true,
     [](const std::string& v, Options& o) {
         return readNumber(v, 0, 32767, o.deviceId) ? nullptr : "--device-id needs a number from 0 to 32767";
     }},
    {"--t3", true,
     [](const std::string& v, Options& o) {
         return readNumber(v, 1, 3600000, o.t3) ? nullptr : "--t3 needs milliseconds from 1 to 3600000";
     }},
    {"--xml", true,
     [](const std::string& v, Options& o) {
         o.xmlFile = v;
         return v.size() < sizeof SocketParameter().xmlFile ? nullptr : "--xml: the file name is too long";
     }},
    {"--hex", false, [](const std::string&, Options& o) -> const char* { o.hex = true; return nullptr; }},
    {"--verbose", false, [](const std::string&, Options& o) -> const char* { o.verbose = true; return nullptr; }},
};

// 0 when the options were read, -1 after the help text, otherwise the exit
// status.
int readOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return -1;
        }
        const OptionRow* row = std::find_if(std::begin(kOptionRows), std::end(kOptionRows),
                                            [&](const OptionRow& r) { return arg == r.name; });
        if (row == std::end(kOptionRows))
            return usageError("unknown argument " + arg);
        if (row->takesValue && i + 1 == argc)
            return usageError(arg + " needs a value");
        if (const char* problem = row->read(row->takesValue ? argv[++i] : "", options))
            return usageError(problem);
    }
    if (!options.xmlFile.empty() && access(options.xmlFile.c_str(), R_OK) != 0)
        return usageError("cannot read the definition file " + options.xmlFile);
    return 0;
}

// The library logs its progress ("start session." and the like) at debug
// priority: shown with --verbose or --hex (the dumps are debug records too),
// hidden otherwise. Errors stay visible.
void configureLog(const Options& options)
{
    ACE_Log_Msg* log = ACE_Log_Msg::instance();
    u_long mask = log->priority_mask(ACE_Log_Msg::PROCESS);
    if (options.verbose || options.hex)
        mask |= LM_DEBUG;
    else
        mask &= ~static_cast<u_long>(LM_DEBUG | LM_TRACE);
    log->priority_mask(mask, ACE_Log_Msg::PROCESS);
}

// Output. Every message is printed once, in the plain form with item names,
// after its direction: by the side that receives it, and also by the side
// that sends it when the peer is another process.

class LineSink : public ZS2InterpBase {
public:
    LineSink() : ZS2InterpBase(false, true) {}
    void print(const std::string& text) override { m_text += text; }
    std::string m_text;
};

const char kToEquipment[] = "H->E";
const char kToHost[] = "E->H";

void show(const char* direction, const ZS2Message& message)
{
    LineSink sink;
    message.print(&sink);
    std::string& text = sink.m_text;
    text.erase(text.find_last_not_of(" \n") + 1);
    std::printf("%s %s\n", direction, text.c_str());
}

void showControl(const char* direction, const char* name)
{
    std::printf("%s %s\n", direction, name);
}

// The outcome of a transaction, indented under its messages.
void outcome(const std::string& text)
{
    std::printf("     %s\n", text.c_str());
}

// Messages, over the built-in definitions.

ZS2Item* item(const char* name, ZS2Atom* value)
{
    return ZS2Item::take(name, value);
}

ZS2ListItem* list(std::initializer_list<ZS2Item*> members)
{
    ZS2ListItem* l = new ZS2ListItem;
    for (ZS2Item* member : members)
        l->add(member);
    return l;
}

// The message takes the body; a null body leaves it header only.
MessagePtr withBody(ZS2Message* message, ZS2Item* body)
{
    MessagePtr m(message);
    m->add(body);
    return m;
}

MessagePtr primary(unsigned sf, ZS2Item* body = nullptr)
{
    return withBody(ZS2Message::factory(sf), body);
}

MessagePtr reply(const ZS2Message& to, ZS2Item* body)
{
    return withBody(ZS2Message::response(&to), body);
}

ZS2ListItem* identification()
{
    return list({item("MDLN", new ZS2Ascii("TOOL-1")), item("SOFTREV", new ZS2Ascii("1.0.3"))});
}

// S1F13 Establish Communications Request; the host sends an empty list
// (SEMI E5), the equipment its model and software revision.
MessagePtr establishCommunications()
{
    return primary(0x010D, list({}));
}

ZS2ListItem* parameter(const char* name, const char* value)
{
    return list({item("CPNAME", new ZS2Ascii(name)), item("CPVAL", new ZS2Ascii(value))});
}

// S2F41 Host Command Send: START with two parameters.
MessagePtr remoteCommand()
{
    return primary(0x0229, list({item("RCMD", new ZS2Ascii("START")),
                                 list({parameter("LOTID", "LOT-0001"), parameter("RECIPE", "ETCH-5")})}));
}

// S6F11 Event Report Send: event 4001 (processing started) with report 100.
MessagePtr eventReport()
{
    ZS2ListItem* values = list({item("V", new ZS2Ascii("LOT-0001")), item("V", new ZS2UInt2(500)),
                                item("V", new ZS2Boolean(true))});
    ZS2ListItem* report = list({item("RPTID", new ZS2UInt4(100)), values});
    return primary(0x060B, list({item("DATAID", new ZS2UInt4(1)), item("CEID", new ZS2UInt4(4001)),
                                 list({report})}));
}

ZS2Item* acknowledge(const char* name)
{
    return item(name, new ZS2Binary(static_cast<unsigned char>(0)));
}

// The first byte of the binary item `name` (an acknowledge code); -1 when
// the message has none.
int ackOf(ZS2Message& message, const char* name)
{
    ZS2Atom* atom = message.getAtom(name);
    return atom && atom->isBinary() && atom->count() > 0 ? atom->bytes()[0] : -1;
}

// Devices.

// Waits at most ms for a state of the link that the driver shows when asked
// (a selected session, a closed driver). The demo uses ZS2Device as it is:
// the reading thread of a derived device whose connected() told would call
// into it while it is being destroyed.
template <class Condition>
bool eventually(Condition condition, int ms)
{
    for (int waited = 0; waited < ms && !condition(); ++waited)
        usleep(1000);
    return condition();
}

// receiveWithLimit with the limit in milliseconds.
void receiveWithin(ZS2Device& device, ZS2MessageInfo& info, int ms)
{
    ACE_Time_Value limit(ms / 1000, (ms % 1000) * 1000);
    device.receiveWithLimit(info, &limit);
}

// How a transaction ended, when not with the reply expected.
std::string ending(int result, const ZS2Message* received)
{
    if (result == -3)
        return "no reply within T3";
    if (received)
        return std::string("answered by ") + received->charName();
    return result == -5 ? "answered by an undecodable reply" : "not sent";
}

SocketParameter settings(const Options& options, bool isHost, int mode, int port)
{
    SocketParameter p;
    std::snprintf(p.xmlFile, sizeof p.xmlFile, "%s", options.xmlFile.c_str());
    std::snprintf(p.ipAddress, sizeof p.ipAddress, "%s", options.address.c_str());
    p.deviceId = options.deviceId;
    p.isHost = isHost ? 1 : 0;
    p.hexDump = options.hex ? 1 : 0;
    p.mode = mode;
    p.port = port;
    p.t3 = options.t3;
    // T6 stays longer than T3 for the linktest check of Host::run.
    p.t6 = std::max(p.t6, 2 * options.t3);
    return p;
}

// One role's device. A role alone in its process (the peer is another)
// prints what it sends as well as what it receives.
class Role {
public:
    Role(const Options& options, bool isHost, int mode, int port, bool alone)
        : m_device(new ZS2Device), m_sends(isHost ? kToEquipment : kToHost), m_alone(alone)
    {
        SocketParameter p = settings(options, isHost, mode, port);
        m_sourceId = p.sourceId;
        if (m_device->initialize(&p) != 0)
            fail(std::string("the ") + (isHost ? "host" : "equipment") + " did not start");
        m_device->setName(isHost ? "host" : "equipment");
    }
    ZS2Socket& socket() const { return *static_cast<ZS2Socket*>(m_device->getDriver()); }

    // Sends a message with the wait bit or a reply: its 16-bit transaction
    // number. A primary then carries its whole transaction id, as the peer
    // receives it (source id in the upper half).
    int send(ZS2Message& message)
    {
        const int number = m_device->send(&message);
        if (number < 0)
            fail(std::string(message.charName()) + " could not be sent");
        if (message.isPrimary())
            message.transNum(static_cast<unsigned>(m_sourceId) << 16 | static_cast<unsigned>(number));
        if (m_alone)
            show(m_sends, message);
        return number;
    }
    bool selected() const { return socket().getStatus() == ZS2Socket::SELECTED; }
    void awaitSelected() const
    {
        if (!eventually([this] { return selected(); }, kSelectWaitMs))
            fail("no HSMS session selected within " + std::to_string(kSelectWaitMs) + " ms");
    }

protected:
    std::unique_ptr<ZS2Device> m_device;
    const char* m_sends;   // the direction of what this role sends
    bool m_alone;
    int m_sourceId = 0;
};

// The equipment: answers S1F13, S1F1 and S2F41, reports an event after a
// remote command, and leaves every other primary unanswered.
class Equipment : public Role {
public:
    Equipment(const Options& options, bool alone)
        : Role(options, false, options.everyInterface ? 1 : 2, options.port, alone)
    {
        const int port = socket().localPort(kSelectWaitMs);
        if (port == 0)
            fail("the equipment does not listen");
        std::printf("listening on %s:%d\n", options.everyInterface ? "0.0.0.0" : options.address.c_str(), port);
        m_port = port;
    }
    int port() const { return m_port; }
    // False once the host separated: a received Separate.req closes the
    // driver for good.
    bool open() const { return m_device->getDriver()->isOpened(); }
    void awaitSeparated(int ms) const
    {
        if (!eventually([this] { return !open(); }, ms))
            fail("Separate.req: the equipment kept the connection");
    }

    // Takes the next record, waiting at most ms, and acts on it: false when
    // none came.
    bool serve(int ms)
    {
        ZS2MessageInfo info;
        receiveWithin(*m_device, info, ms);
        MessagePtr message(info.getMessageAndClear());
        noteSelection();
        if (!message && info.getResult() == 0)
            return false;
        if (message && message->isPrimary())
            answer(*message);
        else
            check(info.getResult(), message.get());
        return true;
    }

private:
    // A lone equipment tells when a host has selected a session; records
    // arrive only while one is.
    void noteSelection()
    {
        const bool now = selected();
        if (m_alone && now && !m_selected)
            std::printf("selected\n");
        m_selected = now;
    }

    void answer(ZS2Message& primary)
    {
        show(kToEquipment, primary);
        switch (primary.sf()) {
        case 0x010D:
            send(*reply(primary, list({acknowledge("COMMACK"), identification()})));
            break;
        case 0x0101:
            send(*reply(primary, identification()));
            break;
        case 0x0229:
            send(*reply(primary, list({acknowledge("HCACK"), list({})})));
            send(*eventReport());
            break;
        default:
            if (primary.reply())
                outcome(std::string(primary.charName()) + " left unanswered by the equipment");
        }
    }

    // The end of the equipment's own S6F11 transaction.
    void check(int result, ZS2Message* received)
    {
        if (result != 0 || !received || received->sf() != 0x060C)
            fail("S6F11: " + ending(result, received));
        show(kToEquipment, *received);
        const int ack = ackOf(*received, "ACKC6");
        if (ack != 0)
            fail("S6F11: ACKC6 " + std::to_string(ack) + ", the host refused the event report");
        outcome("S6F11 answered by S6F12: ACKC6 0, event report accepted");
    }

    int m_port = 0;
    bool m_selected = false;
};

// The host's half of the session. peerTurn lets an equipment of this process
// act on what the host has just sent; against another process it does
// nothing.
class Host : public Role {
public:
    Host(const Options& options, int port, std::function<void()> peerTurn, bool alone)
        : Role(options, true, 0, port, alone), m_t3(options.t3), m_peerTurn(std::move(peerTurn))
    {
        std::printf("connecting to %s:%d\n", options.address.c_str(), port);
    }

    void run()
    {
        expectReply(*establishCommunications(), "COMMACK", "communication established");
        expectReply(*primary(0x0101), nullptr, "the equipment is on line");
        expectReply(*remoteCommand(), "HCACK", "command accepted");
        awaitEventReport();
        // The sender answers -1 for every control message it queues, so the
        // result tells nothing. The sender writes the Linktest.req before the
        // S2F17 queued behind it, and the peer answers a linktest at once:
        // when S2F17's T3 has run out, the linktest's TT_CONTROL transaction
        // has left the table, unless no Linktest.rsp came (T6, longer than
        // T3, has not ended it yet).
        socket().sendLinktestReq();
        showControl(kToEquipment, "Linktest.req");
        expectTimeOut(*primary(0x0211));
        if (m_device->getTransactionManager()->numTransactionsInType(TT_CONTROL) != 0)
            fail("Linktest.req: no Linktest.rsp");
        outcome("Linktest.req answered by Linktest.rsp");
        socket().sendSeparateReq();
        showControl(kToEquipment, "Separate.req");
    }

private:
    // Sends a primary and waits for what ends its transaction (the reply or
    // the time-out record): its result, and the reply in `received`.
    int transact(ZS2Message& request, MessagePtr& received)
    {
        const int number = send(request);
        m_peerTurn();
        for (;;) {
            ZS2MessageInfo info;
            takeRecord(info, "no result for " + std::string(request.charName()));
            MessagePtr message(info.getMessageAndClear());
            if (message && message->isPrimary()) {
                refuseStreamNine(request, *message);
                answer(*message);
            } else if (static_cast<int>(info.getTransactionID() & 0xFFFF) == number) {
                received = std::move(message);
                return info.getResult();
            }
        }
    }

    // SEMI E5 stream 9: the equipment refused a message of the host (S9F1
    // unrecognized device id, S9F3 stream, S9F5 function, S9F7 illegal
    // data) and the transaction has ended without a reply.
    static void refuseStreamNine(const ZS2Message& request, const ZS2Message& received)
    {
        if (received.stream() == 9) {
            show(kToHost, received);
            fail(std::string(request.charName()) + ": refused by the equipment with " + received.charName());
        }
    }

    // The next record; a receive that ends without one (the limit passed,
    // or the connection ended) fails the step.
    void takeRecord(ZS2MessageInfo& info, const std::string& missing)
    {
        const int ms = m_t3 + kDeliveryMarginMs;
        receiveWithin(*m_device, info, ms);
        if (info.getMessage() || info.getResult() != 0)
            return;
        if (!selected())
            fail(missing + ": the HSMS session ended");
        fail(missing + " within " + std::to_string(ms) + " ms");
    }

    void expectReply(ZS2Message& request, const char* ackName, const char* meaning)
    {
        const std::string name = request.charName();
        MessagePtr received;
        const int result = transact(request, received);
        if (result != 0 || !received || received->sf() != request.sf() + 1)
            fail(name + ": " + ending(result, received.get()));
        show(kToHost, *received);
        std::string text = name + " answered by " + received->charName() + ": ";
        if (ackName) {
            const int ack = ackOf(*received, ackName);
            if (ack != 0)
                fail(name + ": " + ackName + " " + std::to_string(ack));
            text += std::string(ackName) + " 0, ";
        }
        outcome(text + meaning);
    }

    void expectTimeOut(ZS2Message& request)
    {
        const std::string name = request.charName();
        MessagePtr received;
        const int result = transact(request, received);
        if (result != -3)
            fail(name + ": " + ending(result, received.get()) + ", expected the T3 time-out");
        outcome(name + ": no reply within T3 (" + std::to_string(m_t3) + " ms), result -3");
    }

    // The equipment reports an event after the remote command.
    void awaitEventReport()
    {
        while (m_eventReports == 0) {
            ZS2MessageInfo info;
            takeRecord(info, "no S6F11 event report");
            MessagePtr message(info.getMessageAndClear());
            if (!message || !message->isPrimary())
                fail("expected S6F11, received a result of an ended transaction");
            answer(*message);
        }
    }

    // A primary from the equipment: an S6F11 is acknowledged, every other
    // one left unanswered.
    void answer(ZS2Message& received)
    {
        show(kToHost, received);
        if (received.sf() != 0x060B) {
            if (received.reply())
                outcome(std::string(received.charName()) + " left unanswered by the host");
            return;
        }
        ++m_eventReports;
        send(*reply(received, acknowledge("ACKC6")));
        if (m_alone)
            outcome("S6F11 answered by S6F12: ACKC6 0");
        m_peerTurn();
    }

    int m_t3;
    std::function<void()> m_peerTurn;
    int m_eventReports = 0;
};

// Modes.

void announceSession(const Options& options)
{
    std::printf("selected, device id %d, T3 %d ms\n", options.deviceId, options.t3);
}

// Both roles in this process, one thread: every step of the host is
// followed by the equipment's turn, so the output is in the order of the
// messages on the link.
void runBoth(const Options& options)
{
    Equipment equipment(options, false);
    auto equipmentTurn = [&equipment, &options] {
        if (!equipment.serve(options.t3 + kDeliveryMarginMs))
            fail("the equipment received nothing");
    };
    Host host(options, equipment.port(), equipmentTurn, false);
    host.awaitSelected();
    equipment.awaitSelected();
    announceSession(options);
    host.run();
    equipment.awaitSeparated(options.t3 + kDeliveryMarginMs);
    outcome("separated: the equipment closed the connection");
}

void runHost(const Options& options)
{
    Host host(options, options.port, [] {}, true);
    host.awaitSelected();
    announceSession(options);
    host.run();
}

// SIGINT and SIGTERM stay blocked in every thread and are taken here, so
// that no thread of the library is interrupted by them.
bool interrupted(const sigset_t& signals)
{
    const timespec now = {0, 0};
    return sigtimedwait(&signals, nullptr, &now) > 0;
}

// The equipment alone, until the host separates or a signal ends it. A
// failed step is reported and the equipment goes on serving.
bool runEquipment(const Options& options, const sigset_t& signals)
{
    Equipment equipment(options, true);
    bool failed = false;
    // The receive is woken when the connection ends; a signal, and a
    // connection that ends while no receive is pending, are seen within a
    // slice.
    while (equipment.open() && !interrupted(signals)) {
        try {
            equipment.serve(kServeSliceMs);
        } catch (const SessionFailure& failure) {
            std::fprintf(stderr, "secs-demo: %s\n", failure.what());
            failed = true;
        }
    }
    std::printf(equipment.open() ? "interrupted\n" : "separated by the host\n");
    return !failed;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (int status = readOptions(argc, argv, options))
        return status < 0 ? 0 : status;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    configureLog(options);

    // Blocked before the first thread starts, so that every thread inherits it.
    sigset_t signals;
    sigemptyset(&signals);
    if (options.role == Options::EQUIPMENT) {
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    }
    // The timer service starts before the devices and stops after them.
    ZS2TimerService timers;
    try {
        switch (options.role) {
        case Options::BOTH:
            runBoth(options);
            break;
        case Options::HOST:
            runHost(options);
            break;
        case Options::EQUIPMENT:
            return runEquipment(options, signals) ? 0 : 1;
        }
    } catch (const SessionFailure& failure) {
        std::fprintf(stderr, "secs-demo: %s\n", failure.what());
        return 1;
    }
    std::printf("session complete\n");
    return 0;
}

// secs-demo: a real session between a host and an equipment of this
// library, printed message by message, over HSMS (SEMI E37 over TCP) or
// SECS-I (SEMI E4 over an RS-232 line).
//
//   secs-demo [--protocol hsms] [--listen [ADDRESS:]PORT | --connect HOST:PORT] [COMMON]
//   secs-demo --protocol secs1 [--baud N] [COMMON]
//   secs-demo --port PATH --role host|equipment [--baud N] [--trace FILE] [COMMON]
//   COMMON: [--device-id N] [--t3 MS] [--hex] [--verbose] [--xml FILE] [--plain]
//   secs-demo --listen [ADDRESS:]PORT --replies FILE [COMMON]
//   secs-demo --connect HOST:PORT --count N [--rate R] [--outstanding K] [--message SML] [COMMON]
//   secs-demo --connect HOST:PORT --rate R [--outstanding K] [--message SML] [COMMON]
//
// HSMS, the default: without --listen or --connect both roles run in this
// process: the equipment listens on 127.0.0.1 on a free port, the host
// connects, and the host's half of the session runs: select, S1F13/S1F14,
// S1F1/S1F2, S2F41/S2F42, the equipment's S6F11 answered by S6F12, a
// linktest, an S2F17 the equipment leaves unanswered (its T3 time-out), then
// Separate.req. --connect runs the host alone against any HSMS peer.
// --listen runs the equipment alone as a simulator: it serves one host after
// another (listening again when a host separates) until SIGINT or SIGTERM,
// and prints every message it sends or receives (the runtime's own stream 9
// messages included) after a UTC timestamp to the millisecond and its
// direction, in SML (--plain: the form above).
// --replies FILE gives it rules (SimulatorRules.h): replies to the host's
// primaries by stream, function and an item's value, before the built-in
// ones, and primaries to send on selection and at intervals.
// --count and --rate make --connect a load: the host sends N primaries
// (--message, S1F1 W by default), at most K awaiting their replies at a time
// (--outstanding, 1 by default), started at R a second (--rate; as fast as
// the replies come without it; with --rate alone, until SIGINT or SIGTERM),
// and prints the round trips per second, the latency of the replies (p50,
// p99) and how each primary ended.
// --trace FILE appends the session of the one role of --listen, --connect or
// --port to FILE, as the device's trace writes it (ZS2Device::setTrace).
//
// SECS-I: without --port both roles run in this process on the two ends of
// a null modem of pseudo-terminals, and the session is the same minus what
// SECS-I does not have (select, linktest, Separate.req). --port with --role
// runs one role alone on a serial line against whatever is on its other
// end; --port, --role and --baud imply --protocol secs1.
//
// Exit status: 0 when the session went as expected, 1 when a step did not
// (one line on standard error says which) or a primary of the load got no
// reply, 2 bad usage.
#include <ace/Log_Msg.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DeviceParameter.h"
#include "NullModem.h"
#include "SECSXmlParser.h"
#include "SimulatorRules.h"
#include "ZS2Ascii.h"
#include "ZS2Binary.h"
#include "ZS2Boolean.h"
#include "ZS2DefineMessage.h"
#include "ZS2Device.h"
#include "ZS2InterpBase.h"
#include "ZS2Item.h"
#include "ZS2ListItem.h"
#include "ZS2Message.h"
#include "ZS2MessageInfo.h"
#include "ZS2Session.h"
#include "ZS2SmlParser.h"
#include "ZS2Socket.h"
#include "ZS2TimerService.h"
#include "ZS2ToString.h"
#include "ZS2TransactionManager.h"
#include "ZS2UInt2.h"
#include "ZS2UInt4.h"

namespace {

const char kUsage[] =
    "usage: secs-demo [--protocol hsms] [--listen [ADDRESS:]PORT | --connect HOST:PORT] [COMMON]\n"
    "       secs-demo --protocol secs1 [--baud N] [COMMON]\n"
    "       secs-demo --port PATH --role host|equipment [--baud N] [--trace FILE] [COMMON]\n"
    "COMMON: [--device-id N] [--t3 MS] [--hex] [--verbose] [--xml FILE] [--plain]\n"
    "       secs-demo --listen [ADDRESS:]PORT --replies FILE [COMMON]\n"
    "       secs-demo --connect HOST:PORT --count N [--rate R] [--outstanding K] [--message SML] [COMMON]\n"
    "       secs-demo --connect HOST:PORT --rate R [--outstanding K] [--message SML] [COMMON]\n"
    "Runs a session between a host and an equipment and prints every message, over HSMS\n"
    "(TCP, the default) or SECS-I (a serial line). Without --listen, --connect or --port both\n"
    "run in this process: over 127.0.0.1, or over a null modem of two pseudo-terminals.\n"
    "  --protocol hsms|secs1    the protocol (default hsms; --port, --role and --baud mean secs1)\n"
    "  --listen [ADDRESS:]PORT  HSMS, only the equipment, passive on PORT (0: a free one) of\n"
    "                           ADDRESS, or of every interface; it serves one host after another\n"
    "                           until interrupted, each message printed with its time in SML\n"
    "  --connect HOST:PORT      HSMS, only the host, active against the equipment at HOST:PORT\n"
    "  --port PATH              SECS-I, only the role --role on the serial device PATH (at most\n"
    "                           15 characters, /dev/ttyS0 say) against the peer on the line\n"
    "  --role host|equipment    with --port: the equipment answers until interrupted, the host\n"
    "                           runs its half of the session\n"
    "  --baud N                 SECS-I bit/s: 300, 600, 1200, 2400, 4800, 9600 (default), 19200\n"
    "                           or 38400; without --port the null modem runs at that rate too\n"
    "  --device-id N            the HSMS session id or SECS-I device id, 0 to 32767 (default 1)\n"
    "  --t3 MS                  the reply time-out T3 in milliseconds (default 1000)\n"
    "  --hex                    log every frame or block as a hexadecimal dump\n"
    "  --verbose                show the library's debug log\n"
    "  --xml FILE               read message definitions from FILE after the built-in ones\n"
    "  --plain                  with --listen: print messages in the plain form, not in SML\n"
    "  --replies FILE           with --listen: reply and send by the rules of FILE, one a line:\n"
    "                           SxFy [ITEM VALUE] -> REPLY, select PRIMARY, every SECONDS PRIMARY\n"
    "  --trace FILE             with --listen, --connect or --port: append every message of the session,\n"
    "                           its time-outs and link changes to FILE, timestamped, in SML\n"
    "  --count N                with --connect: a load of N primaries (1 to 100000000), then the\n"
    "                           round trips per second, the reply latency and every outcome\n"
    "  --rate R                 with --connect: start R primaries a second (1 to 1000000); without\n"
    "                           --count until interrupted\n"
    "  --outstanding K          with --count or --rate: at most K awaiting replies (1 to 1024, default 1)\n"
    "  --message SML            with --count or --rate: the primary, with the wait bit (default \"S1F1 W\")\n";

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
    enum Protocol { HSMS, SECS1 };
    enum Role { BOTH, EQUIPMENT, HOST };
    Protocol protocol = HSMS;
    bool protocolNamed = false;           // --protocol given
    Role role = BOTH;
    // HSMS.
    std::string address = "127.0.0.1";   // the equipment's listening address, or the host's peer
    int port = 0;
    bool everyInterface = false;          // --listen without an address
    bool tcpEndpoint = false;             // --listen or --connect given
    // SECS-I.
    std::string line;                     // the serial device of --port, or an end of the null modem
    int baud = 9600;
    bool baudNamed = false;               // --baud given
    bool lineOption = false;              // --port, --role or --baud given
    int deviceId = 1;
    int t3 = 1000;
    bool hex = false;
    bool verbose = false;
    std::string xmlFile;
    bool plain = false;                   // --plain: the simulator prints the plain form
    std::string rulesFile;                // --replies: the simulator's rules
    std::string traceFile;                // --trace: the device's trace
    // The load of --connect: a count of 0 with a rate runs until interrupted.
    int count = 0;
    int rate = 0;
    int outstanding = 1;
    bool outstandingNamed = false;        // --outstanding given
    std::string message = "S1F1 W";
    bool messageNamed = false;            // --message given
    bool load() const { return count > 0 || rate > 0; }
};

// Bad usage: what is wrong, on one line, and where the whole usage is.
int usageError(const std::string& problem)
{
    std::fprintf(stderr, "secs-demo: %s\ntry 'secs-demo --help' for the usage\n", problem.c_str());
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
    if (options.tcpEndpoint)
        return "--listen and --connect exclude each other";
    options.tcpEndpoint = true;
    options.role = role;
    if (role == Options::EQUIPMENT)
        return readEndpoint(value, true, options) ? nullptr : "--listen needs [ADDRESS:]PORT, PORT 0 to 65535";
    return readEndpoint(value, false, options) ? nullptr : "--connect needs HOST:PORT, PORT 1 to 65535";
}

const char* readProtocol(const std::string& value, Options& options)
{
    if (value != "hsms" && value != "secs1")
        return "--protocol needs hsms or secs1";
    options.protocol = value == "hsms" ? Options::HSMS : Options::SECS1;
    options.protocolNamed = true;
    return nullptr;
}

// The line's device name goes into SerialParameter::port, NUL included.
const char* readPortPath(const std::string& value, Options& options)
{
    static_assert(sizeof SerialParameter::port == 16, "the --port text below names the limit");
    options.line = value;
    options.lineOption = true;
    return !value.empty() && value.size() < sizeof SerialParameter::port
               ? nullptr
               : "--port needs a device path of 1 to 15 characters";
}

const char* readLineRole(const std::string& value, Options& options)
{
    if (value != "host" && value != "equipment")
        return "--role needs host or equipment";
    options.role = value == "host" ? Options::HOST : Options::EQUIPMENT;
    options.lineOption = true;
    return nullptr;
}

// The rates SerialParameter::baudRate takes.
const char* readBaud(const std::string& value, Options& options)
{
    const int rates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
    options.lineOption = true;
    options.baudNamed = true;
    const bool known = readNumber(value, 300, 38400, options.baud) &&
                       std::find(std::begin(rates), std::end(rates), options.baud) != std::end(rates);
    return known ? nullptr : "--baud needs 300, 600, 1200, 2400, 4800, 9600, 19200 or 38400";
}

// One command-line option: whether it takes a value, and what it does with
// it (null, or the problem with the value).
struct OptionRow {
    const char* name;
    bool takesValue;
    const char* (*read)(const std::string& value, Options& options);
};

const OptionRow kOptionRows[] = {
    {"--protocol", true, readProtocol},
    {"--port", true, readPortPath},
    {"--role", true, readLineRole},
    {"--baud", true, readBaud},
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
    {"--plain", false, [](const std::string&, Options& o) -> const char* { o.plain = true; return nullptr; }},
    {"--replies", true, [](const std::string& v, Options& o) -> const char* { o.rulesFile = v; return nullptr; }},
    {"--trace", true, [](const std::string& v, Options& o) -> const char* { o.traceFile = v; return nullptr; }},
    {"--count", true,
     [](const std::string& v, Options& o) {
         return readNumber(v, 1, 100000000, o.count) ? nullptr : "--count needs a number from 1 to 100000000";
     }},
    {"--rate", true,
     [](const std::string& v, Options& o) {
         return readNumber(v, 1, 1000000, o.rate) ? nullptr : "--rate needs primaries a second from 1 to 1000000";
     }},
    {"--outstanding", true,
     [](const std::string& v, Options& o) {
         o.outstandingNamed = true;
         return readNumber(v, 1, 1024, o.outstanding) ? nullptr : "--outstanding needs a number from 1 to 1024";
     }},
    {"--message", true,
     [](const std::string& v, Options& o) -> const char* {
         o.message = v;
         o.messageNamed = true;
         return nullptr;
     }},
};

// Settles the protocol that the options name or imply, and refuses the
// options of the other one: null, or the problem.
const char* settleProtocol(Options& o)
{
    if (o.lineOption && (o.tcpEndpoint || (o.protocolNamed && o.protocol == Options::HSMS)))
        return "--port, --role and --baud are SECS-I options, not for --protocol hsms, --listen or --connect";
    if (o.tcpEndpoint && o.protocol == Options::SECS1)
        return "--listen and --connect are HSMS options, not for --protocol secs1";
    if (o.lineOption)
        o.protocol = Options::SECS1;
    if (!o.line.empty() && o.role == Options::BOTH)
        return "--port needs --role host or --role equipment";
    if (o.line.empty() && o.protocol == Options::SECS1 && o.role != Options::BOTH)
        return "--role needs --port";
    return nullptr;
}

// The load's primary: SML of a primary with the wait bit, whose reply ends
// each round trip, read against the definitions the device will have.
// Empty, or the problem.
std::string checkLoadMessage(const Options& o)
{
    ZS2DefineMessage::define();
    if (!o.xmlFile.empty() && SECSXmlParser::instance()->parseMessage(o.xmlFile.c_str()) < 0)
        return "cannot read the definition file " + o.xmlFile;
    std::string reason;
    MessagePtr message = ZS2SmlParser::parse(o.message, reason);
    if (!message)
        return "--message: " + reason;
    if (!message->isPrimary() || !message->reply())
        return "--message needs a primary with the wait bit, as \"S1F1 W\"";
    return "";
}

// The trace belongs to a lone role, the load to a lone HSMS host: empty, or
// the problem.
std::string settleLoad(const Options& o)
{
    if (!o.traceFile.empty()) {
        if (o.role == Options::BOTH)
            return "--trace is an option of --listen, --connect and --port";
        std::FILE* file = std::fopen(o.traceFile.c_str(), "a");
        if (!file)
            return "cannot write the trace file " + o.traceFile;
        std::fclose(file);
    }
    if (o.load() && o.role != Options::HOST)
        return "--count and --rate are options of --connect";
    if ((o.outstandingNamed || o.messageNamed) && !o.load())
        return "--outstanding and --message need --count or --rate";
    return o.messageNamed ? checkLoadMessage(o) : "";
}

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
    if (const char* problem = settleProtocol(options))
        return usageError(problem);
    if (!options.rulesFile.empty() && !(options.role == Options::EQUIPMENT && options.protocol == Options::HSMS))
        return usageError("--replies is an option of --listen");
    if (!options.xmlFile.empty() && access(options.xmlFile.c_str(), R_OK) != 0)
        return usageError("cannot read the definition file " + options.xmlFile);
    const std::string problem = settleLoad(options);
    if (!problem.empty())
        return usageError(problem);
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
    if (result == ZS2MessageInfo::TIMEOUT)
        return "no reply within T3";
    if (result == ZS2MessageInfo::LINK_LOST)
        return "link lost before the reply";
    if (received)
        return std::string("answered by ") + received->charName();
    return result == ZS2MessageInfo::UNDECODABLE ? "answered by an undecodable reply" : "not sent";
}

// The fields of both protocols' records.
void commonSettings(DeviceParameter& p, const Options& options, bool isHost)
{
    std::snprintf(p.xmlFile, sizeof p.xmlFile, "%s", options.xmlFile.c_str());
    p.deviceId = options.deviceId;
    p.isHost = isHost ? 1 : 0;
    p.hexDump = options.hex ? 1 : 0;
    p.t3 = options.t3;
}

// The host connects to address:port; the equipment listens there, or on
// every interface.
SocketParameter socketSettings(const Options& options, bool isHost)
{
    SocketParameter p;
    commonSettings(p, options, isHost);
    std::snprintf(p.ipAddress, sizeof p.ipAddress, "%s", options.address.c_str());
    p.mode = isHost ? 0 : options.everyInterface ? 1 : 2;
    p.port = options.port;
    // T6 stays longer than T3 for the linktest check of Host::run.
    p.t6 = std::max(p.t6, 2 * options.t3);
    return p;
}

// 8 data bits, 1 stop bit, no parity at the chosen rate; T1, T2, T4 and the
// retry limit stay the library's defaults.
SerialParameter serialSettings(const Options& options, bool isHost)
{
    SerialParameter p;
    commonSettings(p, options, isHost);
    p.protocol = 2;
    std::snprintf(p.port, sizeof p.port, "%s", options.line.c_str());
    p.baudRate = options.baud;
    std::snprintf(p.parity, sizeof p.parity, "none");
    p.dataBits = 8;
    p.stopBits = 1;
    return p;
}

// Why the host's last attempt to connect to peer (HOST:PORT) failed, as
// ": connecting to HOST:PORT: connection refused"; empty when it connected.
std::string connectFailureOf(const ZS2Socket& hsms, const std::string& peer)
{
    const int error = hsms.connectError();
    if (error == 0)
        return "";
    std::string reason = std::strerror(error);
    if (!reason.empty())
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return ": connecting to " + peer + ": " + reason;
}

// The trace of --trace, chosen before the device starts.
void traced(ZS2Device& device, const Options& options)
{
    if (!options.traceFile.empty() && device.setTrace(options.traceFile.c_str()) != 0)
        fail("cannot write the trace file " + options.traceFile);
}

// One role's device, on the link the options choose. A role alone in its
// process (the peer is another) prints what it sends as well as what it
// receives.
//
// What belongs to HSMS alone (listening, selection, linktest, separation)
// goes through hsms(), the HSMS driver, which a SECS-I line does not have:
// there messages flow while the port is open.
class Role {
public:
    Role(const Options& options, bool isHost, bool alone)
        : m_device(new ZS2Device), m_hsms(options.protocol == Options::HSMS),
          m_sends(isHost ? kToEquipment : kToHost), m_alone(alone)
    {
        const char* name = isHost ? "host" : "equipment";
        traced(*m_device, options);
        if (!(m_hsms ? start(socketSettings(options, isHost)) : start(serialSettings(options, isHost))))
            fail(std::string("the ") + name + " did not start" + (m_hsms ? "" : " on " + options.line));
        m_device->setName(name);
        if (m_hsms && isHost)
            m_peer = options.address + ":" + std::to_string(options.port);
    }

    // The HSMS driver; null on a SECS-I line.
    ZS2Socket* hsms() const { return m_hsms ? static_cast<ZS2Socket*>(m_device->getDriver()) : nullptr; }

    // Whether messages flow: while an HSMS session is selected, while a
    // SECS-I port is open.
    bool up() const
    {
        if (ZS2Socket* socket = hsms())
            return socket->getStatus() == ZS2Socket::SELECTED;
        return m_device->getDriver()->isOpened();
    }
    // Why up() is false.
    const char* downReason() const { return m_hsms ? "the HSMS session ended" : "the port was lost"; }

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
    void awaitUp() const
    {
        if (eventually([this] { return up(); }, kSelectWaitMs))
            return;
        if (!m_hsms)
            fail(downReason());
        fail("no HSMS session selected within " + std::to_string(kSelectWaitMs) + " ms" + connectFailure());
    }

protected:
    template <class Parameter>
    bool start(Parameter p)
    {
        m_sourceId = p.sourceId;
        return m_device->initialize(&p) == 0;
    }

    std::string connectFailure() const { return m_peer.empty() ? "" : connectFailureOf(*hsms(), m_peer); }

    std::unique_ptr<ZS2Device> m_device;
    bool m_hsms;
    std::string m_peer;    // the host's HOST:PORT, HSMS only
    const char* m_sends;   // the direction of what this role sends
    bool m_alone;
    int m_sourceId = 0;
};

// The equipment: answers S1F13, S1F1 and S2F41, reports an event after a
// remote command, and leaves every other primary unanswered.
class Equipment : public Role {
public:
    Equipment(const Options& options, bool alone) : Role(options, false, alone)
    {
        ZS2Socket* socket = hsms();
        if (!socket)
            return;
        const int port = socket->localPort(kSelectWaitMs);
        if (port == 0)
            fail("the equipment does not listen");
        std::printf("listening on %s:%d\n", options.everyInterface ? "0.0.0.0" : options.address.c_str(), port);
        m_port = port;
    }
    // The TCP port the HSMS equipment listens on.
    int port() const { return m_port; }
    // False once the host separated (a received Separate.req closes the HSMS
    // driver for good) or the SECS-I port was lost.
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
        if (!message && info.getResult() == ZS2MessageInfo::SEND_FAILED)
            return false;
        if (message && message->isPrimary())
            answer(*message);
        else
            check(info.getResult(), message.get());
        return true;
    }

private:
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
};

// The host's half of the session. peerTurn lets an equipment of this process
// act on what the host has just sent; against another process it does
// nothing.
class Host : public Role {
public:
    Host(const Options& options, std::function<void()> peerTurn, bool alone)
        : Role(options, true, alone), m_t3(options.t3), m_peerTurn(std::move(peerTurn))
    {
        if (hsms())
            std::printf("connecting to %s:%d\n", options.address.c_str(), options.port);
    }

    void run()
    {
        expectReply(*establishCommunications(), "COMMACK", "communication established");
        expectReply(*primary(0x0101), nullptr, "the equipment is on line");
        expectReply(*remoteCommand(), "HCACK", "command accepted");
        awaitEventReport();
        ZS2Socket* socket = hsms();
        if (!socket) {
            // SECS-I has neither linktest nor separation: the unanswered
            // S2F17 is the last step.
            expectTimeOut(*primary(0x0211));
            return;
        }
        // The sender answers -1 for every control message it queues, so the
        // result tells nothing. The sender writes the Linktest.req before the
        // S2F17 queued behind it, and the peer answers a linktest at once:
        // when S2F17's T3 has run out, the linktest's TT_CONTROL transaction
        // has left the table, unless no Linktest.rsp came (T6, longer than
        // T3, has not ended it yet).
        socket->sendLinktestReq();
        showControl(kToEquipment, "Linktest.req");
        expectTimeOut(*primary(0x0211));
        if (m_device->getTransactionManager()->numTransactionsInType(TT_CONTROL) != 0)
            fail("Linktest.req: no Linktest.rsp");
        outcome("Linktest.req answered by Linktest.rsp");
        socket->sendSeparateReq();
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
        if (info.getMessage() || info.getResult() != ZS2MessageInfo::MESSAGE)
            return;
        if (!up())
            fail(missing + ": " + downReason());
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

// The line that opens a session: an HSMS session once it is selected, a
// SECS-I line (which selects nothing) by its ends.
void announceSession(const Options& options, const std::string& line)
{
    if (options.protocol == Options::HSMS)
        std::printf("selected, device id %d, T3 %d ms\n", options.deviceId, options.t3);
    else
        std::printf("line %s, %d bit/s, device id %d, T3 %d ms\n", line.c_str(), options.baud, options.deviceId,
                    options.t3);
}

// The null modem between the two SECS-I roles of this process. Its
// pseudo-terminals carry every byte at once, unless --baud asks for the
// pace of a real line at that rate.
std::unique_ptr<secs_tools::NullModem> nullModem(const Options& options)
{
    std::unique_ptr<secs_tools::NullModem> modem;
    try {
        modem.reset(new secs_tools::NullModem);
    } catch (const std::runtime_error& error) {
        fail(std::string("no null modem: ") + error.what());
    }
    if (options.baudNamed)
        modem->baud(options.baud);
    return modem;
}

// Both roles in this process, one thread: every step of the host is
// followed by the equipment's turn, so the output is in the order of the
// messages on the link. HSMS runs over 127.0.0.1, SECS-I over a null modem
// from end A (the equipment) to end B (the host); the modem is made first
// and so goes after both devices.
void runBoth(const Options& options)
{
    std::unique_ptr<secs_tools::NullModem> modem;
    Options equipmentSide = options;
    Options hostSide = options;
    if (options.protocol == Options::SECS1) {
        modem = nullModem(options);
        equipmentSide.line = modem->endA();
        hostSide.line = modem->endB();
    }
    Equipment equipment(equipmentSide, false);
    hostSide.port = equipment.port();
    auto equipmentTurn = [&equipment, &options] {
        if (!equipment.serve(options.t3 + kDeliveryMarginMs))
            fail("the equipment received nothing");
    };
    Host host(hostSide, equipmentTurn, false);
    host.awaitUp();
    equipment.awaitUp();
    announceSession(options, equipmentSide.line + " <-> " + hostSide.line);
    host.run();
    if (equipment.hsms()) {
        equipment.awaitSeparated(options.t3 + kDeliveryMarginMs);
        outcome("separated: the equipment closed the connection");
    }
}

void runHost(const Options& options)
{
    Host host(options, [] {}, true);
    host.awaitUp();
    announceSession(options, options.line);
    host.run();
}

// SIGINT and SIGTERM stay blocked in every thread and are taken here, so
// that no thread of the library is interrupted by them.
bool interrupted(const sigset_t& signals)
{
    const timespec now = {0, 0};
    return sigtimedwait(&signals, nullptr, &now) > 0;
}

// The SECS-I equipment alone, until a signal ends it or the port is lost (a
// failure). A failed step is reported and the equipment goes on serving.
bool runEquipment(const Options& options, const sigset_t& signals)
{
    Equipment equipment(options, true);
    announceSession(options, options.line);
    bool failed = false;
    // The receive is woken when the link ends; a signal, and a link that
    // ends while no receive is pending, are seen within a slice.
    while (equipment.open() && !interrupted(signals)) {
        try {
            equipment.serve(kServeSliceMs);
        } catch (const SessionFailure& failure) {
            std::fprintf(stderr, "secs-demo: %s\n", failure.what());
            failed = true;
        }
    }
    if (equipment.open()) {
        std::printf("interrupted\n");
    } else {
        std::printf("port lost\n");
        std::fprintf(stderr, "secs-demo: %s: %s\n", options.line.c_str(), equipment.downReason());
        failed = true;
    }
    return !failed;
}

// The simulator's output: one line per message or event, after the UTC
// time to the millisecond (ISO 8601). Called from the dispatcher and the
// driver's reading thread; each line is one write.
std::string timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc;
    gmtime_r(&seconds, &utc);
    char text[40];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%03lldZ", ms);
    return text;
}

void stamped(const std::string& line)
{
    std::printf("%s %s\n", timestamp().c_str(), line.c_str());
}

// The HSMS equipment alone, on a ZS2Session that listens again after each
// host separates. Handlers on the session's dispatcher thread answer the
// host's primaries: by the reply rules first, then as the demo does; every
// other primary is printed and left unanswered, and the runtime's stream 9
// answers are its own, printed as it reports them. The rules' primaries go out from a thread of the
// simulator, so that the link callback never waits for the host.
class Simulator {
public:
    Simulator(const Options& options, const secs_tools::SimulatorRules& rules)
        : m_plain(options.plain), m_sends(rules.sends)
    {
        SocketParameter p = socketSettings(options, false);
        traced(m_session, options);
        if (m_session.initialize(&p) != 0)
            fail("the equipment did not start: " + ZS2Session::lastError());
        m_session.setName("equipment");
        const int port = m_session.localPort(std::chrono::milliseconds(kSelectWaitMs));
        if (port <= 0)
            fail("the equipment does not listen");
        serveBuiltIn();
        serveRules(rules.replies);
        m_session.onLinkState([this](ZS2Session::LinkState state) { linkState(state); });
        m_session.onRuntimeSent([this](const ZS2Message& m) { show(kToHost, m); });
        if (!m_sends.empty())
            m_sender = std::thread([this] { sendRules(); });
        std::printf("listening on %s:%d\n", options.everyInterface ? "0.0.0.0" : options.address.c_str(), port);
    }
    ~Simulator() { close(); }

    // Closes the session, which ends a request of the sender thread at
    // once, and joins that thread; output of link changes stops first.
    // Once; the caller's thread.
    void close()
    {
        if (m_closing.exchange(true))
            return;
        {
            std::lock_guard<std::mutex> guard(m_sendLock);
            m_stopping = true;
        }
        m_sendWake.notify_all();
        // close() without a value would be the ACE task's hook, which closes
        // nothing.
        m_session.close(-1);
        if (m_sender.joinable())
            m_sender.join();
    }
    bool failed() const { return m_failed; }

private:
    typedef std::chrono::steady_clock Clock;

    void serveBuiltIn()
    {
        m_builtIn[0x010D] = [this](const ZS2Message& m) {
            return answer(m, list({acknowledge("COMMACK"), identification()}));
        };
        m_builtIn[0x0101] = [this](const ZS2Message& m) { return answer(m, identification()); };
        m_builtIn[0x0229] = [this](const ZS2Message& m) { return remoteCommandStarted(m); };
        for (int stream = 1; stream < 128; ++stream) {
            if (stream != 9)
                m_session.handle(stream, [this](const ZS2Message& m) { return unanswered(m); });
        }
        for (const auto& entry : m_builtIn)
            m_session.handle(entry.first >> 8, entry.first & 0xFF, entry.second);
    }

    // A rule's stream and function is served by its rules, in the file's
    // order, and by the built-in behaviour when none fits.
    void serveRules(const std::vector<secs_tools::ReplyRule>& rules)
    {
        for (const secs_tools::ReplyRule& rule : rules)
            m_rules[static_cast<unsigned>(rule.stream << 8 | rule.function)].push_back(rule);
        for (const auto& entry : m_rules) {
            const unsigned sf = entry.first;
            m_session.handle(sf >> 8, sf & 0xFF, [this, sf](const ZS2Message& m) { return byRule(sf, m); });
        }
    }

    MessagePtr byRule(unsigned sf, const ZS2Message& primary)
    {
        for (const secs_tools::ReplyRule& rule : m_rules.at(sf)) {
            if (fits(rule, primary))
                return ruleReply(rule, primary);
        }
        const auto builtIn = m_builtIn.find(sf);
        return builtIn != m_builtIn.end() ? builtIn->second(primary) : unanswered(primary);
    }

    static bool fits(const secs_tools::ReplyRule& rule, const ZS2Message& primary)
    {
        if (rule.item.empty())
            return true;
        const ZS2Atom* atom = primary.getAtom(rule.item.c_str());
        if (!atom)
            return false;
        if (rule.isText)
            return atom->text() && *atom->text() == rule.text;
        long long number = 0;
        return (atom->isInt() || atom->isUInt() || atom->isBinary()) && atom->value(number) &&
               number == rule.number;
    }

    MessagePtr ruleReply(const secs_tools::ReplyRule& rule, const ZS2Message& primary)
    {
        show(kToEquipment, primary);
        std::string reason;
        MessagePtr answer = ZS2SmlParser::parse(rule.reply, reason);
        if (!answer)
            return report(std::string(primary.charName()) + ": the reply of the rule is refused: " + reason);
        answer->transNum(primary.transNum());
        show(kToHost, *answer);
        return answer;
    }

    void show(const char* direction, const ZS2Message& message) const
    {
        std::string text = toString(message, m_plain ? ZS2InterpBase::PLAIN_FORM : ZS2InterpBase::SML_FORM);
        text.erase(text.find_last_not_of(" \n") + 1);
        stamped(std::string(direction) + " " + text);
    }

    // Reading thread: one change at a time.
    void linkState(ZS2Session::LinkState state)
    {
        if (m_closing)
            return;
        if (state == ZS2Session::SELECTED)
            stamped("selected");
        else if (state == ZS2Session::DOWN && m_wasSelected)
            stamped("host gone, listening again");
        m_wasSelected = state == ZS2Session::SELECTED;
        {
            std::lock_guard<std::mutex> guard(m_sendLock);
            m_selected = m_wasSelected;
            m_selections += m_wasSelected ? 1 : 0;
        }
        m_sendWake.notify_all();
    }

    // The sender thread: the selection rules each time a host selects, the
    // interval rules while it stays selected, each interval counted from
    // the selection.
    void sendRules()
    {
        std::unique_lock<std::mutex> lock(m_sendLock);
        unsigned seen = 0;
        std::vector<Clock::time_point> due(m_sends.size(), Clock::time_point::max());
        while (!m_stopping) {
            if (seen != m_selections) {
                seen = m_selections;
                for (size_t i = 0; i < m_sends.size(); ++i)
                    due[i] = Clock::now() + std::chrono::seconds(m_sends[i].seconds);
            }
            if (!m_selected)
                std::fill(due.begin(), due.end(), Clock::time_point::max());
            const auto next = std::min_element(due.begin(), due.end());
            const auto changed = [&] {
                return m_stopping || seen != m_selections || (!m_selected && *next != Clock::time_point::max());
            };
            if (*next == Clock::time_point::max()) {
                m_sendWake.wait(lock, changed);
                continue;
            }
            if (m_sendWake.wait_until(lock, *next, changed))
                continue;
            const secs_tools::SendRule& rule = m_sends[next - due.begin()];
            *next = rule.seconds == 0 ? Clock::time_point::max() : *next + std::chrono::seconds(rule.seconds);
            lock.unlock();
            sendPrimary(rule);
            lock.lock();
        }
    }

    // A rule's primary, and its reply or outcome when it has the wait bit.
    void sendPrimary(const secs_tools::SendRule& rule)
    {
        std::string reason;
        MessagePtr primary = ZS2SmlParser::parse(rule.primary, reason);
        if (!primary) {
            report("the primary of a rule is refused: " + reason);
            return;
        }
        show(kToHost, *primary);
        // Without the wait bit the sender answers -1 whether the primary goes
        // out or not, so the result tells nothing.
        if (!primary->reply()) {
            m_session.send(primary.get());
            return;
        }
        ZS2Answer answered = m_session.request(*primary);
        if (answered.message)
            show(kToEquipment, *answered.message);
        if (!answered)
            outcome(std::string(primary->charName()) + ": " + answered.reason);
    }

    MessagePtr unanswered(const ZS2Message& primary)
    {
        show(kToEquipment, primary);
        if (primary.reply())
            outcome(std::string(primary.charName()) + " left unanswered by the equipment");
        return nullptr;
    }

    MessagePtr answer(const ZS2Message& primary, ZS2Item* body)
    {
        show(kToEquipment, primary);
        MessagePtr answer = reply(primary, body);
        show(kToHost, *answer);
        return answer;
    }

    // S2F41 is answered first, then the event it started is reported and
    // the host's S6F12 awaited (at most T3, on the dispatcher thread).
    MessagePtr remoteCommandStarted(const ZS2Message& primary)
    {
        MessagePtr accepted = answer(primary, list({acknowledge("HCACK"), list({})}));
        if (m_session.send(accepted.get()) < 0)
            return report("S2F42 could not be sent");
        MessagePtr event = eventReport();
        show(kToHost, *event);
        ZS2Answer acknowledged = m_session.request(*event);
        if (!acknowledged)
            return report("S6F11: " + acknowledged.reason);
        show(kToEquipment, *acknowledged.message);
        const int ack = ackOf(*acknowledged.message, "ACKC6");
        if (ack != 0)
            return report("S6F11: ACKC6 " + std::to_string(ack) + ", the host refused the event report");
        outcome("S6F11 answered by S6F12: ACKC6 0, event report accepted");
        return nullptr;
    }

    // A failed step: said on standard error, and the exit status is 1.
    MessagePtr report(const std::string& what)
    {
        std::fprintf(stderr, "secs-demo: %s\n", what.c_str());
        m_failed = true;
        return nullptr;
    }

    bool m_plain;
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_failed{false};
    bool m_wasSelected = false;   // reading thread only
    // Written before the session starts, read by the handlers after.
    std::map<unsigned, ZS2Session::Handler> m_builtIn;                  // by stream << 8 | function
    std::map<unsigned, std::vector<secs_tools::ReplyRule>> m_rules;     // the same
    const std::vector<secs_tools::SendRule> m_sends;
    // Guards m_stopping, m_selected and m_selections; m_sendWake waits on it.
    std::mutex m_sendLock;
    std::condition_variable m_sendWake;
    bool m_stopping = false;
    bool m_selected = false;
    unsigned m_selections = 0;
    std::thread m_sender;
    // Last, so that it goes first: its threads end before the rest goes.
    ZS2Session m_session;
};

// Serves until SIGINT or SIGTERM, which stay blocked in every thread and
// are waited for here: whether every step went as expected.
bool runSimulator(const Options& options, const secs_tools::SimulatorRules& rules, const sigset_t& signals)
{
    Simulator simulator(options, rules);
    int signal = 0;
    sigwait(&signals, &signal);
    stamped("interrupted");
    simulator.close();
    return !simulator.failed();
}

// The load of --count and --rate: workers, each with at most one primary
// awaiting its reply, take the primaries in turn; with a rate, primary i
// starts i / R seconds after the first. Every primary started ends in one
// outcome of ZS2Answer, counted; the replies' latencies (from the request
// to its reply) give the percentiles. The last worker to end, or SIGINT or
// SIGTERM, wakes the main thread (SIGUSR1 is the workers' signal).
class Load {
public:
    explicit Load(const Options& options) : m_options(options)
    {
        SocketParameter p = socketSettings(options, true);
        traced(m_session, options);
        if (m_session.initialize(&p) != 0)
            fail("the host did not start: " + ZS2Session::lastError());
        m_session.setName("host");
        std::string reason;
        m_name = ZS2SmlParser::parse(options.message, reason)->charName();
        std::printf("connecting to %s:%d\n", options.address.c_str(), options.port);
        if (!m_session.waitSelected(std::chrono::milliseconds(kSelectWaitMs)))
            fail("no HSMS session selected within " + std::to_string(kSelectWaitMs) + " ms" + connectFailure());
        announceSession(options, "");
    }

    // Runs the load until its count is done or a signal ends it: whether
    // every primary started got its reply.
    bool run(const sigset_t& signals)
    {
        m_start = Clock::now();
        m_end = m_start;
        for (int i = 0; i < m_options.outstanding; ++i)
            m_workers.emplace_back([this] { work(); });
        int signal = 0;
        sigwait(&signals, &signal);
        if (signal != SIGUSR1)
            std::printf("interrupted\n");
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stopping = true;
        }
        m_paced.notify_all();
        for (std::thread& worker : m_workers)
            worker.join();
        m_session.separate();
        m_session.close(-1);
        return report();
    }

private:
    typedef std::chrono::steady_clock Clock;
    enum { OUTCOMES = ZS2Answer::REFUSED + 1 };

    std::string connectFailure() const
    {
        const std::string peer = m_options.address + ":" + std::to_string(m_options.port);
        return connectFailureOf(*static_cast<const ZS2Socket*>(m_session.getDriver()), peer);
    }

    // A worker's own copy of the primary, so that no two threads encode
    // one message at once.
    void work()
    {
        std::string reason;
        const MessagePtr primary = ZS2SmlParser::parse(m_options.message, reason);
        long long index = 0;
        while (primary && next(index)) {
            const Clock::time_point sent = Clock::now();
            ZS2Answer answer = m_session.request(*primary);
            const Clock::time_point ended = Clock::now();
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_outcomes[answer.outcome];
            if (answer)
                m_latencies.push_back(std::chrono::duration<double, std::milli>(ended - sent).count());
            m_end = std::max(m_end, ended);
        }
        std::lock_guard<std::mutex> guard(m_lock);
        if (++m_ended == m_options.outstanding)
            kill(getpid(), SIGUSR1);
    }

    // Takes the next primary and waits for its turn: false when the load is
    // over.
    bool next(long long& index)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_stopping || (m_options.count > 0 && m_started == m_options.count))
            return false;
        index = m_started++;
        if (m_options.rate == 0)
            return true;
        const Clock::time_point due =
            m_start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                          static_cast<double>(index) / m_options.rate));
        if (m_paced.wait_until(guard, due, [this] { return m_stopping; })) {
            --m_started;   // not started after all
            return false;
        }
        return true;
    }

    // The summary: exit status 0 when every primary got its reply.
    bool report()
    {
        static const char* const kNames[OUTCOMES] = {"replies",   "stream 9", "T3 time-outs", "link lost",
                                                     "send failed", "undecodable", "not sent"};
        const double seconds = std::chrono::duration<double>(m_end - m_start).count();
        const long long replies = m_outcomes[ZS2Answer::REPLY];
        std::printf("%lld %s W in %.3f s: %.1f round trips/s\n", m_started, m_name.c_str(), seconds,
                    seconds > 0 ? static_cast<double>(replies) / seconds : 0.0);
        std::sort(m_latencies.begin(), m_latencies.end());
        if (m_latencies.empty())
            std::printf("latency: no replies\n");
        else
            std::printf("latency: p50 %.3f ms, p99 %.3f ms\n", percentile(50), percentile(99));
        std::string counts;
        for (int i = 0; i < OUTCOMES; ++i)
            counts += (i ? ", " : "") + std::to_string(m_outcomes[i]) + " " + kNames[i];
        std::printf("%s\n", counts.c_str());
        if (replies == m_started)
            return true;
        std::fprintf(stderr, "secs-demo: %lld of %lld primaries got no reply\n", m_started - replies, m_started);
        return false;
    }

    double percentile(int p) const
    {
        const size_t at = std::min(m_latencies.size() - 1, m_latencies.size() * static_cast<size_t>(p) / 100);
        return m_latencies[at];
    }

    const Options& m_options;
    std::string m_name;   // the primary's stream and function, SxFy
    Clock::time_point m_start;
    // Guards the fields below; m_paced waits on it.
    std::mutex m_lock;
    std::condition_variable m_paced;
    bool m_stopping = false;
    long long m_started = 0;
    long long m_outcomes[OUTCOMES] = {};
    std::vector<double> m_latencies;   // of the replies, in milliseconds
    Clock::time_point m_end;           // the last outcome
    int m_ended = 0;                   // workers
    std::vector<std::thread> m_workers;
    // Last, so that it goes first.
    ZS2Session m_session;
};

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (int status = readOptions(argc, argv, options))
        return status < 0 ? 0 : status;
    secs_tools::SimulatorRules rules;
    if (!options.rulesFile.empty()) {
        const std::string problem = secs_tools::readRules(options.rulesFile, rules);
        if (!problem.empty()) {
            std::fprintf(stderr, "secs-demo: %s\n", problem.c_str());
            return 2;
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    configureLog(options);

    // Blocked before the first thread starts, so that every thread inherits it.
    sigset_t signals;
    sigemptyset(&signals);
    if (options.role == Options::EQUIPMENT || options.load()) {
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        if (options.load())
            sigaddset(&signals, SIGUSR1);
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
            if (options.load())
                return Load(options).run(signals) ? 0 : 1;
            runHost(options);
            break;
        case Options::EQUIPMENT:
            if (options.protocol == Options::HSMS)
                return runSimulator(options, rules, signals) ? 0 : 1;
            return runEquipment(options, signals) ? 0 : 1;
        }
    } catch (const SessionFailure& failure) {
        std::fprintf(stderr, "secs-demo: %s\n", failure.what());
        return 1;
    }
    std::printf("session complete\n");
    return 0;
}

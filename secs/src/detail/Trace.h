// The trace of one device's session (ZS2Device::setTrace): every HSMS frame
// or SECS-I message the device writes or reads, every outcome that ends a primary other than
// its reply, and every change of the link state, appended to a file as
// timestamped lines.
//
//   2027-01-03T16:40:12.300Z H->E system 0x00010001 Select.req
//   2027-01-03T16:40:12.301Z E->H system 0x00010001 rtt 0.412 ms Select.rsp status 0
//   2027-01-03T16:40:12.302Z link selected
//   2027-01-03T16:40:12.310Z H->E system 0x00010002 S1F1 W.
//   2027-01-03T16:40:12.311Z E->H system 0x00010002 rtt 0.803 ms S1F2
//   <L[2]
//     <A "TOOL-1"> /* MDLN */
//     <A "1.0.3"> /* SOFTREV */
//   >
//   .
//   2027-01-03T16:40:13.320Z T3 time-out system 0x00010003 S2F17
//
// Each record begins with the UTC time to the millisecond (ISO 8601) at
// which the frame was handed to the socket or read from it, or the outcome
// or state change happened. A frame shows its direction between host (H)
// and equipment (E), its system bytes, for a reply or a control response
// the time since its primary or request went the other way, and then the
// data message in SML (one or more lines, the last ending in ".") or the
// control message on the rest of its line. An outcome names the primary's
// system bytes and, when its frame was traced, its stream and function.
//
// Cost on the session's threads: a hand-over copies the bytes and takes a
// time under a short lock onto a buffer that only grows; a writer thread of
// the trace, woken by the first record after it went idle, gathers for a
// few milliseconds, then takes the whole buffer at once, formats it and
// appends it to the file. No record is dropped and no session thread waits
// for the file.
//
// Internal to the library. The hooks below are called by the runtime; a
// device without a trace passes them at the cost of one load.
#ifndef SECS_DETAIL_TRACE_H
#define SECS_DETAIL_TRACE_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZS2Device.h"

class ZS2MessageInfo;

namespace secs_detail {

class Trace {
public:
    enum Direction { TO_EQUIPMENT = 0, TO_HOST = 1 };
    // The outcomes other than a reply that end a primary with the wait bit.
    enum Outcome { T3_TIMEOUT, LINK_LOST, SEND_FAILED, UNDECODABLE };

    // Appends to the file at path, which is created when missing; the
    // writer thread starts. opened() tells whether the file could be opened.
    explicit Trace(const std::string& path);
    // Writes what was handed over, closes the file and joins the writer.
    ~Trace();
    bool opened() const { return m_fd != -1; }

    // Any thread, never waiting for the file. A frame is the message's ten
    // header bytes and its body (an HSMS frame after its length prefix).
    void frame(Direction direction, const char* data, int length);
    // direction: the way this device's primaries go.
    void outcome(Outcome outcome, Direction direction, unsigned int systemBytes);
    // state: a ZS2Socket::Status value; direction as for an outcome.
    void link(int state, Direction direction);

    // Returns once everything handed over before the call is in the file.
    void flush();

private:
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    enum Kind : std::uint8_t { FRAME, OUTCOME, LINK };
    struct Head;
    class Writer;

    void append(Kind kind, std::uint8_t code, std::uint8_t direction, std::uint32_t value, const char* data,
                int length);
    void run();
    bool writeAll(const std::string& text);

    int m_fd;
    // Guards the fields below; m_wake and m_written wait on it.
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_writtenCond;
    std::vector<char> m_pending;   // records handed over and not yet taken by the writer
    std::uint64_t m_handed = 0;    // records handed over so far
    std::uint64_t m_written = 0;   // of those, the ones in the file
    bool m_idle = false;           // the writer waits for records
    int m_flushes = 0;             // flush() calls waiting for the writer
    bool m_stop = false;
    std::thread m_writer;
};

// The hooks of the runtime.

// The way a message of device goes: sent by it, or read by it.
inline Trace::Direction traceDirection(const ZS2Device* device, bool sent)
{
    return sent == device->isHost() ? Trace::TO_EQUIPMENT : Trace::TO_HOST;
}

// The frame data, length that the device writes (sent) or has read.
inline void traceFrame(ZS2Device* device, bool sent, const char* data, int length)
{
    if (Trace* trace = device ? device->trace() : nullptr)
        trace->frame(traceDirection(device, sent), data, length);
}

// A SECS-I message, data, length, that the device sends or has assembled:
// the header of its first block and the whole text. The block number and
// end bit belong to a block, not to the message, and are traced as zero,
// as an HSMS data frame has them.
void traceMessage(ZS2Device* device, bool sent, const char* data, int length);

// A result record on its way to the application: traced when it ends a
// primary without its reply.
void traceOutcome(ZS2Device* device, const ZS2MessageInfo& record);

inline void traceLink(ZS2Device* device, int state)
{
    if (Trace* trace = device ? device->trace() : nullptr)
        trace->link(state, traceDirection(device, true));
}

}  // namespace secs_detail

#endif

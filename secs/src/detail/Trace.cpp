#include "detail/Trace.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "ZS2BlockHeader.h"
#include "ZS2InterpBase.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2MessageInfo.h"
#include "ZS2Socket.h"
#include "ZS2ToString.h"
#include "detail/BigEndian.h"
#include "zellib.h"

namespace secs_detail {

namespace {

typedef std::chrono::steady_clock Clock;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

const int kHeaderSize = 10;

// How long the writer gathers records before it takes them.
const std::chrono::milliseconds kBatchWindow(10);

// SEMI E37 control messages by SType, and what byte 3 means in them.
struct ControlType {
    const char* name;
    const char* byte3;   // the status of a response, the reason of a reject; null when 0 by rule
};

const ControlType* controlType(unsigned sType)
{
    static const ControlType kTypes[] = {
        {nullptr, nullptr},          {"Select.req", nullptr},   {"Select.rsp", "status"},
        {"Deselect.req", nullptr},   {"Deselect.rsp", "status"}, {"Linktest.req", nullptr},
        {"Linktest.rsp", nullptr},   {"Reject.req", "reason"},  {nullptr, nullptr},
        {"Separate.req", nullptr},
    };
    return sType < sizeof kTypes / sizeof kTypes[0] && kTypes[sType].name ? &kTypes[sType] : nullptr;
}

const char* const kOutcomeNames[] = {"T3 time-out", "link lost", "send failed", "undecodable reply"};
const char* const kLinkNames[] = {"link not connected", "link connected", "link selected"};
const char* const kArrows[] = {"H->E", "E->H"};

}  // namespace

// One record as it lies in the hand-over buffer, followed by `length` bytes.
struct Trace::Head {
    Kind kind;
    std::uint8_t code;        // the Outcome; the link state
    std::uint8_t direction;   // of the frame; of this device's primaries for an outcome or a link change
    std::uint32_t value;      // the system bytes of an outcome
    std::uint32_t length;
    std::int64_t ns;          // the steady clock
};

// The writer thread's formatting: the wall time of each record, and the
// requests and primaries awaiting their answer, by which a reply finds its
// round-trip time and an outcome its stream and function.
class Trace::Writer {
public:
    // Appends the text of every record of the batch to out. The records'
    // steady times become system times by the clocks' difference as the
    // batch is taken, so that a change of the system clock shows from the
    // next batch on, while the times within one stay in order.
    void format(const std::vector<char>& batch, std::string& out)
    {
        m_wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
        m_steadyNs = nowNs();
        for (size_t at = 0; at + sizeof(Head) <= batch.size();) {
            Head head;
            std::memcpy(&head, &batch[at], sizeof head);
            const char* data = &batch[at + sizeof head];
            at += sizeof head + head.length;
            stamp(head.ns, out);
            if (head.kind == FRAME)
                frame(head, data, out);
            else if (head.kind == OUTCOME)
                outcome(head, out);
            else
                link(head, out);
            out += '\n';
        }
    }

private:
    struct Awaited {
        std::int64_t ns;
        unsigned sf;
    };
    // Requests the peer never answered would stay; past this many all are
    // forgotten (answers still to come then show no round-trip time).
    static const size_t kMaxAwaited = 65536;

    // A request or primary is awaited under the direction it went, whether
    // it is a control message, and its system bytes.
    static std::uint64_t key(unsigned direction, bool control, std::uint32_t systemBytes)
    {
        return static_cast<std::uint64_t>(direction) << 33 | static_cast<std::uint64_t>(control) << 32 | systemBytes;
    }

    // The date and time of a second is made once, for all its records.
    void stamp(std::int64_t ns, std::string& out)
    {
        const std::int64_t wall = m_wallNs + (ns - m_steadyNs);
        const std::time_t seconds = static_cast<std::time_t>(wall / 1000000000);
        if (seconds != m_second || m_secondText.empty()) {
            std::tm utc;
            gmtime_r(&seconds, &utc);
            char text[32];
            m_secondText.assign(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.", &utc));
            m_second = seconds;
        }
        const int ms = static_cast<int>(wall / 1000000 % 1000);
        out += m_secondText;
        out += static_cast<char>('0' + ms / 100);
        out += static_cast<char>('0' + ms / 10 % 10);
        out += static_cast<char>('0' + ms % 10);
        out += "Z ";
    }

    void awaiting(std::uint64_t k, std::int64_t ns, unsigned sf)
    {
        if (m_awaited.size() >= kMaxAwaited)
            m_awaited.clear();
        m_awaited[k] = Awaited{ns, sf};
    }

    // The round trip of an answer to what went the other way under its
    // system bytes.
    void answered(std::uint64_t k, std::int64_t ns, std::string& out)
    {
        auto found = m_awaited.find(k);
        if (found == m_awaited.end())
            return;
        char text[48];
        std::snprintf(text, sizeof text, " rtt %.3f ms", static_cast<double>(ns - found->second.ns) / 1e6);
        out += text;
        m_awaited.erase(found);
    }

    void frame(const Head& head, const char* data, std::string& out)
    {
        out += kArrows[head.direction];
        if (head.length < static_cast<std::uint32_t>(kHeaderSize)) {
            out += " frame of " + std::to_string(head.length) + " bytes, shorter than a message header";
            return;
        }
        const unsigned char* h = reinterpret_cast<const unsigned char*>(data);
        const std::uint32_t system = getBigEndian<std::uint32_t>(h + 6);
        char text[40];
        std::snprintf(text, sizeof text, " system 0x%08X", system);
        out += text;
        const unsigned other = 1u - head.direction;
        if (h[4] != 0 || h[5] != 0) {
            control(head, h, system, other, out);
            return;
        }
        const unsigned function = h[3];
        if (function % 2 == 1 && (h[2] & 0x80))
            awaiting(key(head.direction, false, system), head.ns, (h[2] & 0x7Fu) << 8 | function);
        else if (function % 2 == 0)
            answered(key(other, false, system), head.ns, out);
        out += ' ';
        out += sml(data, head.length);
    }

    void control(const Head& head, const unsigned char* h, std::uint32_t system, unsigned other, std::string& out)
    {
        const ControlType* type = h[4] == 0 ? controlType(h[5]) : nullptr;
        char text[64];
        if (!type) {
            std::snprintf(text, sizeof text, " PType %u SType %u", h[4], h[5]);
            out += text;
            return;
        }
        // Select, Deselect and Linktest: an odd SType asks, the next answers.
        if (h[5] <= 6 && h[5] % 2 == 1)
            awaiting(key(head.direction, true, system), head.ns, 0);
        else if (h[5] <= 6)
            answered(key(other, true, system), head.ns, out);
        out += ' ';
        out += type->name;
        if (type->byte3) {
            std::snprintf(text, sizeof text, " %s %u", type->byte3, h[3]);
            out += text;
        }
    }

    // The data message in SML, decoded against the definitions; as a noise
    // message when it does not decode. The driver hands a data message on
    // as the last block of a message, E-bit set, and so does the trace.
    // A session repeats many of its messages byte for byte but for the
    // session id and the system bytes (S1F1 and its S1F2, a poll and its
    // answer): the text of a short one is kept by its stream, function, wait
    // bit and body, so that it is decoded and printed once.
    const std::string& sml(const char* data, std::uint32_t length)
    {
        if (length > kMaxKeptBody + kHeaderSize)
            return m_printed = print(data, length);
        m_key.assign(data + 2, 2);
        m_key.append(data + kHeaderSize, length - kHeaderSize);
        auto kept = m_kept.find(m_key);
        if (kept != m_kept.end())
            return kept->second;
        if (m_kept.size() >= kMaxKept)
            m_kept.clear();
        return m_kept[m_key] = print(data, length);
    }

    static std::string print(const char* data, std::uint32_t length)
    {
        std::vector<char> message(data, data + length);
        message[4] = static_cast<char>(message[4] | 0x80);
        std::string reason;
        std::unique_ptr<ZS2Message> decoded(
            ZS2MessageDictionary::instance()->make(message.data(), message.size(), reason));
        if (!decoded)
            return "(not decodable: " + reason + ")";
        std::string text = toString(*decoded, ZS2InterpBase::SML_FORM);
        text.erase(text.find_last_not_of(" \n") + 1);
        return text;
    }

    void outcome(const Head& head, std::string& out)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%s system 0x%08X", kOutcomeNames[head.code], head.value);
        out += text;
        auto found = m_awaited.find(key(head.direction, false, head.value));
        if (found == m_awaited.end())
            return;
        std::snprintf(text, sizeof text, " S%uF%u", found->second.sf >> 8, found->second.sf & 0xFF);
        out += text;
        m_awaited.erase(found);
    }

    // The peer's primaries and requests end with the connection; this
    // device's own end in the outcomes that follow.
    void link(const Head& head, std::string& out)
    {
        out += head.code < 3 ? kLinkNames[head.code] : "link state " + std::to_string(head.code);
        if (head.code != ZS2Socket::NOT_CONNECTED)
            return;
        for (auto entry = m_awaited.begin(); entry != m_awaited.end();) {
            const bool peers = (entry->first >> 33) != head.direction;
            entry = peers ? m_awaited.erase(entry) : std::next(entry);
        }
    }

    static const size_t kMaxKeptBody = 512;
    static const size_t kMaxKept = 256;

    std::int64_t m_wallNs = 0;       // the system clock as the batch was taken
    std::int64_t m_steadyNs = 0;     // the steady clock at the same moment
    std::time_t m_second = 0;        // of m_secondText
    std::string m_secondText;
    std::unordered_map<std::uint64_t, Awaited> m_awaited;
    std::unordered_map<std::string, std::string> m_kept;   // texts by stream, function, wait bit and body
    std::string m_key;
    std::string m_printed;
};

Trace::Trace(const std::string& path)
    : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644))
{
    if (m_fd != -1)
        m_writer = std::thread([this] { run(); });
}

Trace::~Trace()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_writer.joinable())
        m_writer.join();
    if (m_fd != -1)
        ::close(m_fd);
}

void Trace::frame(Direction direction, const char* data, int length)
{
    append(FRAME, 0, static_cast<std::uint8_t>(direction), 0, data, length);
}

void Trace::outcome(Outcome outcome, Direction direction, unsigned int systemBytes)
{
    append(OUTCOME, static_cast<std::uint8_t>(outcome), static_cast<std::uint8_t>(direction), systemBytes,
           nullptr, 0);
}

void Trace::link(int state, Direction direction)
{
    append(LINK, static_cast<std::uint8_t>(state), static_cast<std::uint8_t>(direction), 0, nullptr, 0);
}

// The time is taken under the lock, so that the records lie in the buffer
// in the order of their times. The writer is woken only when it waits.
void Trace::append(Kind kind, std::uint8_t code, std::uint8_t direction, std::uint32_t value, const char* data,
                   int length)
{
    if (m_fd == -1)
        return;
    const std::uint32_t size = length > 0 ? static_cast<std::uint32_t>(length) : 0;
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const Head head{kind, code, direction, value, size, nowNs()};
        const char* bytes = reinterpret_cast<const char*>(&head);
        m_pending.insert(m_pending.end(), bytes, bytes + sizeof head);
        if (size > 0)
            m_pending.insert(m_pending.end(), data, data + size);
        ++m_handed;
        wake = m_idle;
        m_idle = false;
    }
    if (wake)
        m_wake.notify_one();
}

void Trace::flush()
{
    std::unique_lock<std::mutex> guard(m_lock);
    const std::uint64_t target = m_handed;
    ++m_flushes;
    m_wake.notify_one();
    m_writtenCond.wait(guard, [this, target] { return m_written >= target || m_fd == -1; });
    --m_flushes;
}

// The writer thread: takes what was handed over as a whole, formats it and
// appends it with one write, until stopped with nothing left.
void Trace::run()
{
    Writer writer;
    std::vector<char> batch;
    std::string text;
    bool failed = false;
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        if (m_pending.empty()) {
            if (m_stop)
                break;
            m_idle = true;
            m_wake.wait(guard, [this] { return !m_pending.empty() || m_stop; });
            m_idle = false;
            continue;
        }
        // What comes within the window is taken with what woke the thread:
        // a busy session wakes it once a window, not once a record.
        if (!m_stop && m_flushes == 0)
            m_wake.wait_for(guard, kBatchWindow, [this] { return m_stop || m_flushes > 0; });
        batch.swap(m_pending);
        const std::uint64_t upTo = m_handed;
        guard.unlock();
        text.clear();
        writer.format(batch, text);
        batch.clear();
        if (!writeAll(text) && !failed) {
            failed = true;
            z_error("The trace file could not be written: %s\n", std::strerror(errno));
        }
        guard.lock();
        m_written = upTo;
        m_writtenCond.notify_all();
    }
}

bool Trace::writeAll(const std::string& text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
        if (n == -1 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void traceMessage(ZS2Device* device, bool sent, const char* data, int length)
{
    Trace* trace = device ? device->trace() : nullptr;
    if (!trace || length < ZS2BlockHeader::SIZE)
        return;
    std::vector<char> message(data, data + length);
    message[4] = message[5] = 0;
    trace->frame(traceDirection(device, sent), message.data(), length);
}

void traceOutcome(ZS2Device* device, const ZS2MessageInfo& record)
{
    Trace* trace = device ? device->trace() : nullptr;
    if (!trace)
        return;
    Trace::Outcome outcome;
    switch (record.getResult()) {
    case ZS2MessageInfo::TIMEOUT:
        outcome = Trace::T3_TIMEOUT;
        break;
    case ZS2MessageInfo::LINK_LOST:
        outcome = Trace::LINK_LOST;
        break;
    case ZS2MessageInfo::UNDECODABLE:
        outcome = Trace::UNDECODABLE;
        break;
    case ZS2MessageInfo::SEND_FAILED:
        if (record.getMessage())
            return;
        outcome = Trace::SEND_FAILED;
        break;
    default:
        return;
    }
    trace->outcome(outcome, traceDirection(device, true), record.getTransactionID());
}

}  // namespace secs_detail

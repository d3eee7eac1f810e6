// Test support: two devices of this process joined back to back. Each side's
// LoopbackDriver hands every HSMS message, or every SECS-I block, that its
// sender thread sends to the other side's inbox; the other side's reading
// thread takes its inbox in order and calls its receiver's dispatch, as a
// real driver's reading thread does. The HSMS side answers Linktest.req and
// ends the Linktest.rsp's control transaction itself. Tests may inject raw
// bytes as if the peer had sent them, drop or fail what a side sends, and
// look at every frame or block that crossed the link.
#ifndef SECS_TEST_LOOPBACK_H
#define SECS_TEST_LOOPBACK_H

#include <ace/Guard_T.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "DeviceParameter.h"
#include "ZS2DefineMessage.h"
#include "ZS2Device.h"
#include "ZS2Driver.h"
#include "ZS2HSMSReceiver.h"
#include "ZS2SECSReceiver.h"
#include "ZS2Stream.h"
#include "ZS2TransactionInfo.h"
#include "ZS2TransactionManager.h"
#include "detail/Transactions.h"

typedef std::vector<unsigned char> Frame;

// A first-in first-out hand-off between two threads; pop() waits.
template <class T>
class Inbox {
public:
    // False when the inbox is closed (nothing more is taken).
    bool push(T item)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_closed)
                return false;
            m_items.push_back(std::move(item));
        }
        m_ready.notify_one();
        return true;
    }
    // False when the inbox was closed.
    bool pop(T& item)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [this] { return m_closed || !m_items.empty(); });
        if (m_closed)
            return false;
        item = std::move(m_items.front());
        m_items.pop_front();
        return true;
    }
    void close()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
        }
        m_ready.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<T> m_items;
    bool m_closed = false;
};

// The wire between the two drivers: one inbox per side, alive as long as
// either driver holds it.
struct LoopbackWire {
    Inbox<Frame> inbox[2];
};

// Something that happened on one side's link, kept for the test to look at.
class FrameLog {
public:
    void add(const Frame& frame)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frames.push_back(frame);
        }
        m_changed.notify_all();
    }
    std::vector<Frame> frames() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    // Waits (at most five seconds) until a frame for which match is true
    // has been logged; that frame, or an empty one.
    Frame waitFor(std::function<bool(const Frame&)> match) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        Frame found;
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] {
            for (const Frame& f : m_frames)
                if (match(f)) {
                    found = f;
                    return true;
                }
            return false;
        });
        return found;
    }
    size_t count(std::function<bool(const Frame&)> match) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const Frame& f : m_frames)
            n += match(f) ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Frame> m_frames;
};

inline int streamOf(const Frame& f) { return f[2] & 0x7F; }
inline int functionOf(const Frame& f) { return f[3]; }
inline int sTypeOf(const Frame& f) { return f[5]; }
inline unsigned systemBytesOf(const Frame& f)
{
    return (unsigned(f[6]) << 24) | (unsigned(f[7]) << 16) | (unsigned(f[8]) << 8) | f[9];
}
inline std::function<bool(const Frame&)> isSF(int stream, int function)
{
    return [=](const Frame& f) { return streamOf(f) == stream && functionOf(f) == function; };
}

class LoopbackDriver : public ZS2Driver {
public:
    enum Mode { HSMS, SECSI };
    enum { BLOCK_DATA = 244 };

    LoopbackDriver(Mode mode, std::shared_ptr<LoopbackWire> wire, int side)
        : m_mode(mode), m_wire(std::move(wire)), m_side(side)
    {
    }
    ~LoopbackDriver() override { close(); }

    void dump() const override { ZS2Driver::dump(); }
    int initialize(DeviceParameter* parameter, ZS2Device* device) override
    {
        int result = ZS2Driver::initialize(parameter, device);
        if (result < 0)
            return result;
        if (m_mode == SECSI)
            static_cast<ZS2SECSReceiver*>(device->getReceiver())
                ->T4(static_cast<SerialParameter*>(parameter)->t4);
        return m_failInitialize ? -1 : 0;
    }
    int open() override
    {
        if (m_failOpen)
            return -1;
        m_open = true;
        setDisabled(false);
        m_reader = std::thread([this] { recv_thread(nullptr); });
        return 0;
    }
    int recv(char* buffer, int size) override { return ZS2Driver::recv(buffer, size); }
    int close() override
    {
        m_wire->inbox[m_side].close();
        if (m_reader.joinable())
            m_reader.join();
        m_open = false;
        return 0;
    }
    bool canSend() const override { return isEnable(); }
    int enable() override
    {
        setDisabled(false);
        return 0;
    }
    int disable() override
    {
        setDisabled(true);
        return 0;
    }
    int disconnect_endpoint() override { return 0; }

    // SEMI E37 Linktest.req: header only, session id 0xFFFF, SType 5.
    ZS2OStream* makeLinktestMessage() override
    {
        if (m_mode != HSMS)
            return nullptr;
        return control(5, 0);
    }

    int send(ZS2TransactionInfo* t) override
    {
        std::lock_guard<std::mutex> lock(m_writeLock);
        ZS2OStream* stream = t->buffer();
        if (!stream || stream->pcount() < ZS2BlockHeader::SIZE || !isEnable())
            return -1;
        unsigned char* header = reinterpret_cast<unsigned char*>(stream->ptop());
        writeHeader(header, t->self());
        t->restoreHeader();
        Frame message(header, header + stream->pcount());
        if (m_failSends > 0) {
            --m_failSends;
            return -1;
        }
        for (Frame& piece : pieces(message)) {
            sent.add(piece);
            if (!m_drop || !m_drop(piece))
                m_wire->inbox[1 - m_side].push(piece);
        }
        return 0;
    }

    int recv_thread(void*) override
    {
        Frame frame;
        while (m_wire->inbox[m_side].pop(frame)) {
            received.add(frame);
            if (m_mode == HSMS && isControlFrame(frame)) {
                answerControl(frame);
                continue;
            }
            if (m_mode == HSMS)
                frame[4] |= 0x80;   // a complete single-block message
            m_device->getReceiver()->dispatch(reinterpret_cast<char*>(frame.data()), static_cast<int>(frame.size()));
        }
        m_device->disconnected();
        return 0;
    }

    // Delivers bytes to this side as if the peer had sent them.
    void inject(const Frame& frame) { m_wire->inbox[m_side].push(frame); }
    // Pieces for which drop returns true do not reach the peer.
    void dropWhen(std::function<bool(const Frame&)> drop)
    {
        std::lock_guard<std::mutex> lock(m_writeLock);
        m_drop = std::move(drop);
    }
    void failNextSends(int count)
    {
        std::lock_guard<std::mutex> lock(m_writeLock);
        m_failSends = count;
    }
    // Before the device starts.
    void failInitialize() { m_failInitialize = true; }
    void failOpen() { m_failOpen = true; }
    void answerLinktests(bool on) { m_answerLinktests = on; }

    FrameLog sent;
    FrameLog received;

private:
    static bool isControlFrame(const Frame& f) { return streamOf(f) == 0 && f[5] != 0; }

    ZS2OStream* control(int sType, unsigned systemBytes)
    {
        ZS2OStream* stream = new ZS2OStream;
        const unsigned char bytes[10] = {0xFF, 0xFF, 0, 0, 0, static_cast<unsigned char>(sType),
                                         static_cast<unsigned char>(systemBytes >> 24),
                                         static_cast<unsigned char>(systemBytes >> 16),
                                         static_cast<unsigned char>(systemBytes >> 8),
                                         static_cast<unsigned char>(systemBytes)};
        stream->write(reinterpret_cast<const char*>(bytes), 10);
        return stream;
    }

    void writeHeader(unsigned char* h, unsigned systemBytes)
    {
        const bool controlMessage = (h[2] & 0x7F) == 0 && (h[4] != 0 || h[5] != 0);
        if (!controlMessage) {
            h[0] = static_cast<unsigned char>((m_deviceId >> 8) & 0x7F);
            h[1] = static_cast<unsigned char>(m_deviceId);
            if (m_mode == SECSI && isEquipment())
                h[0] |= 0x80;   // SEMI E4 R-bit: sent by the equipment
            h[4] = h[5] = 0;
        }
        for (int i = 0; i < 4; ++i)
            h[6 + i] = static_cast<unsigned char>(systemBytes >> (24 - 8 * i));
    }

    // HSMS: the message whole. SECS-I: blocks of at most 244 data bytes,
    // numbered from 1, the end bit on the last.
    std::vector<Frame> pieces(const Frame& message) const
    {
        if (m_mode == HSMS)
            return {message};
        std::vector<Frame> blocks;
        const size_t body = message.size() - ZS2BlockHeader::SIZE;
        const size_t count = body == 0 ? 1 : (body + BLOCK_DATA - 1) / BLOCK_DATA;
        for (size_t i = 0; i < count; ++i) {
            Frame block(message.begin(), message.begin() + ZS2BlockHeader::SIZE);
            const size_t from = ZS2BlockHeader::SIZE + i * BLOCK_DATA;
            const size_t to = std::min(message.size(), from + BLOCK_DATA);
            block.insert(block.end(), message.begin() + from, message.begin() + to);
            const int number = static_cast<int>(i + 1);
            block[4] = static_cast<unsigned char>(((number >> 8) & 0x7F) | (i + 1 == count ? 0x80 : 0));
            block[5] = static_cast<unsigned char>(number);
            blocks.push_back(block);
        }
        return blocks;
    }

    void answerControl(const Frame& f)
    {
        if (sTypeOf(f) == 5 && m_answerLinktests) {
            queueControl(control(6, systemBytesOf(f)));
        } else if (sTypeOf(f) == 6) {
            secs_detail::Transactions(m_device).end(ZS2BlockHeader(f.data()), TT_CONTROL);
        }
    }

    Mode m_mode;
    std::shared_ptr<LoopbackWire> m_wire;
    int m_side;
    std::thread m_reader;
    std::mutex m_writeLock;
    std::function<bool(const Frame&)> m_drop;
    int m_failSends = 0;
    bool m_failInitialize = false;
    bool m_failOpen = false;
    std::atomic<bool> m_answerLinktests{true};
};

// A device started over a loopback driver instead of a real link.
class LoopbackDevice : public ZS2Device {
public:
    int startOver(DeviceParameter* parameter, LoopbackDriver* driver, LoopbackDriver::Mode mode, long t6 = 5000)
    {
        ZS2Receiver* receiver = mode == LoopbackDriver::HSMS ? static_cast<ZS2Receiver*>(new ZS2HSMSReceiver(this))
                                                             : new ZS2SECSReceiver(this);
        return start(parameter, receiver, driver, mode == LoopbackDriver::HSMS ? "HSMS" : "SECS-I", t6);
    }
};

// The settings of one side, device id 1: T3 long enough for any test
// machine's load, the other timers short.
struct SideSettings {
    int t3 = 5000;
    int t4 = 200;
    int t6 = 200;
    int linktestTime = 0;
};

// A host and an equipment joined back to back; throws when either side
// does not start.
struct DevicePair {
    DevicePair(LoopbackDriver::Mode mode, SideSettings hostSettings = SideSettings(),
               SideSettings equipmentSettings = SideSettings())
        : wire(std::make_shared<LoopbackWire>())
    {
        ZS2DefineMessage::define();
        hostDriver = new LoopbackDriver(mode, wire, 0);
        equipmentDriver = new LoopbackDriver(mode, wire, 1);
        if (startSide(host, hostDriver, mode, true, hostSettings) != 0 ||
            startSide(equipment, equipmentDriver, mode, false, equipmentSettings) != 0)
            throw std::runtime_error("a loopback device did not start");
    }

    static int startSide(LoopbackDevice& device, LoopbackDriver* driver, LoopbackDriver::Mode mode, bool isHost,
                         const SideSettings& s)
    {
        device.setName(isHost ? "host" : "equipment");
        if (mode == LoopbackDriver::HSMS) {
            SocketParameter p;
            fill(p, isHost, s);
            return device.startOver(&p, driver, mode, s.t6);
        }
        SerialParameter p;
        fill(p, isHost, s);
        p.t4 = s.t4;
        return device.startOver(&p, driver, mode, s.t6);
    }
    static void fill(DeviceParameter& p, bool isHost, const SideSettings& s)
    {
        p.deviceId = 1;
        p.isHost = isHost ? 1 : 0;
        p.t3 = s.t3;
        p.linktestTime = s.linktestTime;
        p.xmlFile[0] = '\0';
    }

    std::shared_ptr<LoopbackWire> wire;
    LoopbackDriver* hostDriver;
    LoopbackDriver* equipmentDriver;
    LoopbackDevice host;
    LoopbackDevice equipment;
};

#endif

// Test support for the runtime tests: raw headers and stream 9 messages as a
// peer puts them on the link, polling for conditions nothing signals, and an
// equipment application that answers every S1F1.
#ifndef SECS_TEST_RUNTIMEHELPERS_H
#define SECS_TEST_RUNTIMEHELPERS_H

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Loopback.h"
#include "Messages.h"
#include "ZS2TimerService.h"
#include "ZS2TransactionManager.h"

// The timer service runs for the whole test program.
class TimerServiceEnvironment : public testing::Environment {
public:
    void SetUp() override { ZS2TimerService::start(); }
    void TearDown() override { ZS2TimerService::stop(); }
};

static testing::Environment* const timerService = testing::AddGlobalTestEnvironment(new TimerServiceEnvironment);

const LoopbackDriver::Mode kModes[] = {LoopbackDriver::HSMS, LoopbackDriver::SECSI};

// Polls a condition that nothing signals (a table count), for five seconds.
// The condition is evaluated until it holds, never once more.
template <class Condition>
bool eventually(Condition condition)
{
    for (int i = 0; i < 5000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

inline Frame header(int device, int stream, int function, bool wait, unsigned system)
{
    return Frame{static_cast<unsigned char>(device >> 8), static_cast<unsigned char>(device),
                 static_cast<unsigned char>((wait ? 0x80 : 0) | stream), static_cast<unsigned char>(function), 0, 0,
                 static_cast<unsigned char>(system >> 24), static_cast<unsigned char>(system >> 16),
                 static_cast<unsigned char>(system >> 8), static_cast<unsigned char>(system)};
}

inline Frame operator+(Frame a, const Frame& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A message as the peer puts it on the link: in SECS-I its single block
// (block 1 with the end bit), in HSMS a data message (bytes 4 and 5 zero).
inline Frame onLink(LoopbackDriver::Mode mode, Frame f)
{
    f[4] = mode == LoopbackDriver::SECSI ? 0x80 : 0;
    f[5] = mode == LoopbackDriver::SECSI ? 1 : 0;
    return f;
}

// SEMI E5 stream 9 message about the header `about`: one binary item (format
// byte 0x21, one length byte) holding its ten bytes.
inline Frame streamNine(int function, const Frame& about)
{
    return header(1, 9, function, false, 0) + Frame{0x21, 0x0A} + Frame(about.begin(), about.begin() + 10);
}

inline Frame headerOf(const Frame& f)
{
    return Frame(f.begin(), f.begin() + 10);
}

inline bool isStreamNine(const Frame& f)
{
    return streamOf(f) == 9;
}

inline int openOfType(ZS2Device& device, TransactionType type)
{
    return device.getTransactionManager()->numTransactionsInType(type);
}

// Replies S1F2 to every S1F1 the device receives, and counts the S1F2
// that answer the device's own S1F1, until destroyed.
class Responder {
public:
    explicit Responder(ZS2Device& device) : m_device(device), m_thread([this] { run(); }) {}
    ~Responder()
    {
        m_stop = true;
        m_thread.join();
    }
    int replies() const { return m_replies; }
    int answers() const { return m_answers; }

private:
    void run()
    {
        while (!m_stop) {
            ZS2MessageInfo info;
            receiveSoon(m_device, info, 50);
            MessagePtr message = taken(info);
            if (message && message->sf() == 0x0101) {
                m_device.send(makeS1F2(message.get()).get());
                ++m_replies;
            } else if (message && message->sf() == 0x0102) {
                ++m_answers;
            }
        }
    }

    ZS2Device& m_device;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_replies{0};
    std::atomic<int> m_answers{0};
    std::thread m_thread;
};

#endif

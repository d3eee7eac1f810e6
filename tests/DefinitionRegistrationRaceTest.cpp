// Pins that the definitions may be registered again, by ZS2DefineMessage::define()
// and by reading a definition file, while other threads decode messages and
// items with them: nothing races (the test is meant for the ThreadSanitizer
// build) and every decode gives what it gives with no registration beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Definitions.h"
#include "LogCapture.h"
#include "SECSXmlParser.h"
#include "ZS2Atom.h"
#include "ZS2Item.h"
#include "ZS2Message.h"

namespace {

// A file that changes built-in item definitions in place (the mask and default
// format of SVID, the object flag of ATTRDATA), replaces S6F11 with a
// multi-block message whose inquiry is S6F5, and adds a list item type that
// names `extra` more members than the last reading did.
std::string definitionFile(int extra)
{
    std::string slots;
    for (int i = 0; i < extra; ++i)
        slots += "<item>SLOTID</item>";
    return R"(<secs><itemTypes>
<itemType name="SVID" type="uint4"><format>ascii</format><format>intx</format><format>uintx</format><format>binary</format></itemType>
<itemType name="ATTRDATA" type="ascii"><format>list</format><format>binary</format><format>boolean</format><format>ascii</format><format>intx</format><format>uintx</format><format>floatx</format></itemType>
<itemType name="LOTID" type="ascii"><format>ascii</format><format>uintx</format></itemType>
<itemType name="LOTSLOT" type="list"><format>list<list><item>LOTID</item><item>SLOTID</item>)" +
           slots + R"(</list></format></itemType>
</itemTypes><messages>
<message sf="S6F5" dir="EtoH" multi="inquire" category="INFO"><body><list><item>DATAID</item><item>DATALENGTH</item></list></body></message>
<message sf="S6F11" dir="EtoH" multi="S6F5" category="EVENT"><body><list><item>DATAID</item><item>CEID</item><list><list><item>RPTID</item><list><item>V</item></list></list></list></list></body></message>
<message sf="S64F3" dir="EtoH"><body><list><item>DATAID</item><list><item>LOTSLOT</item></list></list></body></message>
</messages></secs>)";
}

struct Sample {
    const char* name;
    unsigned sf;
    Bytes bytes;
};

// Bodies chosen to decode alike under the built-in and the file's definitions.
const Sample kSamples[] = {
    {"S1F3 SVIDs", 0x0103,
     header(1, 3, true) + Bytes{0x01, 0x03, 0xB1, 0x04, 0, 0, 0, 1, 0xA9, 0x02, 0, 2, 0x41, 0x03, 'a', 'b', 'c'}},
    {"S6F11 event report", 0x060B,
     header(6, 11, true) + Bytes{0x01, 0x03, 0xB1, 0x04, 0, 0, 0, 7, 0xB1, 0x04, 0, 0, 0, 0x64, 0x01, 0x01,
                                 0x01, 0x02, 0xB1, 0x04, 0, 0, 0, 1, 0x01, 0x02, 0xA9, 0x02, 0, 5, 0x41, 0x02,
                                 'o', 'k'}},
    {"S6F6 grant", 0x0606, header(6, 6) + Bytes{0x21, 0x01, 0x00}},
    {"S14F11 attributes", 0x0E0B,
     header(14, 11, true) + Bytes{0x01, 0x02, 0x41, 0x03, 'o', 'b', 'j', 0x01, 0x01, 0x01, 0x02, 0x41, 0x02, 'i',
                                  'd', 0x01, 0x00}},
    {"S64F3 lot slots", 0x4003,
     header(64, 3, true) + Bytes{0x01, 0x02, 0xB1, 0x04, 0, 0, 0, 9, 0x01, 0x01, 0x01, 0x02, 0xA5, 0x01, 3, 0xA5,
                                 0x01, 4}},
};
const size_t kSampleCount = sizeof kSamples / sizeof kSamples[0];

std::string printed(const ZS2Message& message)
{
    StringSink sink(false, true);
    message.print(&sink);
    return sink.m_text;
}

// The whole message decoded by the message dictionary, as the receiver does.
std::string decodeMessage(const Sample& sample, std::string& fault)
{
    std::unique_ptr<ZS2OStream> stream(streamOf(sample.bytes));
    std::unique_ptr<ZS2Message> message(ZS2MessageDictionary::instance()->make(stream.get()));
    if (!message || message->noise())
        return "noise";
    // The definition's own fields, read outside the dictionary's lock.
    if (sample.sf == 0x0606 && !message->isGrant())
        fault = "S6F6 is no grant";
    if (sample.sf == 0x060B && message->inqNum() != 0 && message->inqNum() != 0x605)
        fault = "S6F11 inquiry " + std::to_string(message->inqNum());
    return printed(*message);
}

// The body decoded into values, which then become items against the definition.
std::string decodeItems(const Sample& sample)
{
    std::unique_ptr<ZS2Message> message(ZS2Message::factory(sample.sf));
    ZS2IStream in(reinterpret_cast<const char*>(sample.bytes.data()), static_cast<int>(sample.bytes.size()));
    std::vector<ZS2Atom*> atoms;
    if (!message || in.makeAtoms(atoms) < 0)
        return "undecodable";
    std::list<ZS2Atom*> values(atoms.begin(), atoms.end());
    message->atomToItem(&values);
    for (ZS2Atom* left : values)
        delete left;
    std::unique_ptr<ZS2Item> fresh(ZS2Item::factory("SVID"));
    if (!fresh || (fresh->format() != Z_ASCII && fresh->format() != Z_UINT4))
        return "SVID default format";
    return printed(*message);
}

struct Expected {
    std::string message[kSampleCount];
    std::string items[kSampleCount];
};

Expected decodeAll()
{
    Expected out;
    std::string fault;
    for (size_t s = 0; s < kSampleCount; ++s) {
        out.message[s] = decodeMessage(kSamples[s], fault);
        out.items[s] = decodeItems(kSamples[s]);
    }
    EXPECT_EQ("", fault);
    return out;
}

// Decoding threads that run until stopped, keeping the first wrong result.
class Decoders {
public:
    Decoders(const Expected& expected, int threads) : m_expected(expected)
    {
        for (int t = 0; t < threads; ++t)
            m_threads.emplace_back([this, t] { run(t % 2 == 0); });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [&] { return m_started == m_threads.size(); });
    }
    ~Decoders() { stop(); }

    void stop()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }
    std::string fault() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fault;
    }

private:
    void run(bool wholeMessages)
    {
        bool first = true;
        while (first || !m_stop) {
            for (size_t s = 0; s < kSampleCount; ++s) {
                std::string fault;
                const std::string got = wholeMessages ? decodeMessage(kSamples[s], fault) : decodeItems(kSamples[s]);
                const std::string& want = wholeMessages ? m_expected.message[s] : m_expected.items[s];
                if (got != want && fault.empty())
                    fault = "got " + got + " instead of " + want;
                if (!fault.empty())
                    keep(std::string(kSamples[s].name) + ": " + fault);
            }
            if (first)
                started();
            first = false;
        }
    }
    void started()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_started;
        m_ready.notify_all();
    }
    void keep(const std::string& fault)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fault.empty())
            m_fault = fault;
    }

    const Expected& m_expected;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    size_t m_started = 0;
    std::string m_fault;
};

}  // namespace

TEST(DefinitionRegistrationRace, DecodingThreadsWhileDefineAndTheFileRunAgain)
{
    // A directory of this run's own: test programs of other builds run at
    // the same time and remove theirs when done.
    std::string dir = testing::TempDir() + "registration-raceXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&dir[0]));
    const std::string path = dir + "/secs.xml";
    auto readFile = [&](int extra) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << definitionFile(extra);
        return SECSXmlParser::instance()->parseMessage(path.c_str());
    };
    LogCapture log;
    // The two states every later device initialization passes through: the
    // built-in definitions over an earlier reading, then the file's.
    ASSERT_EQ(0, ZS2DefineMessage::define());
    ASSERT_EQ(0, readFile(0));
    ASSERT_EQ(0, ZS2DefineMessage::define());
    const Expected builtin = decodeAll();
    ASSERT_EQ(0, readFile(0));
    const Expected expected = decodeAll();
    for (size_t s = 0; s < kSampleCount; ++s) {
        ASSERT_EQ(builtin.message[s], expected.message[s]) << kSamples[s].name;
        ASSERT_EQ(builtin.items[s], expected.items[s]) << kSamples[s].name;
        ASSERT_NE("noise", expected.message[s]) << kSamples[s].name;
    }

    Decoders decoders(expected, 4);
    for (int round = 1; round <= 8; ++round) {
        ASSERT_EQ(0, ZS2DefineMessage::define()) << round;
        ASSERT_EQ(0, readFile(round)) << round;
    }
    decoders.stop();
    EXPECT_EQ("", decoders.fault());
    EXPECT_EQ("", log.errors());
    std::filesystem::remove_all(dir);
}

// SML text speed, in items per second: reading an S6F11 event report of a
// few reports and a list of 1,000 U4 values from SML (encoding only, and
// decoded against the built-in definitions), printing it in SML, beside the
// binary decoding of the same message through the message dictionary as the
// receiver does it. Run: build/bench/SmlBench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "ZS2DefineMessage.h"
#include "ZS2InterpBase.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2SmlParser.h"
#include "ZS2Stream.h"

namespace {

// Keeps the length of what it is given, so that the text is produced whole.
class CountingSink : public ZS2InterpBase {
public:
    CountingSink() : ZS2InterpBase(SML_FORM, true) {}
    void print(const std::string& text) override { m_length += text.size(); }
    size_t m_length = 0;
};

// L[DATAID CEID L[three reports]], the last report's one value V a list of
// 1,000 U4.
std::string eventReport()
{
    std::string values;
    for (int i = 0; i < 1000; ++i)
        values += "\n        <U4 " + std::to_string(i * 7) + ">";
    return "S6F11 W\n<L[3]\n  <U4 1>\n  <U4 4001>\n  <L[3]\n"
           "    <L[2] <U4 100> <L[3] <A \"LOT-0001\"> <U2 500> <BOOLEAN TRUE>>>\n"
           "    <L[2] <U4 200> <L[2] <F8 3.25> <I4 -2>>>\n"
           "    <L[2] <U4 300> <L[1] <L[1000]" + values + "\n      >>>\n  >\n>\n.";
}

// Every item of the text opens with '<'.
long itemsOf(const std::string& text)
{
    long items = 0;
    for (char c : text)
        items += c == '<';
    return items;
}

struct Fixture {
    Fixture() : text(eventReport()), items(itemsOf(text))
    {
        ZS2DefineMessage::define();
        std::string reason;
        message = ZS2SmlParser::parse(text, reason);
        ZS2SmlParser::encode(text, bytes, reason);
    }
    std::string text;
    long items;
    std::unique_ptr<ZS2Message> message;
    std::vector<unsigned char> bytes;
};

const Fixture& fixture()
{
    static const Fixture f;
    return f;
}

void BM_SmlEncode(benchmark::State& state)
{
    const Fixture& f = fixture();
    std::vector<unsigned char> bytes;
    std::string reason;
    for (auto _ : state) {
        if (ZS2SmlParser::encode(f.text, bytes, reason) < 0)
            state.SkipWithError(reason.c_str());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * f.items);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.text.size()));
}

void BM_SmlParse(benchmark::State& state)
{
    const Fixture& f = fixture();
    std::string reason;
    for (auto _ : state) {
        std::unique_ptr<ZS2Message> message = ZS2SmlParser::parse(f.text, reason);
        if (!message)
            state.SkipWithError(reason.c_str());
        benchmark::DoNotOptimize(message.get());
    }
    state.SetItemsProcessed(state.iterations() * f.items);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.text.size()));
}

void BM_SmlPrint(benchmark::State& state)
{
    const Fixture& f = fixture();
    if (!f.message) {
        state.SkipWithError("the event report did not parse");
        return;
    }
    CountingSink sink;
    for (auto _ : state)
        f.message->print(&sink);
    state.SetItemsProcessed(state.iterations() * f.items);
    state.SetBytesProcessed(static_cast<int64_t>(sink.m_length));
}

// The same message received: the bytes decoded against the definitions.
void BM_BinaryDecode(benchmark::State& state)
{
    const Fixture& f = fixture();
    ZS2OStream out;
    out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
    ZS2MessageDictionary* dictionary = ZS2MessageDictionary::instance();
    for (auto _ : state) {
        std::unique_ptr<ZS2Message> message(dictionary->make(&out));
        if (!message || message->noise())
            state.SkipWithError("no S6F11 decoded");
        benchmark::DoNotOptimize(message.get());
    }
    state.SetItemsProcessed(state.iterations() * f.items);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.bytes.size()));
}

}  // namespace

BENCHMARK(BM_SmlEncode);
BENCHMARK(BM_SmlParse);
BENCHMARK(BM_SmlPrint);
BENCHMARK(BM_BinaryDecode);

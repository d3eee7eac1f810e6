// Encoding and decoding speed of SECS-II item trees, in items and bytes per
// second, each beside a memcpy of the same number of bytes as the physical
// bound, and the decoding of a whole S6F11 through the message dictionary
// against the built-in definitions. Run: build/bench/ItemCodecBench
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ZS2Ascii.h"
#include "ZS2Atom.h"
#include "ZS2Binary.h"
#include "ZS2Boolean.h"
#include "ZS2Float4.h"
#include "ZS2Float8.h"
#include "ZS2Int1.h"
#include "ZS2Int2.h"
#include "ZS2Int4.h"
#include "ZS2Int8.h"
#include "ZS2DefineMessage.h"
#include "ZS2List.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2Stream.h"
#include "ZS2UInt1.h"
#include "ZS2UInt2.h"
#include "ZS2UInt4.h"

namespace {

// One body shape: the root atom (owning its members) and its item count.
struct Body {
    std::unique_ptr<ZS2Atom> root;
    int items;
};

// L[U4 DATAID, U4 CEID, L[L[U4 RPTID, L[ten values of mixed formats]]]]
Body eventReport()
{
    ZS2List* values = new ZS2List;
    values->adopt(new ZS2UInt4(1));
    values->adopt(new ZS2Int4(-2));
    values->adopt(new ZS2Ascii("LOT-0001"));
    values->adopt(new ZS2Float8(3.25));
    values->adopt(new ZS2Boolean(true));
    values->adopt(new ZS2Binary(0x07));
    values->adopt(new ZS2UInt2(512));
    values->adopt(new ZS2Int8(-1234567890123LL));
    values->adopt(new ZS2Float4(0.5f));
    values->adopt(new ZS2UInt1(9));
    ZS2List* report = new ZS2List;
    report->adopt(new ZS2UInt4(100));
    report->adopt(values);
    ZS2List* reports = new ZS2List;
    reports->adopt(report);
    ZS2List* body = new ZS2List;
    body->adopt(new ZS2UInt4(1));
    body->adopt(new ZS2UInt4(4001));
    body->adopt(reports);
    return Body{std::unique_ptr<ZS2Atom>(body), 4 + 2 + 10 + 1};
}

Body manyU4(int count)
{
    ZS2List* list = new ZS2List;
    for (int i = 0; i < count; ++i)
        list->adopt(new ZS2UInt4(static_cast<unsigned int>(i)));
    return Body{std::unique_ptr<ZS2Atom>(list), count + 1};
}

Body oneBinary(size_t size)
{
    std::vector<unsigned char> bytes(size, 0x5A);
    return Body{std::unique_ptr<ZS2Atom>(new ZS2Binary(bytes.data(), static_cast<unsigned int>(size))), 1};
}

Body makeBody(int shape)
{
    switch (shape) {
    case 0: return eventReport();
    case 1: return manyU4(10000);
    default: return oneBinary(1 << 20);
    }
}

const char* kShapeNames[] = {"S6F11", "10000xU4", "1MiB-binary"};

void encode(const ZS2Atom& body, ZS2OStream& out)
{
    out.reset();
    const unsigned char header[10] = {0x00, 0x01, 0x86, 0x0B, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01};
    for (unsigned char b : header)
        out << b;
    body.get(out);
}

void BM_Encode(benchmark::State& state)
{
    Body body = makeBody(static_cast<int>(state.range(0)));
    ZS2OStream out;
    for (auto _ : state) {
        encode(*body.root, out);
        benchmark::DoNotOptimize(out.ptop());
    }
    state.SetItemsProcessed(state.iterations() * body.items);
    state.SetBytesProcessed(state.iterations() * out.pcount());
    state.SetLabel(kShapeNames[state.range(0)]);
}

void BM_Decode(benchmark::State& state)
{
    Body body = makeBody(static_cast<int>(state.range(0)));
    ZS2OStream out;
    encode(*body.root, out);
    std::unique_ptr<ZS2IStream> in(out.make());
    for (auto _ : state) {
        std::vector<ZS2Atom*> atoms;
        if (in->makeAtoms(atoms) < 0)
            state.SkipWithError("decoding failed");
        for (ZS2Atom* atom : atoms)
            delete atom;
    }
    state.SetItemsProcessed(state.iterations() * body.items);
    state.SetBytesProcessed(state.iterations() * in->size());
    state.SetLabel(kShapeNames[state.range(0)]);
}

// A received S6F11 decoded into a message against the built-in definitions,
// as the receiver does: the body decoding, then the match of the atoms with
// the message's items.
void BM_DecodeMessage(benchmark::State& state)
{
    ZS2DefineMessage::define();
    Body body = eventReport();
    ZS2OStream out;
    encode(*body.root, out);
    ZS2MessageDictionary* dictionary = ZS2MessageDictionary::instance();
    for (auto _ : state) {
        std::unique_ptr<ZS2Message> message(dictionary->make(&out));
        if (!message || message->noise())
            state.SkipWithError("no S6F11 decoded");
        benchmark::DoNotOptimize(message.get());
    }
    state.SetItemsProcessed(state.iterations() * body.items);
    state.SetBytesProcessed(state.iterations() * out.pcount());
    state.SetLabel("S6F11");
}

// The same S6F11 in whole messages per second, decoded from the bytes in
// place (ZS2MessageDictionary::make(const char*, size_t)) and destroyed
// again, as a receiver hands messages to the application.
void BM_MakeS6F11(benchmark::State& state)
{
    ZS2DefineMessage::define();
    Body body = eventReport();
    ZS2OStream out;
    encode(*body.root, out);
    ZS2MessageDictionary* dictionary = ZS2MessageDictionary::instance();
    const size_t length = static_cast<size_t>(out.pcount());
    for (auto _ : state) {
        std::unique_ptr<ZS2Message> message(dictionary->make(out.ptop(), length));
        if (!message || message->noise())
            state.SkipWithError("no S6F11 decoded");
        benchmark::DoNotOptimize(message.get());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("S6F11 messages");
}

// The physical bound: copying the encoded bytes once.
void BM_Memcpy(benchmark::State& state)
{
    Body body = makeBody(static_cast<int>(state.range(0)));
    ZS2OStream out;
    encode(*body.root, out);
    std::vector<char> target(static_cast<size_t>(out.pcount()));
    for (auto _ : state) {
        std::memcpy(target.data(), out.ptop(), target.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * body.items);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(target.size()));
    state.SetLabel(kShapeNames[state.range(0)]);
}

}  // namespace

BENCHMARK(BM_Encode)->DenseRange(0, 2);
BENCHMARK(BM_Decode)->DenseRange(0, 2);
BENCHMARK(BM_Memcpy)->DenseRange(0, 2);
BENCHMARK(BM_DecodeMessage);
BENCHMARK(BM_MakeS6F11);

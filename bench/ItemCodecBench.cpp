// Encoding and decoding speed of SECS-II item trees, in items and bytes per
// second, each beside a memcpy of the same number of bytes as the physical
// bound and, for the item-heavy bodies, beside a bare walk over the same
// bytes that builds no objects; encoding into a new stream beside encoding
// into a reused one and beside the construction of a bare std::ostream, the
// floor of any new stream; the decoding of a whole S6F11 through the message
// dictionary against the built-in definitions. The heap allocations that
// decoding makes are counted (calls of malloc in this program) and reported
// per item and per message. Run: build/bench/ItemCodecBench
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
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

// Every call of malloc in this program is counted per thread; operator new
// allocates through malloc, so the library's allocations are counted too.
// The sanitizers bring their own malloc, which must not be replaced: there
// the counters stay away.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SECS_BENCH_COUNTS_MALLOC 0
#else
#define SECS_BENCH_COUNTS_MALLOC 1
namespace {
thread_local unsigned long t_mallocs = 0;
}

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

void* malloc(std::size_t size)
{
    ++t_mallocs;
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    ++t_mallocs;
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size)
{
    ++t_mallocs;
    return __libc_realloc(block, size);
}
}
#endif

namespace {

// The calls of malloc this thread makes from construction to report(), per
// unit (item or message) of the benchmark's iterations, as a counter.
class MallocCount {
public:
    MallocCount() : m_start(now()) {}
    void report(benchmark::State& state, const char* name, double unitsPerIteration) const
    {
        if (SECS_BENCH_COUNTS_MALLOC && state.iterations() > 0)
            state.counters[name] = static_cast<double>(now() - m_start) /
                                   (static_cast<double>(state.iterations()) * unitsPerIteration);
    }

private:
    static unsigned long now()
    {
#if SECS_BENCH_COUNTS_MALLOC
        return t_mallocs;
#else
        return 0;
#endif
    }
    unsigned long m_start;
};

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

Body oneAscii(size_t size)
{
    return Body{std::unique_ptr<ZS2Atom>(new ZS2Ascii(std::string(size, 'A'))), 1};
}

enum Shape { EVENT_REPORT, MANY_U4, BINARY_1MIB, ASCII_1MIB };

Body makeBody(int shape)
{
    switch (shape) {
    case EVENT_REPORT: return eventReport();
    case MANY_U4: return manyU4(10000);
    case BINARY_1MIB: return oneBinary(1 << 20);
    default: return oneAscii(1 << 20);
    }
}

const char* kShapeNames[] = {"S6F11", "10000xU4", "1MiB-binary", "1MiB-ascii"};

// The header (S6F11 unless said otherwise) and the body.
void encode(const ZS2Atom& body, ZS2OStream& out, int stream = 6, int function = 11)
{
    out.reset();
    const unsigned char header[10] = {0x00, 0x01, static_cast<unsigned char>(0x80 | stream),
                                      static_cast<unsigned char>(function), 0x80, 0x00, 0x00, 0x00, 0x00, 0x01};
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

// The same encoding into a new stream each time, as the sender encodes every
// message it is given: the stream's growth is part of the cost.
void BM_EncodeNewStream(benchmark::State& state)
{
    Body body = makeBody(static_cast<int>(state.range(0)));
    int64_t bytes = 0;
    for (auto _ : state) {
        ZS2OStream out;
        encode(*body.root, out);
        benchmark::DoNotOptimize(out.ptop());
        bytes = out.pcount();
    }
    state.SetItemsProcessed(state.iterations() * body.items);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetLabel(kShapeNames[state.range(0)]);
}

void BM_Decode(benchmark::State& state)
{
    Body body = makeBody(static_cast<int>(state.range(0)));
    ZS2OStream out;
    encode(*body.root, out);
    std::unique_ptr<ZS2IStream> in(out.make());
    MallocCount mallocs;
    for (auto _ : state) {
        std::vector<ZS2Atom*> atoms;
        if (in->makeAtoms(atoms) < 0)
            state.SkipWithError("decoding failed");
        for (ZS2Atom* atom : atoms)
            delete atom;
    }
    mallocs.report(state, "mallocs_per_item", body.items);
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
    MallocCount mallocs;
    for (auto _ : state) {
        std::unique_ptr<ZS2Message> message(dictionary->make(&out));
        if (!message || message->noise())
            state.SkipWithError("no S6F11 decoded");
        benchmark::DoNotOptimize(message.get());
    }
    mallocs.report(state, "mallocs_per_msg", 1);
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

// A message as the sender is given one: decoded against the built-in
// definitions from the bytes of its body.
enum MessageShape { MESSAGE_S6F11, MESSAGE_S7F3_1MIB };

std::unique_ptr<ZS2Message> makeMessage(int shape)
{
    ZS2DefineMessage::define();
    ZS2OStream out;
    if (shape == MESSAGE_S6F11) {
        encode(*eventReport().root, out);
    } else {
        ZS2List body;
        body.adopt(new ZS2Ascii("RECIPE-1"));
        body.adopt(oneBinary(1 << 20).root.release());
        encode(body, out, 7, 3);
    }
    return std::unique_ptr<ZS2Message>(ZS2MessageDictionary::instance()->make(&out));
}

const char* kMessageNames[] = {"S6F11", "S7F3-1MiB"};

// A whole message encoded as the sender encodes it (ZS2OStream::set), into a
// new stream (range 1 is 1), as the sender does for every message, or into
// a reused one.
void BM_EncodeMessage(benchmark::State& state)
{
    std::unique_ptr<ZS2Message> message = makeMessage(static_cast<int>(state.range(0)));
    if (!message || message->noise()) {
        state.SkipWithError("no message to encode");
        return;
    }
    const bool fresh = state.range(1) != 0;
    ZS2OStream reused;
    int64_t bytes = 0;
    for (auto _ : state) {
        std::unique_ptr<ZS2OStream> made(fresh ? new ZS2OStream : nullptr);
        ZS2OStream& out = fresh ? *made : reused;
        out.reset();
        out.set(message.get());
        benchmark::DoNotOptimize(out.ptop());
        bytes = out.pcount();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetLabel(std::string(kMessageNames[state.range(0)]) + (fresh ? " new stream" : " reused stream"));
}

// The floor of every new stream: a ZS2OStream is a std::ostream, and
// constructing and destroying one (its locale and the facets it caches)
// costs this much before a byte is written.
void BM_NewStdOstream(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<std::ostream> made(new std::ostream(nullptr));
        benchmark::DoNotOptimize(made.get());
    }
    state.SetLabel("std::ostream made and destroyed");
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

// The bound of decoding: a walk over the same encoded body that reads every
// item header and every numeric element and builds nothing, as far as the
// data reaches.
uint64_t walkItems(const unsigned char* at, const unsigned char* end)
{
    uint64_t sum = 0;
    while (at < end) {
        const int code = at[0] >> 2;
        const int lengthBytes = at[0] & 0x03;
        if (lengthBytes == 0 || end - at < 1 + lengthBytes)
            break;
        uint32_t length = 0;
        for (int i = 1; i <= lengthBytes; ++i)
            length = (length << 8) | at[i];
        at += 1 + lengthBytes;
        if (code == Z_LIST)
            continue;
        if (length > static_cast<uint32_t>(end - at))
            break;
        const int size = code == Z_INT8 || code == Z_UINT8 || code == Z_FLOAT8 ? 8
                       : code == Z_INT4 || code == Z_UINT4 || code == Z_FLOAT4 ? 4
                       : code == Z_INT2 || code == Z_UINT2 ? 2 : 1;
        for (uint32_t offset = 0; offset + size <= length; offset += size) {
            uint64_t element = 0;
            for (int i = 0; i < size; ++i)
                element = (element << 8) | at[offset + i];
            sum += element;
        }
        at += length;
    }
    return sum;
}

void BM_BareWalk(benchmark::State& state)
{
    Body body = makeBody(static_cast<int>(state.range(0)));
    ZS2OStream out;
    encode(*body.root, out);
    const unsigned char* start = reinterpret_cast<const unsigned char*>(out.ptop()) + 10;
    const unsigned char* end = reinterpret_cast<const unsigned char*>(out.ptop()) + out.pcount();
    for (auto _ : state)
        benchmark::DoNotOptimize(walkItems(start, end));
    state.SetItemsProcessed(state.iterations() * body.items);
    state.SetBytesProcessed(state.iterations() * out.pcount());
    state.SetLabel(kShapeNames[state.range(0)]);
}

}  // namespace

BENCHMARK(BM_Encode)->DenseRange(EVENT_REPORT, ASCII_1MIB);
BENCHMARK(BM_EncodeNewStream)->DenseRange(EVENT_REPORT, ASCII_1MIB);
BENCHMARK(BM_Decode)->DenseRange(EVENT_REPORT, ASCII_1MIB);
BENCHMARK(BM_BareWalk)->DenseRange(EVENT_REPORT, MANY_U4);
BENCHMARK(BM_Memcpy)->DenseRange(EVENT_REPORT, ASCII_1MIB);
BENCHMARK(BM_DecodeMessage);
BENCHMARK(BM_MakeS6F11);
BENCHMARK(BM_EncodeMessage)->ArgsProduct({{MESSAGE_S6F11, MESSAGE_S7F3_1MIB}, {0, 1}});
BENCHMARK(BM_NewStdOstream);

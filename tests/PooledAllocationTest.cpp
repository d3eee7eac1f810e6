// Pins that atoms, items and the list nodes that hold items, which come from
// per-thread caches, may be made in one thread and destroyed in another:
// messages decoded by one thread and destroyed by another, many times over,
// race nowhere (the test is meant for the ThreadSanitizer build too) and
// leave the heap the process holds bounded however many pass; a message
// outliving its thread's caches is freed whole; a destroyed atom stays
// visible to AddressSanitizer; a text object kept with its buffer and made
// again holds exactly its new bytes.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' own heap, which replaces malloc's.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#define POOL_TEST_SANITIZER 1
#else
#include <malloc.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "ZS2Ascii.h"
#include "ZS2DefineMessage.h"
#include "ZS2Float8.h"
#include "ZS2Int4.h"
#include "ZS2Item.h"
#include "ZS2List.h"
#include "ZS2ListItem.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2Stream.h"
#include "ZS2UInt4.h"

namespace {

// A message's 10 header bytes and its body, written as the sender would.
std::unique_ptr<ZS2OStream> encoded(int stream, int function, const ZS2Atom& body)
{
    std::unique_ptr<ZS2OStream> out(new ZS2OStream);
    const unsigned char header[10] = {0x00, 0x01, static_cast<unsigned char>(0x80 | stream),
                                      static_cast<unsigned char>(function), 0x80, 0x00, 0x00, 0x00, 0x00, 0x01};
    for (unsigned char b : header)
        *out << b;
    body.get(*out);
    return out;
}

// L[U4 DATAID, U4 CEID, L[L[U4 RPTID, L[U4, I4, A, F8]]]]: an S6F11 event report.
std::unique_ptr<ZS2OStream> eventReport()
{
    ZS2List values;
    values.adopt(new ZS2UInt4(1));
    values.adopt(new ZS2Int4(-2));
    values.adopt(new ZS2Ascii("LOT-0001"));
    values.adopt(new ZS2Float8(3.25));
    ZS2List* report = new ZS2List;
    report->adopt(new ZS2UInt4(100));
    report->adopt(values.replicate());
    ZS2List* reports = new ZS2List;
    reports->adopt(report);
    ZS2List body;
    body.adopt(new ZS2UInt4(1));
    body.adopt(new ZS2UInt4(4001));
    body.adopt(reports);
    return encoded(6, 11, body);
}

enum { LIST_MEMBERS = 1000 };

// A list of LIST_MEMBERS U4 items: a body of many atoms.
std::unique_ptr<ZS2OStream> manyU4()
{
    ZS2List body;
    for (unsigned int i = 0; i < LIST_MEMBERS; ++i)
        body.adopt(new ZS2UInt4(i));
    return encoded(1, 3, body);
}

// Decoded objects handed from the thread that decodes to the thread that
// destroys them, at most `depth` waiting, as a receiver hands messages to
// the application.
template <class T>
class Handover {
public:
    explicit Handover(std::size_t depth) : m_depth(depth) {}

    void put(std::unique_ptr<T> object)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [this] { return m_waiting.size() < m_depth; });
        m_waiting.push_back(std::move(object));
        m_ready.notify_one();
    }

    // Null once the decoding thread has finished and nothing waits.
    std::unique_ptr<T> take()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_waiting.empty() || m_finished; });
        if (m_waiting.empty())
            return nullptr;
        std::unique_ptr<T> object = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_room.notify_one();
        return object;
    }

    void finish()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_ready.notify_all();
    }

private:
    std::size_t m_depth;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<std::unique_ptr<T>> m_waiting;
    bool m_finished = false;
};

// The text lengths of textList(): empty, short, at and around the longest
// buffer that is kept, and far beyond it, so that a kept buffer is reused
// for texts longer and shorter than the one it held.
const std::size_t kTextLengths[] = {0, 1, 7, 200, 255, 256, 257, 1000, 20000, 3, 200, 0, 64};

// The bytes of the text of `length`: every byte value, zero included.
std::string textOf(std::size_t length)
{
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>((i * 7 + length) % 256);
    return text;
}

// A list of one ASCII item per row of kTextLengths, `rounds` times over.
std::unique_ptr<ZS2OStream> textList(int rounds)
{
    ZS2List body;
    for (int r = 0; r < rounds; ++r)
        for (std::size_t length : kTextLengths)
            body.adopt(new ZS2Ascii(textOf(length)));
    return encoded(6, 11, body);
}

// The decoded top-level atoms of one body, which own their members.
typedef std::vector<std::unique_ptr<ZS2Atom>> Atoms;

std::unique_ptr<Atoms> decodeAtoms(ZS2IStream& in)
{
    std::vector<ZS2Atom*> made;
    if (in.makeAtoms(made) < 0)
        return nullptr;
    std::unique_ptr<Atoms> atoms(new Atoms);
    for (ZS2Atom* atom : made)
        atoms->emplace_back(atom);
    return atoms;
}

// `count` objects made by `decode` in a thread of their own and destroyed in
// this one; `check` sees each before it goes. Returns what the two threads did
// not agree on (objects decoded minus objects destroyed).
template <class T>
int decodeThereDestroyHere(int count, std::function<std::unique_ptr<T>()> decode,
                           std::function<void(const T*)> check, std::size_t depth = 8)
{
    Handover<T> handover(depth);
    std::thread decoder([&] {
        for (int i = 0; i < count; ++i)
            handover.put(decode());
        handover.finish();
    });
    int destroyed = 0;
    while (std::unique_ptr<T> object = handover.take()) {
        check(object.get());
        ++destroyed;
    }
    decoder.join();
    return count - destroyed;
}

// The bytes the heap has handed out and not taken back.
std::size_t heapInUse()
{
#ifdef POOL_TEST_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

}  // namespace

TEST(PooledAllocation, MessagesDecodedInOneThreadAreDestroyedInAnother)
{
    ZS2DefineMessage::define();
    std::unique_ptr<ZS2OStream> report = eventReport();
    ZS2MessageDictionary* dictionary = ZS2MessageDictionary::instance();
    std::function<std::unique_ptr<ZS2Message>()> decodeMessage = [&] {
        return std::unique_ptr<ZS2Message>(dictionary->make(report.get()));
    };
    std::function<void(const ZS2Message*)> checkMessage = [](const ZS2Message* message) {
        ASSERT_NE(message, nullptr);
        ASSERT_FALSE(message->noise());
        ASSERT_EQ(message->items().size(), 1u);
        const ZS2ListItem* body = dynamic_cast<const ZS2ListItem*>(message->items().front());
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->memberq(), 3);
    };
    EXPECT_EQ(decodeThereDestroyHere(2000, decodeMessage, checkMessage), 0);

    std::unique_ptr<ZS2OStream> body = manyU4();
    std::unique_ptr<ZS2IStream> in(body->make());
    std::function<std::unique_ptr<Atoms>()> decodeList = [&] { return decodeAtoms(*in); };
    std::function<void(const Atoms*)> checkList = [](const Atoms* atoms) {
        ASSERT_NE(atoms, nullptr);
        ASSERT_EQ(atoms->size(), 1u);
        const ZS2List* list = dynamic_cast<const ZS2List*>(atoms->front().get());
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->memberCount(), static_cast<unsigned int>(LIST_MEMBERS));
        EXPECT_EQ(list->member(LIST_MEMBERS - 1)->getUInt(), static_cast<unsigned int>(LIST_MEMBERS - 1));
    };
    EXPECT_EQ(decodeThereDestroyHere(300, decodeList, checkList), 0);
}

// Texts decoded in one thread and destroyed in another are kept with their
// buffers and made again, longer or shorter than before: each holds exactly
// its own bytes, its length and its zero bytes included.
TEST(PooledAllocation, KeptTextsHoldExactlyTheirNewBytes)
{
    const int rounds = 40;
    std::unique_ptr<ZS2OStream> body = textList(rounds);
    std::unique_ptr<ZS2IStream> in(body->make());
    std::function<std::unique_ptr<Atoms>()> decode = [&] { return decodeAtoms(*in); };
    std::function<void(const Atoms*)> check = [](const Atoms* atoms) {
        ASSERT_NE(atoms, nullptr);
        ASSERT_EQ(atoms->size(), 1u);
        const ZS2List* list = dynamic_cast<const ZS2List*>(atoms->front().get());
        ASSERT_NE(list, nullptr);
        const std::size_t rows = sizeof kTextLengths / sizeof kTextLengths[0];
        ASSERT_EQ(list->memberCount(), static_cast<unsigned int>(rounds * rows));
        for (unsigned int i = 0; i < list->memberCount(); ++i) {
            const ZS2Ascii* text = dynamic_cast<const ZS2Ascii*>(list->member(i));
            ASSERT_NE(text, nullptr);
            const std::size_t length = kTextLengths[i % rows];
            ASSERT_EQ(text->value(), textOf(length)) << "member " << i << ", " << length << " bytes";
        }
    };
    EXPECT_EQ(decodeThereDestroyHere(50, decode, check), 0);
}

// How much more heap is in use after `later` objects went from a decoding
// thread to this one than after a first round of them.
template <class T>
std::size_t heapGrowth(std::function<std::unique_ptr<T>()> decode, int later)
{
    std::function<void(const T*)> check = [](const T* object) { ASSERT_NE(object, nullptr); };
    EXPECT_EQ(decodeThereDestroyHere(100, decode, check), 0);
    const std::size_t before = heapInUse();
    EXPECT_EQ(decodeThereDestroyHere(later, decode, check), 0);
    const std::size_t after = heapInUse();
    return after > before ? after - before : 0;
}

// When one thread only decodes and another only destroys, what the second
// keeps for reuse must not pile up: after a first round the heap in use grows
// by far less than the later bodies occupied in all, for atoms and for
// messages (whose items and list nodes are kept too).
TEST(PooledAllocation, HeapHeldStaysBoundedWhenOneThreadDecodesAndAnotherDestroys)
{
    ZS2DefineMessage::define();
    std::unique_ptr<ZS2OStream> body = manyU4();
    std::unique_ptr<ZS2IStream> in(body->make());
    const int later = 1000;
    const std::size_t occupied = static_cast<std::size_t>(later) * LIST_MEMBERS * sizeof(ZS2UInt4);

    std::function<std::unique_ptr<Atoms>()> decodeList = [&] { return decodeAtoms(*in); };
    EXPECT_LT(heapGrowth(decodeList, later), occupied / 10);
    std::function<std::unique_ptr<ZS2Message>()> decodeMessage = [&] {
        return std::unique_ptr<ZS2Message>(ZS2MessageDictionary::instance()->make(body.get()));
    };
    EXPECT_LT(heapGrowth(decodeMessage, later), occupied / 10);

    // Texts, kept with their buffers, as well.
    const int textRounds = 4;
    const int textLater = 300;
    std::unique_ptr<ZS2OStream> texts = textList(textRounds);
    std::unique_ptr<ZS2IStream> textsIn(texts->make());
    std::size_t textBytes = 0;
    for (std::size_t length : kTextLengths)
        textBytes += length;
    const std::size_t textsOccupied = static_cast<std::size_t>(textLater) * textRounds * textBytes;
    std::function<std::unique_ptr<Atoms>()> decodeTexts = [&] { return decodeAtoms(*textsIn); };
    EXPECT_LT(heapGrowth(decodeTexts, textLater), textsOccupied / 10);
}

// A message destroyed as its thread ends, after the thread's caches are
// gone, goes back to the heap whole: no use of a released cache (which the
// sanitizer builds report) and no block or list node left behind (which the
// leak checker of the AddressSanitizer build reports).
TEST(PooledAllocation, AMessageDestroyedAsItsThreadEndsGoesToTheHeap)
{
    ZS2DefineMessage::define();
    std::unique_ptr<ZS2OStream> report = eventReport();
    std::thread([&] {
        // Made before the thread first uses its caches, so destroyed after them.
        static thread_local std::unique_ptr<ZS2Message> kept;
        kept.reset(ZS2MessageDictionary::instance()->make(report.get()));
        ASSERT_FALSE(kept->noise());
    }).join();
}

#if defined(__SANITIZE_ADDRESS__)
// A block the caches keep is poisoned: AddressSanitizer reports a use of a
// destroyed atom or item.
TEST(PooledAllocation, DestroyedAtomsAndItemsStayPoisonedForAddressSanitizer)
{
    ZS2DefineMessage::define();
    ZS2UInt4* atom = new ZS2UInt4(7);
    delete atom;
    EXPECT_TRUE(__asan_address_is_poisoned(atom));

    ZS2Item* item = ZS2Item::factory("DATAID", new ZS2UInt4(1));
    ASSERT_NE(item, nullptr);
    delete item;
    EXPECT_TRUE(__asan_address_is_poisoned(item));
}
#endif

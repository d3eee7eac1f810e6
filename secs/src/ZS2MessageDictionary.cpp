/*
 * Keeps message definitions by sfnum and turns received bytes into messages. The make overloads
 * pass their bytes to decode, which looks the definition up under the mutex and then decodes
 * without it; input it cannot match or fit becomes a noise message with a reason. Definitions that
 * are erased or replaced move from m_map to m_retired, and destroyAll frees both. The per-stream
 * counters change together with m_map, so add, erase and destroyAll must keep the two in step.
 */
#include "ZS2MessageDictionary.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <new>
#include <set>

#include "ZS2BlockHeader.h"
#include "ZS2Message.h"
#include "ZS2MessageType.h"
#include "ZS2NoiseMessage.h"
#include "ZS2Stream.h"
#include "detail/DecodeRefusal.h"
#include "detail/Singleton.h"
#include "zellib.h"

ZS2MessageDictionary* ZS2MessageDictionary::_msg_dict = nullptr;
int ZS2MessageDictionary::_delete_msg_dict = 0;

namespace {

// Number of definitions held per stream number (0 to 127). Read without the
// mutex by existStreamNum, so each counter is atomic.
std::atomic<unsigned short> g_streamCount[128];

// Undoes stream x 256 + function: 0x0229 (S2F41) gives 2. The mask keeps the result within 0 to
// 127, the index range of g_streamCount.
unsigned streamOf(unsigned sf) { return (sf >> 8) & 0x7F; }

// Serves as the return expression of the lock in decode, so that a failed lock fills the reason
// and yields null in one step.
ZS2Message* lockRefused(std::string& reason)
{
    reason = "the message dictionary cannot be locked";
    return nullptr;
}

}  // namespace

ZS2MessageDictionary::ZS2MessageDictionary()
{
    Z_TRACE_CTOR("ZS2MessageDictionary::ZS2MessageDictionary");
}

ZS2MessageDictionary::~ZS2MessageDictionary()
{
    Z_TRACE_CTOR("ZS2MessageDictionary::~ZS2MessageDictionary");
    close();
}

ZS2MessageDictionary* ZS2MessageDictionary::instance()
{
    Z_TRACE("ZS2MessageDictionary::instance");
    return secs_detail::singletonInstance(_msg_dict, _delete_msg_dict,
                                        [] { return new (std::nothrow) ZS2MessageDictionary; });
}

void ZS2MessageDictionary::close_singleton()
{
    Z_TRACE("ZS2MessageDictionary::close_singleton");
    secs_detail::singletonClose(_msg_dict, _delete_msg_dict);
}

// The caller holds the mutex; close() and eraseAll() differ only in what they return.
void ZS2MessageDictionary::destroyAll()
{
    // A definition erased or replaced and then added again stands in both
    // places; each is destroyed once.
    std::set<ZS2MessageType*> types(m_retired.begin(), m_retired.end());
    for (auto& entry : m_map)
        types.insert(entry.second);
    for (ZS2MessageType* type : types)
        delete type;
    m_map.clear();
    m_retired.clear();
    for (auto& count : g_streamCount)
        count = 0;
}

int ZS2MessageDictionary::close()
{
    Z_TRACE("ZS2MessageDictionary::close");
    ZS2_LOCK_OR_RETURN(m_mutex, -1);
    destroyAll();
    return 0;
}

void ZS2MessageDictionary::eraseAll()
{
    Z_TRACE("ZS2MessageDictionary::eraseAll");
    ZS2_LOCK_OR_RETURN(m_mutex);
    destroyAll();
}

ZS2MessageType* ZS2MessageDictionary::add(ZS2MessageType* type)
{
    Z_TRACE("ZS2MessageDictionary::add");
    if (!type)
        return nullptr;
    ZS2_LOCK_OR_RETURN(m_mutex, nullptr);
    // For a new sfnum operator[] inserts a null entry, so the reference serves both to compare
    // with the old definition and to store the new one with a single look-up.
    ZS2MessageType*& stored = m_map[type->sfnum()];
    // Must come before the sameAs test: a definition equals itself, and the branch below would
    // delete the very object the map still points to.
    if (stored == type)
        return nullptr;
    if (stored && stored->sameAs(*type)) {
        // A definition erased earlier and added again is retired already and
        // is destroyed at close.
        if (!isRetired(type))
            delete type;
        return nullptr;
    }
    // Only a new sfnum raises the counter. Adding S1F1 and then a different S1F1 leaves stream 1
    // at one definition and puts the first on the retired list.
    if (stored)
        m_retired.push_back(stored);
    else
        ++g_streamCount[streamOf(type->sfnum())];
    stored = type;
    return nullptr;
}

// An unknown sf is no error: nothing changes and the result is still 0.
int ZS2MessageDictionary::erase(unsigned sf)
{
    Z_TRACE("ZS2MessageDictionary::erase");
    ZS2_LOCK_OR_RETURN(m_mutex, -1);
    auto it = m_map.find(sf);
    if (it != m_map.end()) {
        m_retired.push_back(it->second);
        m_map.erase(it);
        --g_streamCount[streamOf(sf)];
    }
    return 0;
}

ZS2MessageType* ZS2MessageDictionary::search(unsigned sf)
{
    Z_TRACE("ZS2MessageDictionary::search");
    ZS2_LOCK_OR_RETURN(m_mutex, nullptr);
    return stored(sf);
}

// Uses find rather than operator[], because a look-up must not leave null entries that print() and
// dump() would dereference.
ZS2MessageType* ZS2MessageDictionary::stored(unsigned sf) const
{
    auto it = m_map.find(sf);
    return it == m_map.end() ? nullptr : it->second;
}

bool ZS2MessageDictionary::existStreamNum(int stream)
{
    Z_TRACE("ZS2MessageDictionary::existStreamNum");
    // Keeps the index inside the array; stream 0 is refused too, although it has a counter.
    if (stream < 1 || stream > 127)
        return false;
    return g_streamCount[stream] != 0;
}

// Appends sfnums, not bare stream numbers: the odd (primary) functions except S1F1 and S1F13. S2F1
// adds 513, S2F2 adds nothing.
void ZS2MessageDictionary::getSpoolingStreams(std::vector<int>& out)
{
    Z_TRACE("ZS2MessageDictionary::getSpoolingStreams");
    ZS2_LOCK_OR_RETURN(m_mutex);
    if (m_map.empty())
        return;
    for (const auto& entry : m_map) {
        unsigned sf = entry.first;
        if ((sf & 1) && sf != 0x0101 && sf != 0x010D)
            out.push_back(static_cast<int>(sf));
    }
    // The map already yields ascending keys; sorting matters when the caller's vector held entries
    // before, which are then mixed in with the new ones.
    std::sort(out.begin(), out.end());
}

// Compares addresses, not contents; the caller holds the mutex.
bool ZS2MessageDictionary::isRetired(const ZS2MessageType* type) const
{
    return std::find(m_retired.begin(), m_retired.end(), type) != m_retired.end();
}

// Only the look-up holds the mutex: the definition it finds is never
// changed and lives until close(), so building or decoding with it (the
// reading thread decoding a long message, an application thread building a
// reply meanwhile) never waits for another thread's use of the dictionary.
ZS2Message* ZS2MessageDictionary::factory(unsigned sf)
{
    Z_TRACE("ZS2MessageDictionary::factory");
    const ZS2MessageType* type = search(sf);
    return type ? type->factory(nullptr) : nullptr;
}

ZS2Message* ZS2MessageDictionary::make(ZS2OStream* stream)
{
    std::string reason;
    return make(stream, reason);
}

ZS2Message* ZS2MessageDictionary::make(const char* data, std::size_t length)
{
    std::string reason;
    return make(data, length, reason);
}

ZS2Message* ZS2MessageDictionary::make(const ZS2IStream& stream)
{
    std::string reason;
    return make(stream, reason);
}

ZS2Message* ZS2MessageDictionary::make(ZS2OStream* stream, std::string& reason)
{
    Z_TRACE("ZS2MessageDictionary::make");
    if (stream)
        return decode(stream->ptop(), stream->pcount(), reason);
    reason = secs_detail::shortMessageReason(0);
    _ft.error("%s\n", reason.c_str());
    return new (std::nothrow) ZS2NoiseMessage;
}

ZS2Message* ZS2MessageDictionary::make(const char* data, std::size_t length, std::string& reason)
{
    Z_TRACE("ZS2MessageDictionary::make");
    // A null pointer counts as zero bytes, so decode takes its short-message path and never reads
    // a header from it.
    if (!data)
        length = 0;
    // decode takes an int length, so a size beyond its range is refused here, before the cast
    // could change it.
    if (length <= static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return decode(data, static_cast<int>(length), reason);
    reason.clear();
    z_appendf(reason, "%zu bytes: longer than any message", length);
    _ft.error("%s\n", reason.c_str());
    return new (std::nothrow) ZS2NoiseMessage;
}

ZS2Message* ZS2MessageDictionary::make(const ZS2IStream& stream, std::string& reason)
{
    Z_TRACE("ZS2MessageDictionary::make");
    return decode(stream.gtop(), stream.size(), reason);
}

// The decoding behind every make: the bytes are read in place, by the one
// pass of ZS2MessageType::decodeAtOnce where it takes the body and otherwise
// through an input stream over them; a noise message copies them.
ZS2Message* ZS2MessageDictionary::decode(const char* data, int length, std::string& reason)
{
    Z_TRACE("ZS2MessageDictionary::make");
    reason.clear();
    // Bytes too short for a header read as a header of zeros.
    ZS2BlockHeader header;
    if (length >= ZS2BlockHeader::SIZE)
        header = ZS2BlockHeader(reinterpret_cast<const unsigned char*>(data));
    // The same key that add() stores under: stream 2, function 41 gives 2 x 256 + 41 = 553.
    unsigned sf = static_cast<unsigned>(header.getStream()) * 256 + header.getFunction();
    const ZS2MessageType* type = nullptr;
    {
        ZS2_LOCK_OR_RETURN(m_mutex, lockRefused(reason));
        type = stored(sf);
    }
    try {
        // The length is tested again because a short message has a header of zeros, which would
        // match a definition stored under sfnum 0.
        if (type && length >= ZS2BlockHeader::SIZE)
            if (ZS2Message* message =
                    type->decodeAtOnce(reinterpret_cast<const unsigned char*>(data), static_cast<std::size_t>(length)))
                return message;
        ZS2IStream input(data, length);
        if (!type) {
            _ft.error("illegal stream/function (0x%x).\n", sf);
            reason = length < ZS2BlockHeader::SIZE
                         ? secs_detail::shortMessageReason(static_cast<std::size_t>(length))
                         : secs_detail::undefinedReason(header.getStream(), header.getFunction());
            // Plain new, unlike in make: running out of memory throws to the handler at the end,
            // which returns null.
            return new ZS2NoiseMessage(&input);
        }
        ZS2Message* message = nullptr;
        try {
            message = type->factory(&input);
        } catch (const std::exception&) {
            // A body received for a definition whose layout is empty.
            message = nullptr;
        }
        if (message)
            return message;
        // Looks for the cause only after decoding has failed, so messages that fit do not pay for
        // it; a general text stands in when no cause is found.
        secs_detail::DecodeRefusal refusal;
        if (!secs_detail::findRefusal(*type, reinterpret_cast<const unsigned char*>(data),
                                      static_cast<std::size_t>(length), refusal))
            refusal.reason = type->name() + ": the body does not fit the definition";
        // A refusal that was already logged is not logged a second time, but its reason still
        // reaches the caller.
        if (!refusal.logged)
            _ft.error("%s\n", refusal.reason.c_str());
        reason = refusal.reason;
        return new ZS2NoiseMessage(&input);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return nullptr;
    }
}

// Prints in ascending sfnum order and holds the mutex throughout; retired definitions do not
// appear.
void ZS2MessageDictionary::print(ZS2InterpBase* out)
{
    Z_TRACE("ZS2MessageDictionary::print");
    ZS2_LOCK_OR_RETURN(m_mutex);
    for (const auto& entry : m_map)
        entry.second->print(out);
}

void ZS2MessageDictionary::dump() const
{
    Z_TRACE("ZS2MessageDictionary::dump");
    ZS2_LOCK_OR_RETURN(m_mutex);
    for (const auto& entry : m_map)
        entry.second->dump();
}

// The process-wide dictionary of message definitions, keyed by sfnum
// (stream x 256 + function), with a counter of definitions per stream.
//
// Ownership: the dictionary owns the definitions in it and the definitions it
// replaced or erased, which it keeps alive until close() because messages of
// running devices, and threads decoding with them, may still point to them.
// The message dictionary must be closed before the item dictionary, and no
// message may outlive it.
//
// Thread safety: every operation except instance(), close_singleton() and
// existStreamNum() holds the dictionary's recursive mutex; any thread may call
// them. A stored definition is never changed, so the pointers search() hands
// out are read without the mutex, and factory() and make() hold it only to
// look the definition up: the decoding and building run without it, so that
// threads decoding and building at once do not wait for each other. Hence
// close() and eraseAll(), which destroy the definitions, must not run while
// any thread decodes or builds a message (as no message may outlive them).
#ifndef ZS2MESSAGEDICTIONARY_H
#define ZS2MESSAGEDICTIONARY_H

#include <ace/Recursive_Thread_Mutex.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class ZS2Message;
class ZS2MessageType;
class ZS2IStream;
class ZS2OStream;
class ZS2InterpBase;

class ZS2MessageDictionary {
public:
    static ZS2MessageDictionary* instance();
    static void close_singleton();

    ~ZS2MessageDictionary();

    // Stores type under its sfnum, replacing (and retiring) a different
    // definition of the same sfnum. The dictionary owns type from then on:
    // when the stored definition is the same as type (ZS2MessageType::sameAs),
    // type is destroyed at once and the stored one stays, so that registering
    // unchanged definitions again retires and keeps nothing. Always null.
    ZS2MessageType* add(ZS2MessageType* type);
    int erase(unsigned sf);
    ZS2MessageType* search(unsigned sf);
    bool existStreamNum(int stream);
    void getSpoolingStreams(std::vector<int>& out);
    void eraseAll();
    int close();

    // A new empty message of sf's definition, null when sf is unknown.
    ZS2Message* factory(unsigned sf);
    // Decoding of one received message: its 10-byte header, then its body.
    // The result is the message decoded against the definition of its stream
    // and function, or a noise message holding all the bytes when there is
    // no definition or the body does not fit it; null only when the
    // dictionary cannot be locked or memory runs out. The caller owns the
    // result; it keeps nothing of the bytes, which stay the caller's. Never
    // throws; any thread may call them.
    //
    // A refusal that the decoder's own error texts do not explain (a length
    // that runs past the end of the data, a member count that does not match,
    // ...) logs its reason at error priority under this operation's name.

    // The bytes written into stream, from its start.
    ZS2Message* make(ZS2OStream* stream);
    // The `length` bytes at `data`, read in place.
    ZS2Message* make(const char* data, std::size_t length);
    // All of stream's data from its start, whatever its read position, which
    // does not move.
    ZS2Message* make(const ZS2IStream& stream);

    // The same, filling `reason` with why a message became a noise message
    // (empty when it was decoded): the byte offset from the start of the
    // message, header included, the item name from the definition where one
    // is known, and what was expected and found, e.g.
    // "S2F41: byte 12: item RCMD: expected one of A I1 U1, found U4",
    // "S1F13: byte 10: L[2] expected, found L[3]",
    // "5 bytes: shorter than the 10-byte message header",
    // "S64F1: stream 64 function 1 is not defined".
    ZS2Message* make(ZS2OStream* stream, std::string& reason);
    ZS2Message* make(const char* data, std::size_t length, std::string& reason);
    ZS2Message* make(const ZS2IStream& stream, std::string& reason);

    void print(ZS2InterpBase* out);
    void dump() const;

    static ZS2MessageDictionary* _msg_dict;
    static int _delete_msg_dict;

protected:
    ZS2MessageDictionary();

private:
    ZS2MessageDictionary(const ZS2MessageDictionary&) = delete;
    ZS2MessageDictionary& operator=(const ZS2MessageDictionary&) = delete;
    void destroyAll();
    ZS2Message* decode(const char* data, int length, std::string& reason);
    bool isRetired(const ZS2MessageType* type) const;
    // The stored definition of sf, or null; the caller holds the mutex.
    ZS2MessageType* stored(unsigned sf) const;

    mutable ACE_Recursive_Thread_Mutex m_mutex;
    std::map<unsigned, ZS2MessageType*> m_map;
    std::vector<ZS2MessageType*> m_retired;
};

#endif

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
// out are read without the mutex.
#ifndef ZS2MESSAGEDICTIONARY_H
#define ZS2MESSAGEDICTIONARY_H

#include <ace/Recursive_Thread_Mutex.h>

#include <map>
#include <vector>

class ZS2Message;
class ZS2MessageType;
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
    // The received message in stream decoded against its definition, or a
    // noise message holding all its bytes. Never throws.
    ZS2Message* make(ZS2OStream* stream);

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
    bool isRetired(const ZS2MessageType* type) const;

    mutable ACE_Recursive_Thread_Mutex m_mutex;
    std::map<unsigned, ZS2MessageType*> m_map;
    std::vector<ZS2MessageType*> m_retired;
};

#endif

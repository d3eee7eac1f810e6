// The converter between messages (ZS2Message) and Java messages
// ("com/talvik/secs/SECSMessage", a tree node carrying "m_stnum" = stream x
// 256 + function, "m_wait" and "m_transactionNum", and the message's top item:
// a plain top item in its "userObject", a top list as its one child).
//
// Ownership: toMessage returns a new message, the caller's; when it fails,
// everything built for it is destroyed. toItemObj returns a new local
// reference in the caller's frame; the message stays the caller's.
//
// Thread safety: as for every converter (JSAtom.h): after initConverters (or
// init of every converter) on a thread, that thread may convert, also while
// other threads convert.
#ifndef JSMESSAGE_H
#define JSMESSAGE_H

#include <jni.h>

#include "detail/JniSupport.h"

class ZS2Item;
class ZS2Message;
struct _FunctionTracer;

class JSMessage : protected secs_jni::ClassCache {
public:
    // The process-wide converter.
    static JSMessage* instance();

    // Looks up the message class and its members on the first call; throws
    // std::runtime_error naming what is missing.
    void init(JNIEnv* env);
    using ClassCache::ready;

    // A new message from a Java message: null for a null or foreign object, a
    // stream and function without definition, or a body that does not
    // convert. A node with neither a "userObject" nor exactly one child that
    // is a SECSList gives a message without body.
    ZS2Message* toMessage(jobject message);
    // A new Java message holding the message's items; null on failure
    // (nothing half converted is handed out).
    jobject toItemObj(const ZS2Message* message);

private:
    JSMessage() = default;
    // The converters the message's conversion needs, set up on this thread.
    bool usable(const _FunctionTracer& tracer) const;
    int addBody(jobject message, ZS2Message* result);
    int addTopList(jobject list, ZS2Message* result);
    int setTopItem(jobject result, const ZS2Item* item);

    jclass m_messageClass = nullptr;
    jmethodID m_ctor = nullptr;         // "(Ljava/lang/String;ZI)V"
    jmethodID m_childCount = nullptr;   // "getChildCount" "()I"
    jmethodID m_childAt = nullptr;      // "getChildAt" "(I)Ljavax/swing/tree/TreeNode;"
    jmethodID m_setList = nullptr;      // "set" "(Lcom/talvik/secs/SECSList;)V"
    jmethodID m_setItem = nullptr;      // "set" "(Lcom/talvik/secs/SECSItem;)V"
    jfieldID m_stnum = nullptr;         // "m_stnum" "I"
    jfieldID m_wait = nullptr;          // "m_wait" "Z"
    jfieldID m_transactionNum = nullptr;  // "m_transactionNum" "I"
    jfieldID m_userObject = nullptr;    // "userObject" "Ljava/lang/Object;"
};

#endif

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

#include <string>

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
    //
    // The Java class com.talvik.secs.ItemWriter writes the body in the bulk
    // form (detail/BulkForm.h), which is decoded here; what it leaves to the
    // member-by-member converters (and a message of a subclass of
    // SECSMessage) is converted by them. A refusal is logged with the text
    // that names the item ("item 1.2 (U1): Parse error ..."), after the
    // converter's own text, and handed to Java as the calling thread's
    // com.talvik.secs.ConversionFault.last().
    ZS2Message* toMessage(jobject message);
    // A new Java message holding the message's items, built by the Java
    // class com.talvik.secs.ItemReader from the bulk form of the message.
    // On failure null, with a com.talvik.secs.ConversionException pending
    // whose text names the item (nothing half converted is handed out);
    // without the Java classes set up, null and the log text only.
    jobject toItemObj(const ZS2Message* message);

private:
    JSMessage() = default;
    // The converters the message's conversion needs, set up on this thread.
    bool usable(const _FunctionTracer& tracer) const;
    int addBody(jobject message, ZS2Message* result);
    int addBulkBody(jobjectArray bulk, ZS2Message* result);
    jobject bulkObject(const ZS2Message* message, jstring name);
    int addTopList(jobject list, ZS2Message* result);
    void throwFault(const std::string& fault);
    // Logs the fault and hands its text to ConversionFault.
    void refused(const _FunctionTracer& tracer, const std::string& fault);

    jclass m_messageClass = nullptr;
    // The constructor and the two "set" are looked up to check that the
    // class has them; ItemReader, in Java, calls them.
    jmethodID m_ctor = nullptr;         // "(Ljava/lang/String;ZI)V"
    jmethodID m_childCount = nullptr;   // "getChildCount" "()I"
    jmethodID m_childAt = nullptr;      // "getChildAt" "(I)Ljavax/swing/tree/TreeNode;"
    jmethodID m_setList = nullptr;      // "set" "(Lcom/talvik/secs/SECSList;)V"
    jmethodID m_setItem = nullptr;      // "set" "(Lcom/talvik/secs/SECSItem;)V"
    jfieldID m_stnum = nullptr;         // "m_stnum" "I"
    jfieldID m_wait = nullptr;          // "m_wait" "Z"
    jfieldID m_transactionNum = nullptr;  // "m_transactionNum" "I"
    jfieldID m_userObject = nullptr;    // "userObject" "Ljava/lang/Object;"
    jclass m_stringClass = nullptr;
    jclass m_readerClass = nullptr;     // com.talvik.secs.ItemReader
    jmethodID m_read = nullptr;         // static "read", the message from its bulk form
    jclass m_writerClass = nullptr;     // com.talvik.secs.ItemWriter
    jmethodID m_write = nullptr;        // static "write", the bulk form of a message
    jclass m_faultClass = nullptr;      // com.talvik.secs.ConversionFault
    jmethodID m_setFault = nullptr;     // static "set" "(Ljava/lang/String;)V"
    jclass m_exceptionClass = nullptr;  // com.talvik.secs.ConversionException
    jmethodID m_exceptionCtor = nullptr;  // "(Ljava/lang/String;)V"
};

#endif

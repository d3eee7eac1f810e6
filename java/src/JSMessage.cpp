#include "JSMessage.h"

#include <cstdint>
#include <memory>
#include <string>

#include "JSConverters.h"
#include "JSItem.h"
#include "JSListItem.h"
#include "ZS2Item.h"
#include "ZS2ListItem.h"
#include "ZS2Message.h"
#include "detail/ConversionFault.h"
#include "detail/JavaText.h"
#include "zellib.h"

namespace {

const char* const kMessageClass = "com/talvik/secs/SECSMessage";
const char* const kReaderClass = "com/talvik/secs/ItemReader";
const char* const kWriterClass = "com/talvik/secs/ItemWriter";
const char* const kFaultClass = "com/talvik/secs/ConversionFault";
const char* const kExceptionClass = "com/talvik/secs/ConversionException";

// Local references the message node itself needs at most at once.
const jint kMessageFrame = 8;

}  // namespace

JSMessage* JSMessage::instance()
{
    static JSMessage converter;
    return &converter;
}

void JSMessage::init(JNIEnv* env)
{
    Z_TRACE_AT(Z_TRACE_CONVERSION, "JSMessage::init");
    prepare(env, [this](JNIEnv* e) {
        const char* cls = kMessageClass;
        m_messageClass = findClass(e, cls);
        m_ctor = method(e, m_messageClass, cls, "<init>", "(Ljava/lang/String;ZI)V");
        m_childCount = method(e, m_messageClass, cls, "getChildCount", "()I");
        m_childAt = method(e, m_messageClass, cls, "getChildAt", "(I)Ljavax/swing/tree/TreeNode;");
        m_setList = method(e, m_messageClass, cls, "set", "(Lcom/talvik/secs/SECSList;)V");
        m_setItem = method(e, m_messageClass, cls, "set", "(Lcom/talvik/secs/SECSItem;)V");
        m_stnum = field(e, m_messageClass, cls, "m_stnum", "I");
        m_wait = field(e, m_messageClass, cls, "m_wait", "Z");
        m_transactionNum = field(e, m_messageClass, cls, "m_transactionNum", "I");
        m_userObject = field(e, m_messageClass, cls, "userObject", "Ljava/lang/Object;");
        m_stringClass = findClass(e, "java/lang/String");
        m_readerClass = findClass(e, kReaderClass);
        m_read = staticMethod(e, m_readerClass, kReaderClass, "read",
                              "([B[Ljava/lang/String;Ljava/lang/String;ZI)Lcom/talvik/secs/SECSMessage;");
        m_writerClass = findClass(e, kWriterClass);
        m_write = staticMethod(e, m_writerClass, kWriterClass, "write",
                               "(Lcom/talvik/secs/SECSMessage;)[Ljava/lang/Object;");
        m_faultClass = findClass(e, kFaultClass);
        m_setFault = staticMethod(e, m_faultClass, kFaultClass, "set", "(Ljava/lang/String;)V");
        m_exceptionClass = findClass(e, kExceptionClass);
        m_exceptionCtor = method(e, m_exceptionClass, kExceptionClass, "<init>", "(Ljava/lang/String;)V");
    });
}

bool JSMessage::usable(const _FunctionTracer& tracer) const
{
    // env() is tested too, since the JNI calls that follow go through it.
    if (secs_jni::env() && convertersReady())
        return true;
    tracer.error("Java classes not set up: initConverters has not succeeded on this thread.\n");
    return false;
}

ZS2Message* JSMessage::toMessage(jobject message)
{
    Z_TRACE_AT(Z_TRACE_CONVERSION, "JSMessage::toMessage");
    if (!usable(_ft))
        return nullptr;
    JNIEnv* env = secs_jni::env();
    if (!message || !env->IsInstanceOf(message, m_messageClass)) {
        refused(_ft, message ? "not a com.talvik.secs.SECSMessage" : "no message (null)");
        return nullptr;
    }
    jint stnum = env->GetIntField(message, m_stnum);
    jboolean wait = env->GetBooleanField(message, m_wait);
    jint transaction = env->GetIntField(message, m_transactionNum);
    std::unique_ptr<ZS2Message> result(ZS2Message::factory(static_cast<unsigned>(stnum)));
    if (!result) {
        refused(_ft, "no message definition for S" + std::to_string((stnum >> 8) & 0xFF) + "F" +
                         std::to_string(stnum & 0xFF));
        return nullptr;
    }
    result->wait(wait != JNI_FALSE);
    result->transNum(static_cast<unsigned>(transaction));
    secs_jni::FaultScope faults;
    secs_jni::LocalFrame frame(env, kMessageFrame);
    if (!frame.ok()) {
        refused(_ft, "no room for the conversion's local references");
        return nullptr;
    }
    jobjectArray bulk = static_cast<jobjectArray>(env->CallStaticObjectMethod(m_writerClass, m_write, message));
    const int made = secs_jni::failed(env) ? -1
                     : bulk               ? addBulkBody(bulk, result.get())
                                          : addBody(message, result.get());
    if (made < 0) {
        refused(_ft, faults.faulted() ? faults.text() : "the message body does not convert");
        return nullptr;
    }
    return result.release();
}

void JSMessage::refused(const _FunctionTracer& tracer, const std::string& fault)
{
    tracer.error("%s\n", fault.c_str());
    JNIEnv* env = secs_jni::env();
    jstring text = secs_jni::utf8String(env, fault);
    if (!text)
        return;
    env->CallStaticVoidMethod(m_faultClass, m_setFault, text);
    env->DeleteLocalRef(text);
    secs_jni::failed(env);
}

// The top item is the only record, after a byte that tells whether there is
// one.
int JSMessage::addBulkBody(jobjectArray bulk, ZS2Message* result)
{
    secs_jni::BulkIn in(secs_jni::env(), bulk, m_stringClass);
    unsigned body = 0;
    if (!in.ok() || !in.u8(body)) {
        secs_jni::noteFault("the bulk form of the message is malformed");
        return -1;
    }
    if (body == 0)
        return 0;
    secs_jni::ItemScope top(secs_jni::ItemScope::kTop);
    std::unique_ptr<ZS2Item> item(JSListItem::instance()->fromBulk(in));
    if (!item) {
        secs_jni::noteFault("the bulk form of the message is malformed");
        return -1;
    }
    if (ZS2ListItem* list = dynamic_cast<ZS2ListItem*>(item.get())) {
        item.release();
        result->add(list);
    } else {
        result->add(item.release());
    }
    return 0;
}

// The top item: the node's "userObject" (a SECSList there is taken as the
// top list), or else its only child when that is a SECSList.
int JSMessage::addBody(jobject message, ZS2Message* result)
{
    JNIEnv* env = secs_jni::env();
    JSListItem* lists = JSListItem::instance();
    secs_jni::ItemScope position(secs_jni::ItemScope::kTop);
    jobject top = env->GetObjectField(message, m_userObject);
    if (top && lists->isList(top))
        return addTopList(top, result);
    if (top) {
        ZS2Item* item = JSItem::instance()->toItem(top);
        if (!item)
            return -1;
        result->add(item);
        return 0;
    }
    jint children = env->CallIntMethod(message, m_childCount);
    if (secs_jni::failed(env))
        return -1;
    if (children != 1)
        return 0;
    jobject child = env->CallObjectMethod(message, m_childAt, 0);
    if (secs_jni::failed(env))
        return -1;
    return lists->isList(child) ? addTopList(child, result) : 0;
}

// The list is filled before it joins the message, which counts its items as
// they are added.
int JSMessage::addTopList(jobject list, ZS2Message* result)
{
    std::unique_ptr<ZS2ListItem> item(new ZS2ListItem);
    if (JSListItem::instance()->toItem(list, item.get()) < 0)
        return -1;
    result->add(item.release());
    return 0;
}

jobject JSMessage::toItemObj(const ZS2Message* message)
{
    Z_TRACE_AT(Z_TRACE_CONVERSION, "JSMessage::toItemObj");
    if (!usable(_ft) || !message)
        return nullptr;
    JNIEnv* env = secs_jni::env();
    secs_jni::FaultScope faults;
    jobject result = nullptr;
    {
        secs_jni::LocalFrame frame(env, kMessageFrame);
        jstring name = frame.ok() ? secs_jni::latin1String(env, message->name()) : nullptr;
        if (!frame.ok())
            secs_jni::noteFault("no room for the conversion's local references");
        else if (name && message->itemCount() < 0)
            secs_jni::report(_ft, "Node is not exist.\n");
        else if (name)
            result = frame.keep(bulkObject(message, name));
    }
    if (!result)
        throwFault(faults.faulted() ? faults.text() : "the message does not convert");
    return result;
}

// The items in the bulk form, from which ItemReader builds the Java message:
// the number of top items, then each top item's record.
jobject JSMessage::bulkObject(const ZS2Message* message, jstring name)
{
    secs_jni::BulkOut out;
    out.u32(static_cast<std::uint32_t>(message->items().size()));
    for (const ZS2Item* item : message->items()) {
        secs_jni::ItemScope top(secs_jni::ItemScope::kTop);
        const ZS2ListItem* list = dynamic_cast<const ZS2ListItem*>(item);
        if (!(list ? JSListItem::instance()->toBulk(list, out) : JSItem::instance()->toBulk(item, out)))
            return nullptr;
    }
    JNIEnv* env = secs_jni::env();
    jbyteArray bytes = out.javaBytes(env);
    jobjectArray strings = bytes ? out.javaStrings(env, m_stringClass) : nullptr;
    if (!strings)
        return nullptr;
    jobject result = env->CallStaticObjectMethod(m_readerClass, m_read, bytes, strings, name,
                                                 static_cast<jboolean>(message->reply() ? JNI_TRUE : JNI_FALSE),
                                                 static_cast<jint>(message->transNum()));
    return secs_jni::failed(env) ? nullptr : result;
}

// Left pending for the Java caller, which gets it in place of the message.
void JSMessage::throwFault(const std::string& fault)
{
    JNIEnv* env = secs_jni::env();
    jstring text = secs_jni::utf8String(env, fault);
    jobject exception = text ? env->NewObject(m_exceptionClass, m_exceptionCtor, text) : nullptr;
    if (exception && !secs_jni::failed(env))
        env->Throw(static_cast<jthrowable>(exception));
    if (text)
        env->DeleteLocalRef(text);
    if (exception)
        env->DeleteLocalRef(exception);
}

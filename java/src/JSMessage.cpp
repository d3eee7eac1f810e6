/*
 * Turns a Java message node into a new ZS2Message, and a ZS2Message into a new Java node.
 * toMessage reads the node's fields, has the factory make the message, then lets addBody find the
 * top item and hand it to JSItem or, through addTopList, to JSListItem. toItemObj goes the other
 * way, building the node first and passing each item to setTopItem. Both start with usable, so a
 * thread that is not set up gets null and an error before an ID is used.
 */
#include "JSMessage.h"

#include <memory>

#include "JSConverters.h"
#include "JSItem.h"
#include "JSListItem.h"
#include "ZS2Item.h"
#include "ZS2ListItem.h"
#include "ZS2Message.h"
#include "detail/JavaText.h"
#include "zellib.h"

namespace {

const char* const kMessageClass = "com/talvik/secs/SECSMessage";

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
    if (!usable(_ft) || !message)
        return nullptr;
    JNIEnv* env = secs_jni::env();
    // Field IDs hold only for objects of their class, so a foreign object is turned away before
    // its fields are read.
    if (!env->IsInstanceOf(message, m_messageClass))
        return nullptr;
    jint stnum = env->GetIntField(message, m_stnum);
    jboolean wait = env->GetBooleanField(message, m_wait);
    jint transaction = env->GetIntField(message, m_transactionNum);
    // The number packs stream and function: 269 is 1 x 256 + 13, so stream 1, function 13.
    std::unique_ptr<ZS2Message> result(ZS2Message::factory(static_cast<unsigned>(stnum)));
    if (!result)
        return nullptr;
    result->wait(wait != JNI_FALSE);
    result->transNum(static_cast<unsigned>(transaction));
    // result is a native object, so closing this frame releases only the Java references addBody
    // leaves behind; on failure the unique_ptr destroys the message.
    secs_jni::LocalFrame frame(env, kMessageFrame);
    if (!frame.ok() || addBody(message, result.get()) < 0)
        return nullptr;
    return result.release();
}

// The top item: the node's "userObject" (a SECSList there is taken as the
// top list), or else its only child when that is a SECSList.
int JSMessage::addBody(jobject message, ZS2Message* result)
{
    JNIEnv* env = secs_jni::env();
    JSListItem* lists = JSListItem::instance();
    jobject top = env->GetObjectField(message, m_userObject);
    // The list test comes before the item path, because a SECSList is also a SECSItem.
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
    // With 0 or 2 children, say, the message stays empty and this still counts as success; -1 is
    // kept for failed calls and conversions.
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
    secs_jni::LocalFrame frame(env, kMessageFrame);
    if (!frame.ok())
        return nullptr;
    jstring name = secs_jni::latin1String(env, message->name());
    if (!name)
        return nullptr;
    if (message->itemCount() < 0) {
        _ft.error("Node is not exist.\n");
        return nullptr;
    }
    // NewObject takes variable arguments and cannot convert them to the constructor's types, so
    // the flag and the number are cast to match its boolean and int.
    jobject result = env->NewObject(m_messageClass, m_ctor, name,
                                    static_cast<jboolean>(message->reply() ? JNI_TRUE : JNI_FALSE),
                                    static_cast<jint>(message->transNum()));
    if (secs_jni::failed(env))
        return nullptr;
    for (const ZS2Item* item : message->items())
        if (setTopItem(result, item) < 0)
            return nullptr;
    // keep carries result out of the frame, which otherwise releases its references; the null
    // returns above let a half-built node go with it.
    return frame.keep(result);
}

// A list item becomes a SECSList set as the top list and then filled; any
// other item its SECSItem set as the top item.
int JSMessage::setTopItem(jobject result, const ZS2Item* item)
{
    JNIEnv* env = secs_jni::env();
    // Each item gets a frame of its own; result belongs to the caller's frame and stays valid
    // inside it.
    secs_jni::LocalFrame frame(env, kMessageFrame);
    if (!frame.ok())
        return -1;
    const ZS2ListItem* list = dynamic_cast<const ZS2ListItem*>(item);
    JSListItem* lists = JSListItem::instance();
    jobject node = list ? lists->makeListObj() : JSItem::instance()->toItemObj(item);
    if (!node)
        return -1;
    env->CallVoidMethod(result, list ? m_setList : m_setItem, node);
    if (secs_jni::failed(env))
        return -1;
    // If filling the list fails, the -1 makes toItemObj give up the whole message.
    return list ? lists->toItemObj(list, node) : 0;
}

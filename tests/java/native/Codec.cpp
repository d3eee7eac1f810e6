// The test-only native methods of com.talvik.secs.test.Codec: the converters
// of the Java binding between Java messages and the library's encoding (the
// one-call conversion of a whole message, and the member-by-member
// converters it stands in for), the converters' set-up and look-ups, the
// recording of the library's error log, and the native heap in use. Each conversion sets the converters up first,
// on its own thread, as every native entry point does.
#include <jni.h>

#include <malloc.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "Definitions.h"
#include "JSConverters.h"
#include "JSItem.h"
#include "JSListItem.h"
#include "JSMessage.h"
#include "LogRecorder.h"
#include "ZS2DefineMessage.h"
#include "ZS2Item.h"
#include "ZS2List.h"
#include "ZS2ListItem.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2Stream.h"
#include "detail/JavaText.h"
#include "detail/JniSupport.h"
#include "zellib.h"

namespace {

// The built-in definitions, and messages of stream 99 whose item "TV" takes
// every format: S99F1 one item, S99F3 a list of an item and a nested list,
// S99F5 a list of any number of items.
void defineOnce()
{
    static const bool defined = [] {
        ZS2DefineMessage::define();
        defineItem("TV", 0xCFF77, Z_ASCII);
        defineMessage(0x6301, "TV", false);
        defineMessage(0x6303, "L[TV L[TV TV]]", false);
        defineMessage(0x6305, "L[TV]", false);
        return true;
    }();
    (void)defined;
}

// Sets the converters up on this thread, as a native entry point does; when
// they cannot be, logs why and goes on, so that the converters must refuse.
void setUp(JNIEnv* env)
{
    defineOnce();
    try {
        initConverters(env);
    } catch (const std::runtime_error& error) {
        z_error("Codec: %s\n", error.what());
    }
}

jbyteArray byteArray(JNIEnv* env, const char* data, int size)
{
    jbyteArray bytes = env->NewByteArray(size);
    if (bytes)
        env->SetByteArrayRegion(bytes, 0, size, reinterpret_cast<const jbyte*>(data));
    return bytes;
}

std::unique_ptr<ZS2Message> decoded(JNIEnv* env, jbyteArray bytes)
{
    Bytes data(static_cast<std::size_t>(env->GetArrayLength(bytes)));
    env->GetByteArrayRegion(bytes, 0, static_cast<jsize>(data.size()), reinterpret_cast<jbyte*>(data.data()));
    std::unique_ptr<ZS2OStream> stream(streamOf(data));
    return std::unique_ptr<ZS2Message>(ZS2MessageDictionary::instance()->make(stream.get()));
}

// Runs the look-ups of one class and optionally one of its methods.
struct LookUpProbe : secs_jni::ClassCache {
    void run(JNIEnv* env, const char* cls, const char* name, const char* signature)
    {
        prepare(env, [&](JNIEnv* e) {
            jclass found = findClass(e, cls);
            if (name)
                method(e, found, cls, name, signature);
        });
    }
};

// An atom of format code 7, which no SECS-II item has and no converter
// takes: a value that cannot be converted to Java.
class StrayAtom : public ZS2Atom {
public:
    StrayAtom() { init(7, 0, 1); }
    void dump() const override {}
    void print(ZS2InterpBase*) const override {}
    int get(ZS2OStream&) const override { return -1; }
    int set(ZS2IStream&) override { return -1; }
    void setStreamData(unsigned char*) override {}
    ZS2Atom* factory(unsigned char*, unsigned int) const override { return nullptr; }
    ZS2Atom* replicate() const override { return new StrayAtom; }
};

// The Java message built as the member-by-member converters build it: each
// top item set on a new SECSMessage, a top list filled after it is set.
jobject memberByMember(JNIEnv* env, const ZS2Message& message)
{
    jclass cls = env->FindClass("com/talvik/secs/SECSMessage");
    jmethodID ctor = env->GetMethodID(cls, "<init>", "(Ljava/lang/String;ZI)V");
    jmethodID setList = env->GetMethodID(cls, "set", "(Lcom/talvik/secs/SECSList;)V");
    jmethodID setItem = env->GetMethodID(cls, "set", "(Lcom/talvik/secs/SECSItem;)V");
    jstring name = secs_jni::latin1String(env, message.name());
    jobject result = env->NewObject(cls, ctor, name, static_cast<jboolean>(message.reply()),
                                    static_cast<jint>(message.transNum()));
    for (const ZS2Item* item : message.items()) {
        const ZS2ListItem* list = dynamic_cast<const ZS2ListItem*>(item);
        jobject node = list ? JSListItem::instance()->makeListObj() : JSItem::instance()->toItemObj(item);
        env->CallVoidMethod(result, list ? setList : setItem, node);
        if (!secs_jni::failed(env) && list)
            JSListItem::instance()->toItemObj(list, node);
        env->DeleteLocalRef(node);
    }
    env->DeleteLocalRef(name);
    env->DeleteLocalRef(cls);
    return result;
}

std::string text(JNIEnv* env, jstring value)
{
    if (!value)
        return std::string();
    const char* chars = env->GetStringUTFChars(value, nullptr);
    std::string result(chars);
    env->ReleaseStringUTFChars(value, chars);
    return result;
}

}  // namespace

extern "C" {

// The message as the library encodes it, header and body; null when it does
// not convert.
JNIEXPORT jbyteArray JNICALL Java_com_talvik_secs_test_Codec_encode(JNIEnv* env, jclass, jobject message)
{
    setUp(env);
    std::unique_ptr<ZS2Message> converted(JSMessage::instance()->toMessage(message));
    if (!converted)
        return nullptr;
    ZS2OStream out;
    out.set(converted.get());
    return byteArray(env, out.ptop(), out.pcount());
}

// The received bytes decoded as a device decodes them, as a Java message.
JNIEXPORT jobject JNICALL Java_com_talvik_secs_test_Codec_decode(JNIEnv* env, jclass, jbyteArray bytes)
{
    setUp(env);
    std::unique_ptr<ZS2Message> message(decoded(env, bytes));
    return message ? JSMessage::instance()->toItemObj(message.get()) : nullptr;
}

// The received bytes decoded, then converted by the member-by-member
// converters.
JNIEXPORT jobject JNICALL Java_com_talvik_secs_test_Codec_decodeMemberByMember(JNIEnv* env, jclass,
                                                                               jbyteArray bytes)
{
    setUp(env);
    std::unique_ptr<ZS2Message> message(decoded(env, bytes));
    return message ? memberByMember(env, *message) : nullptr;
}

// The received bytes of an S99F3 (a top list whose second member is a list)
// decoded, with an item "TV" appended to that nested list whose value cannot
// be converted: a stray atom, or (inListValue) a list value holding one. The
// conversion to Java is then refused.
JNIEXPORT jobject JNICALL Java_com_talvik_secs_test_Codec_decodeWithStray(JNIEnv* env, jclass, jbyteArray bytes,
                                                                          jboolean inListValue)
{
    setUp(env);
    std::unique_ptr<ZS2Message> message(decoded(env, bytes));
    ZS2ListItem* top = message ? dynamic_cast<ZS2ListItem*>(message->items().front()) : nullptr;
    ZS2ListItem* nested = top ? dynamic_cast<ZS2ListItem*>(top->items().back()) : nullptr;
    if (!nested)
        return nullptr;
    ZS2Atom* value = new StrayAtom;
    if (inListValue) {
        ZS2List* list = new ZS2List;
        list->adopt(value);
        value = list;
    }
    nested->add(ZS2Item::take("TV", value));
    return JSMessage::instance()->toItemObj(message.get());
}

// The message converted to the library's message and back, without bytes.
JNIEXPORT jobject JNICALL Java_com_talvik_secs_test_Codec_roundTrip(JNIEnv* env, jclass, jobject message)
{
    setUp(env);
    std::unique_ptr<ZS2Message> converted(JSMessage::instance()->toMessage(message));
    return converted ? JSMessage::instance()->toItemObj(converted.get()) : nullptr;
}

// Null when the converters set up, otherwise the error's text.
JNIEXPORT jstring JNICALL Java_com_talvik_secs_test_Codec_init(JNIEnv* env, jclass)
{
    defineOnce();
    try {
        initConverters(env);
        return nullptr;
    } catch (const std::runtime_error& error) {
        return env->NewStringUTF(error.what());
    }
}

// Null when the class (and the method, when a name is given) is found,
// otherwise the look-up's error text.
JNIEXPORT jstring JNICALL Java_com_talvik_secs_test_Codec_lookUp(JNIEnv* env, jclass, jstring cls,
                                                                 jstring name, jstring signature)
{
    std::string className = text(env, cls), methodName = text(env, name), sig = text(env, signature);
    try {
        LookUpProbe().run(env, className.c_str(), name ? methodName.c_str() : nullptr, sig.c_str());
        return nullptr;
    } catch (const std::runtime_error& error) {
        return env->NewStringUTF(error.what());
    }
}

JNIEXPORT void JNICALL Java_com_talvik_secs_test_Codec_startLog(JNIEnv*, jclass)
{
    LogRecorder::start();
}

// The error texts logged since startLog, one character per byte.
JNIEXPORT jstring JNICALL Java_com_talvik_secs_test_Codec_stopLog(JNIEnv* env, jclass)
{
    return secs_jni::latin1String(env, LogRecorder::stop());
}

// The bytes the C heap has handed out and not taken back, mapped blocks
// included.
JNIEXPORT jlong JNICALL Java_com_talvik_secs_test_Codec_nativeHeap(JNIEnv*, jclass)
{
    struct mallinfo2 heap = mallinfo2();
    return static_cast<jlong>(heap.uordblks + heap.hblkhd);
}

}  // extern "C"

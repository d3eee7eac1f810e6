/*
 * Turns a binary atom into one Java byte array and back, and writes and reads the same bytes as a
 * counted bulk record. The Java conversions use class and method handles stored by lookUp, so
 * lookUp has to succeed before them. From Java, toAtom sorts the value by its class and passes it
 * to one of two readers, which gather the bytes in a vector and build a single atom from it. A
 * null result means failure, while a missing value gives an atom built without bytes.
 */
#include "JSBinary.h"

#include <cstdint>
#include <vector>

#include "ZS2Binary.h"
#include "detail/ConversionFault.h"
#include "z_value.h"
#include "zellib.h"

JSBinary* JSBinary::instance()
{
    static JSBinary converter;
    return &converter;
}

void JSBinary::lookUp(JNIEnv* env)
{
    m_byteClass = findClass(env, "java/lang/Byte");
    m_byteValue = method(env, m_byteClass, "java/lang/Byte", "byteValue", "()B");
    m_bytesClass = findClass(env, "[B");
    m_byteObjectsClass = findClass(env, "[Ljava/lang/Byte;");
    m_itemCtor = method(env, m_itemClass, secs_jni::kItemClass, "<init>", "(Ljava/lang/String;[B)V");
}

jobject JSBinary::toObj(const ZS2Atom* atom)
{
    Z_TRACE("JSBinary::toObj");
    const ZS2Binary* binary = dynamic_cast<const ZS2Binary*>(atom);
    if (!binary)
        return nullptr;
    JNIEnv* env = secs_jni::env();
    jsize length = static_cast<jsize>(binary->count());
    jbyteArray array = env->NewByteArray(length);
    if (secs_jni::failed(env))
        return nullptr;
    // A count of 0 skips the copy and gives a zero-length array, because a null result tells
    // toItemObj that the conversion failed.
    if (length > 0)
        env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte*>(binary->value()));
    return secs_jni::failed(env) ? nullptr : array;
}

jobject JSBinary::toItemObj(const ZS2Atom* atom, jstring name)
{
    Z_TRACE("JSBinary::toItemObj");
    jvalue bytes;
    bytes.l = toObj(atom);
    if (!bytes.l)
        return nullptr;
    jobject item = newItem(m_itemCtor, name, bytes);
    secs_jni::env()->DeleteLocalRef(bytes.l);
    return item;
}

ZS2Atom* JSBinary::toAtom(jobject value)
{
    Z_TRACE("JSBinary::toAtom");
    if (!value)
        return new ZS2Binary();
    if (isInstance(value, m_bytesClass))
        return fromBytes(value);
    // Java counts a Byte[] as an Object[], so this one test admits both; the class of each element
    // is checked in fromByteObjects.
    if (isInstance(value, m_objectArrayClass))
        return fromByteObjects(_ft, value);
    foreignObject(_ft, "byte");
    return nullptr;
}

ZS2Atom* JSBinary::fromBytes(jobject array)
{
    JNIEnv* env = secs_jni::env();
    jbyteArray bytes = static_cast<jbyteArray>(array);
    std::vector<unsigned char> data(static_cast<std::size_t>(env->GetArrayLength(bytes)));
    env->GetByteArrayRegion(bytes, 0, static_cast<jsize>(data.size()), reinterpret_cast<jbyte*>(data.data()));
    if (secs_jni::failed(env))
        return nullptr;
    return new ZS2Binary(data.data(), static_cast<unsigned int>(data.size()));
}

// Every element must be a java.lang.Byte; each element's local reference is
// released before the next is taken.
ZS2Atom* JSBinary::fromByteObjects(const _FunctionTracer& tracer, jobject array)
{
    JNIEnv* env = secs_jni::env();
    jobjectArray objects = static_cast<jobjectArray>(array);
    jsize length = env->GetArrayLength(objects);
    std::vector<unsigned char> data;
    data.reserve(static_cast<std::size_t>(length));
    for (jsize i = 0; i < length; ++i) {
        jobject element = env->GetObjectArrayElement(objects, i);
        if (secs_jni::failed(env))
            return nullptr;
        if (!isInstance(element, m_byteClass)) {
            env->DeleteLocalRef(element);
            foreignObject(tracer, "byte");
            return nullptr;
        }
        jbyte b = env->CallByteMethod(element, m_byteValue);
        // JNI allows this call while a Java exception is pending, so the reference is released
        // before the test, on success and failure alike.
        env->DeleteLocalRef(element);
        if (secs_jni::failed(env))
            return nullptr;
        // Java bytes are signed: -1 is stored as 255, and 0 to 127 stay as they are.
        data.push_back(static_cast<unsigned char>(b));
    }
    return new ZS2Binary(data.data(), static_cast<unsigned int>(data.size()));
}

ZS2Atom* JSBinary::toArray(jobject)
{
    Z_TRACE("JSBinary::toArray");
    // The reported number joins the code and the flag: 8 with 0x40 gives 72.
    secs_jni::report(_ft, "Illegal array type(%d).\n", Z_BINARY | Z_ARRAY);
    return nullptr;
}

bool JSBinary::takes(jobject value) const
{
    // Narrower than toAtom: an Object[] holding only Byte elements converts there, but is not
    // claimed here as a member of a list value.
    return isInstance(value, m_bytesClass) || isInstance(value, m_byteObjectsClass);
}

ZS2Atom* JSBinary::memberAtom(jobject value) { return toAtom(value); }

bool JSBinary::toBulk(const ZS2Atom* atom, secs_jni::BulkOut& out)
{
    Z_TRACE_CTOR("JSBinary::toBulk");
    const ZS2Binary* binary = dynamic_cast<const ZS2Binary*>(atom);
    if (!binary)
        return false;
    out.u8(Z_BINARY);
    out.counted(binary->value(), binary->count());
    return true;
}

ZS2Atom* JSBinary::fromBulk(secs_jni::BulkIn& in, bool)
{
    Z_TRACE_CTOR("JSBinary::fromBulk");
    std::uint32_t n = 0;
    if (!in.u32(n))
        return nullptr;
    // The marker for no value has to be tested before bytes are taken, or it would be used as a
    // length.
    if (n == secs_jni::kBulkNone)
        return new ZS2Binary();
    const unsigned char* data = in.bytes(n);
    return data ? new ZS2Binary(data, n) : nullptr;
}

/*
 * Carries JIS text as raw bytes between the library's atoms, Java Jis objects and bulk records.
 * Each direction to or from Java passes through a temporary Java byte array, which the Jis
 * constructor accepts and getBytes returns. The class, constructor and method handles come from
 * lookUp, which must have run first. A null Java value, or a Jis whose getBytes gives null,
 * becomes an atom built without text, whereas a null result means failure.
 */
#include "JSJis.h"

#include <cstdint>
#include <string>
#include <vector>

#include "ZS2Jis.h"
#include "detail/ConversionFault.h"
#include "z_value.h"
#include "zellib.h"

namespace {

const char* const kJisClass = "com/talvik/secs/Jis";

}  // namespace

JSJis* JSJis::instance()
{
    static JSJis converter;
    return &converter;
}

void JSJis::lookUp(JNIEnv* env)
{
    m_jisClass = findClass(env, kJisClass);
    m_jisCtor = method(env, m_jisClass, kJisClass, "<init>", "([B)V");
    m_getBytes = method(env, m_jisClass, kJisClass, "getBytes", "()[B");
    // The joined signature is a temporary that lives only until this statement ends, so its
    // pointer must not be kept beyond the call.
    m_itemCtor = method(env, m_itemClass, secs_jni::kItemClass, "<init>",
                        (std::string("(Ljava/lang/String;L") + kJisClass + ";)V").c_str());
}

jobject JSJis::toObj(const ZS2Atom* atom)
{
    Z_TRACE("JSJis::toObj");
    const ZS2Jis* text = dynamic_cast<const ZS2Jis*>(atom);
    if (!text)
        return nullptr;
    JNIEnv* env = secs_jni::env();
    std::string bytes = text->value();
    jsize length = static_cast<jsize>(bytes.size());
    jbyteArray array = env->NewByteArray(length);
    if (secs_jni::failed(env))
        return nullptr;
    env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte*>(bytes.data()));
    // The constructor runs only if the copy succeeded, since JNI forbids creating objects while an
    // exception is pending. The byte array is released either way.
    jobject jis = secs_jni::failed(env) ? nullptr : env->NewObject(m_jisClass, m_jisCtor, array);
    env->DeleteLocalRef(array);
    return secs_jni::failed(env) ? nullptr : jis;
}

jobject JSJis::toItemObj(const ZS2Atom* atom, jstring name)
{
    Z_TRACE("JSJis::toItemObj");
    jvalue jis;
    jis.l = toObj(atom);
    if (!jis.l)
        return nullptr;
    jobject item = newItem(m_itemCtor, name, jis);
    secs_jni::env()->DeleteLocalRef(jis.l);
    return item;
}

ZS2Atom* JSJis::toAtom(jobject value)
{
    Z_TRACE("JSJis::toAtom");
    if (!value)
        return new ZS2Jis();
    if (!isInstance(value, m_jisClass)) {
        foreignObject(_ft, "Jis");
        return nullptr;
    }
    JNIEnv* env = secs_jni::env();
    jbyteArray array = static_cast<jbyteArray>(env->CallObjectMethod(value, m_getBytes));
    if (secs_jni::failed(env))
        return nullptr;
    if (!array)
        return new ZS2Jis();
    std::vector<unsigned char> bytes(static_cast<std::size_t>(env->GetArrayLength(array)));
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<jbyte*>(bytes.data()));
    env->DeleteLocalRef(array);
    if (secs_jni::failed(env))
        return nullptr;
    // Building the string from a range keeps the full length: the bytes 65, 0, 66 stay three
    // bytes, where a C string would end after the first.
    return new ZS2Jis(std::string(bytes.begin(), bytes.end()));
}

ZS2Atom* JSJis::toArray(jobject)
{
    Z_TRACE("JSJis::toArray");
    // The reported number is 17 with 0x40, that is 81.
    secs_jni::report(_ft, "Illegal array type(%d).\n", Z_JIS | Z_ARRAY);
    return nullptr;
}

bool JSJis::takes(jobject value) const { return isInstance(value, m_jisClass); }

ZS2Atom* JSJis::memberAtom(jobject value) { return toAtom(value); }

bool JSJis::toBulk(const ZS2Atom* atom, secs_jni::BulkOut& out)
{
    Z_TRACE_CTOR("JSJis::toBulk");
    const ZS2Jis* text = dynamic_cast<const ZS2Jis*>(atom);
    if (!text)
        return false;
    const std::string bytes = text->value();
    out.u8(Z_JIS);
    out.counted(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return true;
}

ZS2Atom* JSJis::fromBulk(secs_jni::BulkIn& in, bool)
{
    Z_TRACE_CTOR("JSJis::fromBulk");
    std::uint32_t n = 0;
    if (!in.u32(n))
        return nullptr;
    // Tested before any bytes are taken, because the marker is not a length.
    if (n == secs_jni::kBulkNone)
        return new ZS2Jis();
    const unsigned char* data = in.bytes(n);
    return data ? new ZS2Jis(std::string(data, data + n)) : nullptr;
}

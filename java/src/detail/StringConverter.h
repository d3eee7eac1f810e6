// The shared body of the value converters whose Java values are strings:
// JSAscii (ASCII, one byte per character) and JSUnicode (2-byte character
// items, their text kept as UTF-8). The traits name the atom class, the code,
// the text conversion (detail/JavaText.h) and whether the item is built with
// the string constructor "(Ljava/lang/String;Ljava/lang/String;)V", which
// makes an ASCII item, or with the general constructor under the format's
// own code. Texts are never arrays: a text of several characters is one value.
//
// Internal to the Java binding.
#ifndef SECS_JNI_DETAIL_STRINGCONVERTER_H
#define SECS_JNI_DETAIL_STRINGCONVERTER_H

#include <jni.h>

#include <cstdint>
#include <string>

#include "JSAtom.h"
#include "detail/ConversionFault.h"
#include "detail/JniSupport.h"
#include "z_value.h"
#include "zellib.h"

namespace secs_jni {

template <class T>
class StringConverter : public JSAtom {
    typedef typename T::Atom Atom;

public:
    jobject toObj(const ZS2Atom* atom) override
    {
        Z_TRACE(T::toObjName);
        const Atom* text = dynamic_cast<const Atom*>(atom);
        return text ? T::toJava(env(), text->value()) : nullptr;
    }

    jobject toItemObj(const ZS2Atom* atom, jstring name) override
    {
        Z_TRACE(T::toItemObjName);
        jvalue text;
        text.l = toObj(atom);
        if (!text.l)
            return nullptr;
        jobject item = T::stringItem ? newItem(m_itemCtor, name, text) : textItem(name, text.l);
        env()->DeleteLocalRef(text.l);
        return item;
    }

    // Any object: its toString() is the text.
    ZS2Atom* toAtom(jobject value) override
    {
        Z_TRACE(T::toAtomName);
        if (!value)
            return new Atom();
        JNIEnv* e = env();
        jstring text = static_cast<jstring>(e->CallObjectMethod(value, m_toString));
        if (failed(e))
            return nullptr;
        std::string bytes;
        bool ok = !text || T::fromJava(e, text, bytes);
        if (text)
            e->DeleteLocalRef(text);
        return ok ? new Atom(bytes) : nullptr;
    }

    ZS2Atom* toArray(jobject) override
    {
        Z_TRACE(T::toArrayName);
        report(_ft, "Illegal array type(%d).\n", T::code | Z_ARRAY);
        return nullptr;
    }

    bool takes(jobject value) const override { return isInstance(value, m_stringClass); }
    ZS2Atom* memberAtom(jobject value) override { return toAtom(value); }

    // One-byte texts travel as their bytes, the others as Java strings of
    // the table.
    bool toBulk(const ZS2Atom* atom, BulkOut& out) override
    {
        Z_TRACE_CTOR(T::toBulkName);
        const Atom* text = dynamic_cast<const Atom*>(atom);
        if (!text)
            return false;
        const std::string bytes = text->value();
        out.u8(T::code);
        if (T::latin1)
            out.counted(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        else
            out.u32(out.string(bytes, nullptr));
        return true;
    }

    ZS2Atom* fromBulk(BulkIn& in, bool) override
    {
        Z_TRACE_CTOR(T::fromBulkName);
        std::uint32_t n = 0;
        if (!in.u32(n))
            return nullptr;
        if (n == kBulkNone)
            return new Atom();
        std::string bytes;
        if (T::latin1) {
            const unsigned char* data = in.bytes(n);
            if (!data)
                return nullptr;
            bytes.assign(reinterpret_cast<const char*>(data), n);
        } else if (!in.string(n, bytes)) {
            return nullptr;
        }
        return new Atom(bytes);
    }

protected:
    void lookUp(JNIEnv* env) override
    {
        m_stringClass = findClass(env, "java/lang/String");
        jclass object = findClass(env, "java/lang/Object");
        m_toString = method(env, object, "java/lang/Object", "toString", "()Ljava/lang/String;");
        m_itemCtor = method(env, m_itemClass, kItemClass, "<init>",
                            "(Ljava/lang/String;Ljava/lang/String;)V");
    }

private:
    // An item of the format's own code through the general constructor.
    jobject textItem(jstring name, jobject text)
    {
        JNIEnv* e = env();
        jobject item = e->NewObject(m_itemClass, m_itemGeneral, name, static_cast<jint>(T::code), text);
        return failed(e) ? nullptr : item;
    }

    jclass m_stringClass = nullptr;
    jmethodID m_toString = nullptr;  // Object.toString, for a value of any class
    jmethodID m_itemCtor = nullptr;
};

}  // namespace secs_jni

#endif

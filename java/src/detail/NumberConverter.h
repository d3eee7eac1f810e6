// The shared body of the numeric and boolean value converters (JSBoolean,
// JSInt1 to JSInt8, JSUInt1 to JSUInt8, JSFloat4, JSFloat8). Each public
// converter derives from NumberConverter<its traits> and adds nothing; the
// traits name the format's atom classes and its Java forms:
//
//   Scalar, Element        the single-value atom class and the element type
//                          of its ZS2Array<Element> for several elements
//   Read, Arg              the Java type the value object's reader returns,
//                          and the one its constructor takes
//   code, type             the format code, the Java type name in reports
//   valueClass, reader, readerSig, valueCtor
//                          the Java value class and its members
//   wrapped                false: a java.lang box whose item constructor
//                          takes the primitive, arrays are primitive arrays
//                          (a boxed object array is read too); true: one of
//                          the binding's own wrappers, which the item
//                          constructors take, arrays are wrapper arrays
//   itemCtor, arrayClass, arrayItemCtor
//                          the item constructor of one value, the Java array
//                          class of several, the item constructor taking it
//   element(Read), java(Element)
//                          the value between the two sides (unsigned values
//                          travel in the signed Java type of their width)
//
// Internal to the Java binding.
#ifndef SECS_JNI_DETAIL_NUMBERCONVERTER_H
#define SECS_JNI_DETAIL_NUMBERCONVERTER_H

#include <jni.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "JSAtom.h"
#include "ZS2Array.h"
#include "detail/ConversionFault.h"
#include "detail/JniSupport.h"
#include "zellib.h"

namespace secs_jni {

// The JNI operations of one primitive Java type.
template <typename J>
struct Primitive;

#define SECS_JNI_PRIMITIVE(J, Name, member)                                                \
    template <>                                                                            \
    struct Primitive<J> {                                                                  \
        typedef J##Array Array;                                                            \
        static J call(JNIEnv* e, jobject o, jmethodID m) { return e->Call##Name##Method(o, m); } \
        static Array newArray(JNIEnv* e, jsize n) { return e->New##Name##Array(n); }       \
        static void read(JNIEnv* e, jobject a, jsize n, J* out)                            \
        {                                                                                  \
            e->Get##Name##ArrayRegion(static_cast<Array>(a), 0, n, out);                   \
        }                                                                                  \
        static void write(JNIEnv* e, Array a, jsize n, const J* in)                        \
        {                                                                                  \
            e->Set##Name##ArrayRegion(a, 0, n, in);                                        \
        }                                                                                  \
        static jvalue value(J v)                                                           \
        {                                                                                  \
            jvalue j;                                                                      \
            j.member = v;                                                                  \
            return j;                                                                      \
        }                                                                                  \
    };

SECS_JNI_PRIMITIVE(jboolean, Boolean, z)
SECS_JNI_PRIMITIVE(jbyte, Byte, b)
SECS_JNI_PRIMITIVE(jshort, Short, s)
SECS_JNI_PRIMITIVE(jint, Int, i)
SECS_JNI_PRIMITIVE(jlong, Long, j)
SECS_JNI_PRIMITIVE(jfloat, Float, f)
SECS_JNI_PRIMITIVE(jdouble, Double, d)

#undef SECS_JNI_PRIMITIVE

template <class T>
class NumberConverter : public JSAtom {
    typedef typename T::Element Element;
    typedef typename T::Read Read;
    typedef typename T::Arg Arg;
    typedef typename T::Scalar Scalar;
    // What the element lists hold (std::vector<bool> is no array of bool).
    typedef std::conditional_t<std::is_same<Element, bool>::value, unsigned char, Element> Slot;

public:
    // One element: the value object; none or several: the array form.
    jobject toObj(const ZS2Atom* atom) override
    {
        Z_TRACE(T::toObjName);
        std::vector<Slot> values;
        if (!elementsOf(atom, values))
            return nullptr;
        return values.size() == 1 ? newValue(values[0]) : newArray(values);
    }

    jobject toItemObj(const ZS2Atom* atom, jstring name) override
    {
        Z_TRACE(T::toItemObjName);
        std::vector<Slot> values;
        if (!elementsOf(atom, values))
            return nullptr;
        if (values.empty())
            return noValueItem(name, T::code);
        if (values.size() == 1)
            return singleItem(name, values[0]);
        jvalue array;
        array.l = newArray(values);
        if (!array.l)
            return nullptr;
        jobject item = newItem(m_arrayItemCtor, name, array);
        env()->DeleteLocalRef(array.l);
        return item;
    }

    ZS2Atom* toAtom(jobject value) override
    {
        Z_TRACE(T::toAtomName);
        if (!value)
            return new Scalar();
        Read v;
        if (!read(_ft, value, v))
            return nullptr;
        return new Scalar(T::element(v));
    }

    ZS2Atom* toArray(jobject array) override
    {
        Z_TRACE(T::toArrayName);
        if (!array) {
            report(_ft, "Empty member object\n");
            return nullptr;
        }
        std::vector<Slot> values;
        bool ok = false;
        if (!T::wrapped && isInstance(array, m_arrayClass)) {
            ok = readPrimitives(array, values);
        } else if (isInstance(array, m_objectArrayClass)) {
            ok = readObjects(_ft, array, values);
        } else {
            foreignObject(_ft, T::type);
        }
        if (!ok)
            return nullptr;
        ZS2Array<Element>* atom = new ZS2Array<Element>();
        if (!values.empty()) {
            std::unique_ptr<Element[]> block(new Element[values.size()]);
            std::copy(values.begin(), values.end(), block.get());
            atom->add(block.get(), static_cast<unsigned int>(values.size()));
        }
        return atom;
    }

    bool takes(jobject value) const override
    {
        return isInstance(value, m_valueClass) || isInstance(value, m_arrayClass) ||
               isInstance(value, m_valueArrayClass);
    }

    ZS2Atom* memberAtom(jobject value) override
    {
        return isInstance(value, m_valueClass) ? toAtom(value) : toArray(value);
    }

    bool toBulk(const ZS2Atom* atom, BulkOut& out) override
    {
        Z_TRACE_CTOR(T::toBulkName);
        out.u8(T::code);
        if (const Scalar* scalar = dynamic_cast<const Scalar*>(atom)) {
            const bool one = scalar->count() > 0;
            out.u32(one ? 1 : 0);
            if (one)
                out.element<Element>(scalar->value());
            return true;
        }
        const ZS2Array<Element>* array = dynamic_cast<const ZS2Array<Element>*>(atom);
        if (!array)
            return false;
        out.u32(array->count());
        for (unsigned int i = 0; i < array->count(); ++i)
            out.element<Element>(array->at(i));
        return true;
    }

    // The single value holds no element or one; the array form any number.
    ZS2Atom* fromBulk(BulkIn& in, bool array) override
    {
        Z_TRACE_CTOR(T::fromBulkName);
        std::uint32_t count = 0;
        const std::size_t size = std::is_same<Element, bool>::value ? 1 : sizeof(Element);
        if (!in.u32(count) || count > in.left() / size || (!array && count > 1))
            return nullptr;
        if (!array && count == 0)
            return new Scalar();
        if (!array) {
            Element value{};
            in.element(value);
            return new Scalar(value);
        }
        ZS2Array<Element>* atom = new ZS2Array<Element>();
        if (count > 0) {
            std::unique_ptr<Element[]> block(new Element[count]);
            for (std::uint32_t i = 0; i < count; ++i)
                in.element(block[i]);
            atom->add(block.get(), count);
        }
        return atom;
    }

protected:
    void lookUp(JNIEnv* env) override
    {
        m_valueClass = findClass(env, T::valueClass);
        m_reader = method(env, m_valueClass, T::valueClass, T::reader, T::readerSig);
        m_valueCtor = method(env, m_valueClass, T::valueClass, "<init>", T::valueCtor);
        m_itemCtor = method(env, m_itemClass, kItemClass, "<init>", T::itemCtor);
        m_arrayClass = findClass(env, T::arrayClass);
        m_arrayItemCtor = method(env, m_itemClass, kItemClass, "<init>", T::arrayItemCtor);
        m_valueArrayClass = findClass(env, (std::string("[L") + T::valueClass + ";").c_str());
    }

private:
    // The elements of an atom of this format, in order.
    static bool elementsOf(const ZS2Atom* atom, std::vector<Slot>& out)
    {
        if (const Scalar* scalar = dynamic_cast<const Scalar*>(atom)) {
            if (scalar->count() > 0)
                out.push_back(scalar->value());
            return true;
        }
        const ZS2Array<Element>* array = dynamic_cast<const ZS2Array<Element>*>(atom);
        if (!array)
            return false;
        out.reserve(array->count());
        for (unsigned int i = 0; i < array->count(); ++i)
            out.push_back(array->at(i));
        return true;
    }

    // Reads a value object, which must be of the value class.
    bool read(const _FunctionTracer& tracer, jobject value, Read& out)
    {
        if (!isInstance(value, m_valueClass)) {
            foreignObject(tracer, T::type);
            return false;
        }
        out = Primitive<Read>::call(env(), value, m_reader);
        return !failed(env());
    }

    bool readPrimitives(jobject array, std::vector<Slot>& out)
    {
        JNIEnv* e = env();
        jsize length = e->GetArrayLength(static_cast<jarray>(array));
        std::vector<Read> raw(static_cast<std::size_t>(length));
        Primitive<Read>::read(e, array, length, raw.data());
        if (failed(e))
            return false;
        out.reserve(raw.size());
        for (Read v : raw)
            out.push_back(T::element(v));
        return true;
    }

    // Every element must be a value object; each element's local reference
    // is released before the next one is taken.
    bool readObjects(const _FunctionTracer& tracer, jobject array, std::vector<Slot>& out)
    {
        JNIEnv* e = env();
        jobjectArray objects = static_cast<jobjectArray>(array);
        jsize length = e->GetArrayLength(objects);
        out.reserve(static_cast<std::size_t>(length));
        for (jsize i = 0; i < length; ++i) {
            jobject element = e->GetObjectArrayElement(objects, i);
            if (failed(e))
                return false;
            if (!element) {
                report(tracer, "Empty member object\n");
                return false;
            }
            Read v;
            bool ok = read(tracer, element, v);
            e->DeleteLocalRef(element);
            if (!ok)
                return false;
            out.push_back(T::element(v));
        }
        return true;
    }

    jobject newValue(Slot value)
    {
        jvalue argument = Primitive<Arg>::value(T::java(value));
        jobject object = env()->NewObjectA(m_valueClass, m_valueCtor, &argument);
        return failed(env()) ? nullptr : object;
    }

    jobject singleItem(jstring name, Slot value)
    {
        if constexpr (!T::wrapped) {
            return newItem(m_itemCtor, name, Primitive<Arg>::value(T::java(value)));
        } else {
            jvalue wrapper;
            wrapper.l = newValue(value);
            if (!wrapper.l)
                return nullptr;
            jobject item = newItem(m_itemCtor, name, wrapper);
            env()->DeleteLocalRef(wrapper.l);
            return item;
        }
    }

    // The array form: a primitive array, or an array of wrappers.
    jobject newArray(const std::vector<Slot>& values)
    {
        JNIEnv* e = env();
        jsize length = static_cast<jsize>(values.size());
        if constexpr (!T::wrapped) {
            static_assert(std::is_same<Read, Arg>::value, "a boxed format reads what it builds");
            std::vector<Arg> raw;
            raw.reserve(values.size());
            for (Slot v : values)
                raw.push_back(T::java(v));
            typename Primitive<Arg>::Array array = Primitive<Arg>::newArray(e, length);
            if (failed(e))
                return nullptr;
            Primitive<Arg>::write(e, array, length, raw.data());
            return failed(e) ? nullptr : array;
        } else {
            jobjectArray array = e->NewObjectArray(length, m_valueClass, nullptr);
            if (failed(e))
                return nullptr;
            for (jsize i = 0; i < length; ++i) {
                jobject wrapper = newValue(values[static_cast<std::size_t>(i)]);
                if (!wrapper)
                    return nullptr;
                e->SetObjectArrayElement(array, i, wrapper);
                e->DeleteLocalRef(wrapper);
                if (failed(e))
                    return nullptr;
            }
            return array;
        }
    }

    jclass m_valueClass = nullptr;
    jmethodID m_reader = nullptr;
    jmethodID m_valueCtor = nullptr;
    jmethodID m_itemCtor = nullptr;
    jclass m_arrayClass = nullptr;       // the array form's class
    jmethodID m_arrayItemCtor = nullptr;
    jclass m_valueArrayClass = nullptr;  // an array of value objects
};

}  // namespace secs_jni

#endif

/*
 * Picks the Java value converter for a format code or for a Java object, and holds the JNI
 * groundwork the converters share. One table, built on first use, serves lookup by code, lookup by
 * value and the plain list of converters. init() must run on a converter before it builds items,
 * since newItem() and noValueItem() use the class and constructor ids stored there.
 */
#include "JSAtom.h"

#include <string>

#include "JSAscii.h"
#include "JSBinary.h"
#include "JSBoolean.h"
#include "JSFloat4.h"
#include "JSFloat8.h"
#include "JSInt1.h"
#include "JSInt2.h"
#include "JSInt4.h"
#include "JSInt8.h"
#include "JSJis.h"
#include "JSList.h"
#include "JSUInt1.h"
#include "JSUInt2.h"
#include "JSUInt4.h"
#include "JSUInt8.h"
#include "JSUnicode.h"
#include "detail/ConversionFault.h"
#include "z_value.h"

namespace {

struct ConverterRow {
    int code;
    JSAtom* converter;
};

// The value converters by format code, in code order. ASCII comes before the
// 2-byte characters, so a Java string in a list value is an ASCII member.
const ConverterRow* rows(unsigned& count)
{
    static const ConverterRow table[] = {
        {Z_LIST, JSList::instance()},       {Z_BINARY, JSBinary::instance()},
        {Z_BOOLEAN, JSBoolean::instance()}, {Z_ASCII, JSAscii::instance()},
        {Z_JIS, JSJis::instance()},         {Z_UNICODE, JSUnicode::instance()},
        {Z_INT8, JSInt8::instance()},       {Z_INT1, JSInt1::instance()},
        {Z_INT2, JSInt2::instance()},       {Z_INT4, JSInt4::instance()},
        {Z_FLOAT8, JSFloat8::instance()},   {Z_FLOAT4, JSFloat4::instance()},
        {Z_UINT8, JSUInt8::instance()},     {Z_UINT1, JSUInt1::instance()},
        {Z_UINT2, JSUInt2::instance()},     {Z_UINT4, JSUInt4::instance()},
    };
    count = sizeof table / sizeof table[0];
    return table;
}

}  // namespace

JSAtom::~JSAtom() = default;

// The list is copied from the table once and stays valid for the life of the process. Its 16
// places must cover every table row, so a new row needs a larger array.
JSAtom* const* JSAtom::all(unsigned& count)
{
    struct Converters {
        JSAtom* list[16];
        Converters()
        {
            unsigned n = 0;
            const ConverterRow* table = rows(n);
            for (unsigned i = 0; i < n; ++i)
                list[i] = table[i].converter;
        }
    };
    static const Converters converters;
    rows(count);
    return converters.list;
}

// Only the low six bits select the row: 80 & 0x3F is 16, which finds the ASCII converter. The
// fault text keeps the code as passed.
JSAtom* JSAtom::converterFor(int code)
{
    unsigned count = 0;
    const ConverterRow* table = rows(count);
    for (unsigned i = 0; i < count; ++i)
        if (table[i].code == (code & 0x3F))
            return table[i].converter;
    z_error("Illegal format code(%d)", code);
    secs_jni::noteFault("Illegal format code(" + std::to_string(code) + ")");
    return nullptr;
}

// The first converter that takes the value wins, so row order decides between overlapping ones. No
// match gives null without noting a fault.
JSAtom* JSAtom::converterOf(jobject value)
{
    unsigned count = 0;
    const ConverterRow* table = rows(count);
    for (unsigned i = 0; i < count; ++i)
        if (table[i].converter->takes(value))
            return table[i].converter;
    return nullptr;
}

void JSAtom::init(JNIEnv* env, jclass itemClass)
{
    // initClass() goes first, so that lookUp() can rely on the class fields.
    prepare(env, [this, itemClass](JNIEnv* e) {
        initClass(e, itemClass);
        lookUp(e);
    });
}

void JSAtom::initClass(JNIEnv* env, jclass itemClass)
{
    // The reference is kept as passed, so it must outlive the native call that supplies it.
    m_itemClass = itemClass;
    m_itemGeneral = method(env, itemClass, secs_jni::kItemClass, "<init>",
                           "(Ljava/lang/String;ILjava/lang/Object;)V");
    m_arrayListClass = findClass(env, "java/util/ArrayList");
    m_size = method(env, m_arrayListClass, "java/util/ArrayList", "size", "()I");
    m_get = method(env, m_arrayListClass, "java/util/ArrayList", "get", "(I)Ljava/lang/Object;");
    m_objectArrayClass = findClass(env, "[Ljava/lang/Object;");
}

jobject JSAtom::newItem(jmethodID ctor, jstring name, jvalue argument)
{
    JNIEnv* env = secs_jni::env();
    jvalue arguments[2];
    arguments[0].l = name;
    arguments[1] = argument;
    // The jvalue array lets one call serve constructors whose second parameter differs in type.
    jobject item = env->NewObjectA(m_itemClass, ctor, arguments);
    return secs_jni::failed(env) ? nullptr : item;
}

jobject JSAtom::noValueItem(jstring name, int code)
{
    JNIEnv* env = secs_jni::env();
    jobject item = env->NewObject(m_itemClass, m_itemGeneral, name, static_cast<jint>(code),
                                  static_cast<jobject>(nullptr));
    return secs_jni::failed(env) ? nullptr : item;
}

bool JSAtom::isInstance(jobject object, jclass cls) const
{
    // JNI's IsInstanceOf answers true for a null object, hence the test before it.
    return object && secs_jni::env()->IsInstanceOf(object, cls);
}

void JSAtom::foreignObject(const _FunctionTracer& tracer, const char* type)
{
    secs_jni::report(tracer, "Parse error (\"%s\" other object found)\n", type);
}

// The BOOLEAN (format code 9, octal 11) value converter: java.lang.Boolean values, boolean arrays for several elements (true
// is stored as 1, false as 0).
#ifndef JSBOOLEAN_H
#define JSBOOLEAN_H

#include "ZS2Boolean.h"
#include "detail/NumberConverter.h"
#include "z_value.h"

// Supplies NumberConverter with what is particular to this format. The JNI signatures have to
// agree with the types: the Z returned in readerSig with Read, and the Z taken in valueCtor with
// Arg.
struct JSBooleanTraits {
    SECS_JNI_CONVERTER_NAMES(JSBoolean);
    typedef ZS2Boolean Scalar;
    typedef bool Element;
    typedef jboolean Read;
    typedef jboolean Arg;
    static constexpr int code = Z_BOOLEAN;
    static constexpr const char* type = "boolean";
    static constexpr const char* valueClass = "java/lang/Boolean";
    static constexpr const char* reader = "booleanValue";
    static constexpr const char* readerSig = "()Z";
    static constexpr const char* valueCtor = "(Z)V";
    // Goes with an array class and item constructor that use primitive booleans, not objects.
    static constexpr bool wrapped = false;
    static constexpr const char* itemCtor = "(Ljava/lang/String;Z)V";
    static constexpr const char* arrayClass = "[Z";
    static constexpr const char* arrayItemCtor = "(Ljava/lang/String;[Z)V";
    // jboolean is an 8-bit integer, so every nonzero value counts as true: 2 becomes true, and
    // java turns that into JNI_TRUE, which is 1.
    static Element element(Read v) { return v != JNI_FALSE; }
    static Arg java(Element v) { return v ? JNI_TRUE : JNI_FALSE; }
};

class JSBoolean : public secs_jni::NumberConverter<JSBooleanTraits> {
public:
    // The process-wide converter.
    static JSBoolean* instance();
};

#endif

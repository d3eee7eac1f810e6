// The I2 (format code 26, octal 32) value converter: java.lang.Short values, short arrays for several elements.
#ifndef JSINT2_H
#define JSINT2_H

#include "ZS2Int2.h"
#include "detail/NumberConverter.h"
#include "z_value.h"

// Gives NumberConverter the types, Java names and element conversions of this format. Read has to
// match the S returned in readerSig, and Arg the S taken in valueCtor.
struct JSInt2Traits {
    SECS_JNI_CONVERTER_NAMES(JSInt2);
    typedef ZS2Int2 Scalar;
    typedef short Element;
    typedef jshort Read;
    typedef jshort Arg;
    static constexpr int code = Z_INT2;
    static constexpr const char* type = "short";
    static constexpr const char* valueClass = "java/lang/Short";
    static constexpr const char* reader = "shortValue";
    static constexpr const char* readerSig = "()S";
    static constexpr const char* valueCtor = "(S)V";
    // The array class and the item constructors use primitive shorts, not Short objects.
    static constexpr bool wrapped = false;
    static constexpr const char* itemCtor = "(Ljava/lang/String;S)V";
    static constexpr const char* arrayClass = "[S";
    static constexpr const char* arrayItemCtor = "(Ljava/lang/String;[S)V";
    // jshort is a signed 16-bit short, so the whole range from -32768 to 32767 passes unchanged
    // both ways.
    static Element element(Read v) { return v; }
    static Arg java(Element v) { return v; }
};

class JSInt2 : public secs_jni::NumberConverter<JSInt2Traits> {
public:
    // The process-wide converter.
    static JSInt2* instance();
};

#endif

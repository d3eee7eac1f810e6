// The F8 (format code 32, octal 40) value converter: java.lang.Double values, double arrays for several elements.
#ifndef JSFLOAT8_H
#define JSFLOAT8_H

#include "ZS2Float8.h"
#include "detail/NumberConverter.h"
#include "z_value.h"

// Gives NumberConverter the types, Java names and element conversions of this format. The types
// and signatures change together: Read is what readerSig returns, D, and Arg is what valueCtor
// takes, also D.
struct JSFloat8Traits {
    SECS_JNI_CONVERTER_NAMES(JSFloat8);
    typedef ZS2Float8 Scalar;
    typedef double Element;
    typedef jdouble Read;
    typedef jdouble Arg;
    static constexpr int code = Z_FLOAT8;
    static constexpr const char* type = "double";
    static constexpr const char* valueClass = "java/lang/Double";
    static constexpr const char* reader = "doubleValue";
    static constexpr const char* readerSig = "()D";
    static constexpr const char* valueCtor = "(D)V";
    // The array class and the item constructors use primitive doubles, not Double objects.
    static constexpr bool wrapped = false;
    static constexpr const char* itemCtor = "(Ljava/lang/String;D)V";
    static constexpr const char* arrayClass = "[D";
    static constexpr const char* arrayItemCtor = "(Ljava/lang/String;[D)V";
    // jdouble is a plain double, so values pass in both directions at full precision, with no step
    // through float.
    static Element element(Read v) { return v; }
    static Arg java(Element v) { return v; }
};

class JSFloat8 : public secs_jni::NumberConverter<JSFloat8Traits> {
public:
    // The process-wide converter.
    static JSFloat8* instance();
};

#endif

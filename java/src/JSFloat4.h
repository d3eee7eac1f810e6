// The F4 (format code 36, octal 44) value converter: java.lang.Float values, float arrays for several elements.
#ifndef JSFLOAT4_H
#define JSFLOAT4_H

#include "ZS2Float4.h"
#include "detail/NumberConverter.h"
#include "z_value.h"

// The part of the converter that is particular to this format, read by NumberConverter. A change
// of type has to be made in the signatures as well: Read matches the F returned in readerSig, and
// Arg the F taken in valueCtor.
struct JSFloat4Traits {
    SECS_JNI_CONVERTER_NAMES(JSFloat4);
    typedef ZS2Float4 Scalar;
    typedef float Element;
    typedef jfloat Read;
    typedef jfloat Arg;
    static constexpr int code = Z_FLOAT4;
    static constexpr const char* type = "float";
    static constexpr const char* valueClass = "java/lang/Float";
    static constexpr const char* reader = "floatValue";
    static constexpr const char* readerSig = "()F";
    static constexpr const char* valueCtor = "(F)V";
    // The array class and the item constructors use primitive floats, not Float objects.
    static constexpr bool wrapped = false;
    static constexpr const char* itemCtor = "(Ljava/lang/String;F)V";
    static constexpr const char* arrayClass = "[F";
    static constexpr const char* arrayItemCtor = "(Ljava/lang/String;[F)V";
    // jfloat is a plain float, so neither direction rounds or alters a value.
    static Element element(Read v) { return v; }
    static Arg java(Element v) { return v; }
};

class JSFloat4 : public secs_jni::NumberConverter<JSFloat4Traits> {
public:
    // The process-wide converter.
    static JSFloat4* instance();
};

#endif

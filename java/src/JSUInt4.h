// The U4 (format code 44, octal 54) value converter: the binding's own com.talvik.secs.UInteger values (the 32 bits
// travel in a Java int), UInteger arrays for several elements.
#ifndef JSUINT4_H
#define JSUINT4_H

#include "ZS2UInt4.h"
#include "detail/NumberConverter.h"
#include "z_value.h"

struct JSUInt4Traits {
    SECS_JNI_CONVERTER_NAMES(JSUInt4);
    typedef ZS2UInt4 Scalar;
    typedef unsigned int Element;
    typedef jint Read;
    typedef jint Arg;
    static constexpr int code = Z_UINT4;
    static constexpr const char* type = "UInteger";
    static constexpr const char* valueClass = "com/talvik/secs/UInteger";
    static constexpr const char* reader = "intValue";
    static constexpr const char* readerSig = "()I";
    static constexpr const char* valueCtor = "(I)V";
    static constexpr bool wrapped = true;
    static constexpr const char* itemCtor = "(Ljava/lang/String;Lcom/talvik/secs/UInteger;)V";
    static constexpr const char* arrayClass = "[Lcom/talvik/secs/UInteger;";
    static constexpr const char* arrayItemCtor = "(Ljava/lang/String;[Lcom/talvik/secs/UInteger;)V";
    static Element element(Read v) { return static_cast<unsigned int>(v); }
    static Arg java(Element v) { return static_cast<jint>(v); }
};

class JSUInt4 : public secs_jni::NumberConverter<JSUInt4Traits> {
public:
    // The process-wide converter.
    static JSUInt4* instance();
};

#endif

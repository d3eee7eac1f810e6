// The U2 (format code 42, octal 52) value converter: the binding's own com.talvik.secs.UShort values (a value read
// back keeps the low 16 bits of its int), UShort arrays for several elements.
#ifndef JSUINT2_H
#define JSUINT2_H

#include "ZS2UInt2.h"
#include "detail/NumberConverter.h"
#include "z_value.h"

struct JSUInt2Traits {
    SECS_JNI_CONVERTER_NAMES(JSUInt2);
    typedef ZS2UInt2 Scalar;
    typedef unsigned short Element;
    typedef jint Read;
    typedef jint Arg;
    static constexpr int code = Z_UINT2;
    static constexpr const char* type = "UShort";
    static constexpr const char* valueClass = "com/talvik/secs/UShort";
    static constexpr const char* reader = "intValue";
    static constexpr const char* readerSig = "()I";
    static constexpr const char* valueCtor = "(I)V";
    static constexpr bool wrapped = true;
    static constexpr const char* itemCtor = "(Ljava/lang/String;Lcom/talvik/secs/UShort;)V";
    static constexpr const char* arrayClass = "[Lcom/talvik/secs/UShort;";
    static constexpr const char* arrayItemCtor = "(Ljava/lang/String;[Lcom/talvik/secs/UShort;)V";
    static Element element(Read v) { return static_cast<unsigned short>(v); }
    static Arg java(Element v) { return v; }
};

class JSUInt2 : public secs_jni::NumberConverter<JSUInt2Traits> {
public:
    // The process-wide converter.
    static JSUInt2* instance();
};

#endif

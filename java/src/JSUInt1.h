// The U1 (format code 41, octal 51) value converter: the binding's own com.talvik.secs.UInt1 values (0 to 255, read
// back through their byte), UInt1 arrays for several elements.
#ifndef JSUINT1_H
#define JSUINT1_H

#include "ZS2UInt1.h"
#include "detail/NumberConverter.h"
#include "z_value.h"

struct JSUInt1Traits {
    SECS_JNI_CONVERTER_NAMES(JSUInt1);
    typedef ZS2UInt1 Scalar;
    typedef unsigned char Element;
    typedef jbyte Read;
    typedef jint Arg;
    static constexpr int code = Z_UINT1;
    static constexpr const char* type = "UInt1";
    static constexpr const char* valueClass = "com/talvik/secs/UInt1";
    static constexpr const char* reader = "byteValue";
    static constexpr const char* readerSig = "()B";
    static constexpr const char* valueCtor = "(I)V";
    static constexpr bool wrapped = true;
    static constexpr const char* itemCtor = "(Ljava/lang/String;Lcom/talvik/secs/UInt1;)V";
    static constexpr const char* arrayClass = "[Lcom/talvik/secs/UInt1;";
    static constexpr const char* arrayItemCtor = "(Ljava/lang/String;[Lcom/talvik/secs/UInt1;)V";
    static Element element(Read v) { return static_cast<unsigned char>(v); }
    static Arg java(Element v) { return v; }
};

class JSUInt1 : public secs_jni::NumberConverter<JSUInt1Traits> {
public:
    // The process-wide converter.
    static JSUInt1* instance();
};

#endif

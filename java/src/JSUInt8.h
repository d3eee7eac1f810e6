// The U8 (format code 40, octal 50) value converter: the binding's own com.talvik.secs.ULong values (the 64 bits
// travel in a Java long), ULong arrays for several elements.
#ifndef JSUINT8_H
#define JSUINT8_H

#include <cstdint>

#include "ZS2UInt8.h"
#include "detail/NumberConverter.h"
#include "z_value.h"

struct JSUInt8Traits {
    SECS_JNI_CONVERTER_NAMES(JSUInt8);
    typedef ZS2UInt8 Scalar;
    typedef std::uint64_t Element;
    typedef jlong Read;
    typedef jlong Arg;
    static constexpr int code = Z_UINT8;
    static constexpr const char* type = "ULong";
    static constexpr const char* valueClass = "com/talvik/secs/ULong";
    static constexpr const char* reader = "longValue";
    static constexpr const char* readerSig = "()J";
    static constexpr const char* valueCtor = "(J)V";
    static constexpr bool wrapped = true;
    static constexpr const char* itemCtor = "(Ljava/lang/String;Lcom/talvik/secs/ULong;)V";
    static constexpr const char* arrayClass = "[Lcom/talvik/secs/ULong;";
    static constexpr const char* arrayItemCtor = "(Ljava/lang/String;[Lcom/talvik/secs/ULong;)V";
    static Element element(Read v) { return static_cast<std::uint64_t>(v); }
    static Arg java(Element v) { return static_cast<jlong>(v); }
};

class JSUInt8 : public secs_jni::NumberConverter<JSUInt8Traits> {
public:
    // The process-wide converter.
    static JSUInt8* instance();
};

#endif

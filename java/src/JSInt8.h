// The I8 (format code 24, octal 30) value converter: java.lang.Long values, long arrays for several elements.
#ifndef JSINT8_H
#define JSINT8_H

#include <cstdint>

#include "ZS2Int8.h"
#include "detail/NumberConverter.h"
#include "z_value.h"

// Gives NumberConverter the types, Java names and element conversions of this format. Read has to
// match the J returned in readerSig, J being JNI's letter for long.
struct JSInt8Traits {
    SECS_JNI_CONVERTER_NAMES(JSInt8);
    typedef ZS2Int8 Scalar;
    typedef std::int64_t Element;
    typedef jlong Read;
    typedef jlong Arg;
    static constexpr int code = Z_INT8;
    static constexpr const char* type = "long";
    static constexpr const char* valueClass = "java/lang/Long";
    static constexpr const char* reader = "longValue";
    static constexpr const char* readerSig = "()J";
    static constexpr const char* valueCtor = "(J)V";
    // The array class and the item constructors use primitive longs, not Long objects.
    static constexpr bool wrapped = false;
    static constexpr const char* itemCtor = "(Ljava/lang/String;J)V";
    static constexpr const char* arrayClass = "[J";
    static constexpr const char* arrayItemCtor = "(Ljava/lang/String;[J)V";
    // Both types are signed and 64 bits wide, so values pass unchanged, even on platforms where
    // one is long and the other long long.
    static Element element(Read v) { return v; }
    static Arg java(Element v) { return v; }
};

class JSInt8 : public secs_jni::NumberConverter<JSInt8Traits> {
public:
    // The process-wide converter.
    static JSInt8* instance();
};

#endif

// The I4 (format code 28, octal 34) value converter: java.lang.Integer values, int arrays for several elements.
#ifndef JSINT4_H
#define JSINT4_H

#include "ZS2Int4.h"
#include "detail/NumberConverter.h"
#include "z_value.h"

struct JSInt4Traits {
    SECS_JNI_CONVERTER_NAMES(JSInt4);
    typedef ZS2Int4 Scalar;
    typedef int Element;
    typedef jint Read;
    typedef jint Arg;
    static constexpr int code = Z_INT4;
    static constexpr const char* type = "int";
    static constexpr const char* valueClass = "java/lang/Integer";
    static constexpr const char* reader = "intValue";
    static constexpr const char* readerSig = "()I";
    static constexpr const char* valueCtor = "(I)V";
    // The array class and the item constructors use primitive ints, not Integer objects.
    static constexpr bool wrapped = false;
    static constexpr const char* itemCtor = "(Ljava/lang/String;I)V";
    static constexpr const char* arrayClass = "[I";
    static constexpr const char* arrayItemCtor = "(Ljava/lang/String;[I)V";
    // int and jint are both signed 32-bit types here, so no value is narrowed in either direction.
    static Element element(Read v) { return v; }
    static Arg java(Element v) { return v; }
};

class JSInt4 : public secs_jni::NumberConverter<JSInt4Traits> {
public:
    // The process-wide converter.
    static JSInt4* instance();
};

#endif

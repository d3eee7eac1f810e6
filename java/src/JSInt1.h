// The I1 (format code 25, octal 31) value converter: the binding's own com.talvik.secs.Int1 values, Int1 arrays for
// several elements.
#ifndef JSINT1_H
#define JSINT1_H

#include "ZS2Int1.h"
#include "detail/NumberConverter.h"
#include "z_value.h"

// Read and Arg differ here, unlike in a format with a standard Java value class: byteValue returns
// a byte, but the value constructor takes an int.
struct JSInt1Traits {
    SECS_JNI_CONVERTER_NAMES(JSInt1);
    typedef ZS2Int1 Scalar;
    typedef char Element;
    typedef jbyte Read;
    typedef jint Arg;
    static constexpr int code = Z_INT1;
    static constexpr const char* type = "Int1";
    static constexpr const char* valueClass = "com/talvik/secs/Int1";
    static constexpr const char* reader = "byteValue";
    static constexpr const char* readerSig = "()B";
    static constexpr const char* valueCtor = "(I)V";
    // The array class and both item constructors take Int1 objects, not primitive bytes.
    static constexpr bool wrapped = true;
    static constexpr const char* itemCtor = "(Ljava/lang/String;Lcom/talvik/secs/Int1;)V";
    static constexpr const char* arrayClass = "[Lcom/talvik/secs/Int1;";
    static constexpr const char* arrayItemCtor = "(Ljava/lang/String;[Lcom/talvik/secs/Int1;)V";
    static Element element(Read v) { return static_cast<char>(v); }
    // Whether plain char is signed depends on the platform. Going through signed char keeps the
    // sign when widening to jint: the byte 0xFF gives -1, where an unsigned char would give 255.
    static Arg java(Element v) { return static_cast<signed char>(v); }
};

class JSInt1 : public secs_jni::NumberConverter<JSInt1Traits> {
public:
    // The process-wide converter.
    static JSInt1* instance();
};

#endif

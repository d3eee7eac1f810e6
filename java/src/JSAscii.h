// The ASCII value converter (format code 16, octal 20): java.lang.String
// values, one character per byte (ISO 8859-1, so every received byte comes
// back unchanged; a character above U+00FF is sent as '?').
#ifndef JSASCII_H
#define JSASCII_H

#include "ZS2Ascii.h"
#include "detail/JavaText.h"
#include "detail/StringConverter.h"
#include "z_value.h"

struct JSAsciiTraits {
    SECS_JNI_CONVERTER_NAMES(JSAscii);
    typedef ZS2Ascii Atom;
    static constexpr int code = Z_ASCII;
    static constexpr bool stringItem = true;
    static constexpr bool latin1 = true;
    static jstring toJava(JNIEnv* env, const std::string& text) { return secs_jni::latin1String(env, text); }
    static bool fromJava(JNIEnv* env, jstring text, std::string& out) { return secs_jni::latin1Bytes(env, text, out); }
};

class JSAscii : public secs_jni::StringConverter<JSAsciiTraits> {
public:
    // The process-wide converter.
    static JSAscii* instance();
};

#endif

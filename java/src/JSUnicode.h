// The 2-byte character value converter (format code 18, octal 22):
// java.lang.String values, the text kept as UTF-8 in the atom. Its items are
// built with the general item constructor under code 18, so that a text sent
// back keeps its format and its characters.
#ifndef JSUNICODE_H
#define JSUNICODE_H

#include "ZS2Unicode.h"
#include "detail/JavaText.h"
#include "detail/StringConverter.h"
#include "z_value.h"

struct JSUnicodeTraits {
    SECS_JNI_CONVERTER_NAMES(JSUnicode);
    typedef ZS2Unicode Atom;
    static constexpr int code = Z_UNICODE;
    static constexpr bool stringItem = false;
    static constexpr bool latin1 = false;
    static jstring toJava(JNIEnv* env, const std::string& text) { return secs_jni::utf8String(env, text); }
    static bool fromJava(JNIEnv* env, jstring text, std::string& out) { return secs_jni::utf8Bytes(env, text, out); }
};

class JSUnicode : public secs_jni::StringConverter<JSUnicodeTraits> {
public:
    // The process-wide converter.
    static JSUnicode* instance();
};

#endif

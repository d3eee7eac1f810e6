// Texts between the library's byte strings and Java strings (UTF-16), built
// from the characters themselves so that any received bytes make a valid Java
// string (JNI's NewStringUTF takes only well-formed modified UTF-8).
//
// - ASCII items and the 1-byte texts of the binding: one byte per character
//   (ISO 8859-1), so every byte received comes back unchanged; a character
//   above U+00FF becomes '?'.
// - 2-byte character items and item names: UTF-8; an ill-formed byte
//   sequence becomes U+FFFD, as does an unpaired surrogate on the way back.
//
// Each returns null or false when Java threw (the exception is then cleared).
// Internal to the Java binding.
#ifndef SECS_JNI_DETAIL_JAVATEXT_H
#define SECS_JNI_DETAIL_JAVATEXT_H

#include <jni.h>

#include <string>

namespace secs_jni {

jstring latin1String(JNIEnv* env, const std::string& bytes);
bool latin1Bytes(JNIEnv* env, jstring text, std::string& out);
jstring utf8String(JNIEnv* env, const std::string& bytes);
bool utf8Bytes(JNIEnv* env, jstring text, std::string& out);

}  // namespace secs_jni

#endif

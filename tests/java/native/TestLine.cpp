// The native side of com.talvik.secs.test.TestLine: one null modem for the
// SECS-I tests of the Java binding.
#include <jni.h>

#include <memory>
#include <stdexcept>

#include "NullModem.h"

namespace {

std::unique_ptr<secs_tools::NullModem> line;

}  // namespace

extern "C" {

JNIEXPORT jobjectArray JNICALL Java_com_talvik_secs_test_TestLine_open(JNIEnv* env, jclass)
{
    try {
        line.reset(new secs_tools::NullModem);
    } catch (const std::runtime_error&) {
        return nullptr;
    }
    jclass text = env->FindClass("java/lang/String");
    jobjectArray ends = env->NewObjectArray(2, text, nullptr);
    env->SetObjectArrayElement(ends, 0, env->NewStringUTF(line->endA().c_str()));
    env->SetObjectArrayElement(ends, 1, env->NewStringUTF(line->endB().c_str()));
    return ends;
}

JNIEXPORT void JNICALL Java_com_talvik_secs_test_TestLine_close(JNIEnv*, jclass)
{
    line.reset();
}

}  // extern "C"

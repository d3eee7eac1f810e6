// The test-only native method of com.talvik.secs.test.Parameters: the
// configuration record the binding builds from a Java parameter object, as
// the numbers a test can compare.
#include <jni.h>

#include <memory>

#include "DeviceParameter.h"

DeviceParameter* getDeviceParameter(jobject parameter, JNIEnv* env);

extern "C" {

// {protocol, t3, linktestTime, hexDump, t5, t6, t7, t8}, the last four only
// for HSMS; null when the binding refuses the object.
JNIEXPORT jintArray JNICALL Java_com_talvik_secs_test_Parameters_read(JNIEnv* env, jclass, jobject parameter)
{
    std::unique_ptr<DeviceParameter> record(getDeviceParameter(parameter, env));
    if (!record)
        return nullptr;
    jint values[8] = {record->protocol, record->t3, record->linktestTime, record->hexDump, 0, 0, 0, 0};
    jsize count = 4;
    if (record->protocol == 1) {
        const SocketParameter* hsms = static_cast<const SocketParameter*>(record.get());
        const jint timers[] = {hsms->t5, hsms->t6, hsms->t7, hsms->t8};
        for (jint timer : timers)
            values[count++] = timer;
    }
    jintArray result = env->NewIntArray(count);
    if (result)
        env->SetIntArrayRegion(result, 0, count, values);
    return result;
}

}  // extern "C"

// The native methods of the Java class com.talvik.secs.SECSDriver: open one
// HSMS or SECS-I device from a Java parameter object, send Java message
// objects, hand received messages to Java, close. The binding serves one
// device per process.
//
// Threads: any Java thread may call any entry point. The calls are
// serialised, because the converters hold one JNI environment at a time,
// except the wait of nativeReceive for the next message, so that a Java
// thread blocked in it does not block one that sends or closes.
#include <jni.h>

#include <ace/Log_Msg.h>
#include <ace/OS_NS_unistd.h>
#include <ace/Trace.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "DeviceParameter.h"
#include "JSConverters.h"
#include "JSMessage.h"
#include "Worker.h"
#include "ZS2JavaDevice.h"
#include "ZS2Message.h"
#include "ZS2TimerService.h"
#include "zellib.h"

namespace {

std::mutex calls;          // serialises the entry points
bool firstOpenDone = false;
bool bindingOpen = false;
Worker worker;             // runs the proactor's loop from the first open on

const char kLoggerKey[] = "127.0.0.1:20012";

// The process's log goes to the ACE logging server on this host; without
// one it stays where it was.
void setUpLogging()
{
    ACE_Log_Msg* log = ACE_Log_Msg::instance();
    const u_long flags = log->flags();
    if (log->open("MORVANE", ACE_Log_Msg::LOGGER, kLoggerKey) == -1) {
        std::printf("!? Not opend Log server.\n");
        log->set_flags(flags);
        log->clr_flags(ACE_Log_Msg::LOGGER);
    }
    log->set_flags(ACE_Log_Msg::VERBOSE_LITE);
    ACE_Trace::stop_tracing();
    std::printf("*** MORVANE (Rel-1.1.8) ********\n");
    std::printf("********************************\n");
    std::fflush(stdout);
    z_setTraceLevel(50);
}

// The timer service, once per process, before the first device starts: its
// timers would otherwise go to a proactor whose loop nobody runs. Devices
// are ended before the service when the process exits.
void endAtExit()
{
    std::lock_guard<std::mutex> lock(calls);
    ZS2JavaDevice* task = ZS2JavaDevice::instance();
    if (bindingOpen) {
        task->stopLoop();
        task->close(0);
        bindingOpen = false;
    }
    ZS2TimerService::stop();
}

void startTimerService()
{
    static bool started = false;
    if (started)
        return;
    if (ZS2TimerService::start(worker) != 0) {
        ACE_ERROR((LM_ERROR, "%p.\n", "MORVANE"));
        return;
    }
    started = true;
    std::atexit(endAtExit);
}

// A JNI field of the object, checked: false (and no pending Java exception)
// when the class has no such field.
bool fieldOf(JNIEnv* env, jclass type, const char* name, const char* signature, jfieldID& field)
{
    field = env->GetFieldID(type, name, signature);
    if (field)
        return true;
    env->ExceptionClear();
    return false;
}

// The characters of a Java string copied into `to` (at most size - 1 and a
// terminator); a null string gives `orElse`.
void copyString(JNIEnv* env, jstring text, char* to, size_t size, const char* orElse)
{
    const char* chars = text ? env->GetStringUTFChars(text, nullptr) : nullptr;
    std::snprintf(to, size, "%s", chars ? chars : orElse);
    if (chars)
        env->ReleaseStringUTFChars(text, chars);
    if (text)
        env->DeleteLocalRef(text);
}

// A Java system property, or "" when it is not set (or cannot be read).
std::string systemProperty(JNIEnv* env, const std::string& name)
{
    std::string value;
    jclass system = env->FindClass("java/lang/System");
    jmethodID get = system ? env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;")
                           : nullptr;
    jstring key = get ? env->NewStringUTF(name.c_str()) : nullptr;
    jstring text = key ? static_cast<jstring>(env->CallStaticObjectMethod(system, get, key)) : nullptr;
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        text = nullptr;
    }
    if (const char* chars = text ? env->GetStringUTFChars(text, nullptr) : nullptr) {
        value = chars;
        env->ReleaseStringUTFChars(text, chars);
    }
    for (jobject local : {static_cast<jobject>(text), static_cast<jobject>(key), static_cast<jobject>(system)})
        if (local)
            env->DeleteLocalRef(local);
    return value;
}

// The serial port of "COM<n>": /dev/ttyS<n-1>, unless the Java system
// property "secs.com<n>" or else the environment variable SECS_COM<n> names
// another device (a USB adapter, a pseudo-terminal for tests). false when
// the name does not fit the record.
bool serialPort(JNIEnv* env, int number, char (&port)[16])
{
    std::string named = systemProperty(env, "secs.com" + std::to_string(number));
    if (named.empty()) {
        const char* variable = std::getenv(("SECS_COM" + std::to_string(number)).c_str());
        named = variable ? variable : "";
    }
    if (named.empty())
        named = number >= 1 ? "/dev/ttyS" + std::to_string(number - 1) : "COM" + std::to_string(number);
    if (named.size() >= sizeof port)
        return false;
    std::memcpy(port, named.c_str(), named.size() + 1);
    return true;
}

// The fields of the Java parameter object, looked up on its own class; a
// missing one is reported as "Field(<name>) is not found found.".
struct JavaFields {
    JNIEnv* env;
    jobject object;
    jclass type;

    bool find(const char* name, const char* signature, jfieldID& field, const _FunctionTracer& ft) const
    {
        if (fieldOf(env, type, name, signature, field))
            return true;
        ft.error("Field(%s) is not found found.\n", name);
        return false;
    }
    bool readInt(const char* name, int& value, const _FunctionTracer& ft) const
    {
        jfieldID field;
        const bool found = find(name, "I", field, ft);
        value = found ? env->GetIntField(object, field) : value;
        return found;
    }
    bool readBool(const char* name, bool& value, const _FunctionTracer& ft) const
    {
        jfieldID field;
        const bool found = find(name, "Z", field, ft);
        value = found ? env->GetBooleanField(object, field) != JNI_FALSE : value;
        return found;
    }
    bool readString(const char* name, char* to, size_t size, const char* orElse, const _FunctionTracer& ft) const
    {
        jfieldID field;
        if (!find(name, "Ljava/lang/String;", field, ft))
            return false;
        copyString(env, static_cast<jstring>(env->GetObjectField(object, field)), to, size, orElse);
        return true;
    }
};

// Common fields of both records.
struct Common {
    char xml[256];
    int deviceId;
    bool equipment;
};

DeviceParameter* socketParameter(const JavaFields& java, const Common& common, const _FunctionTracer& ft)
{
    std::unique_ptr<SocketParameter> p(new SocketParameter);
    std::snprintf(p->xmlFile, sizeof p->xmlFile, "%s", common.xml);
    p->deviceId = common.deviceId;
    p->isHost = common.equipment ? 0 : 1;
    p->mode = common.equipment ? 1 : 0;
    int mode;
    if (java.readInt("m_mode", mode, ft))
        p->mode = mode != 0 ? 1 : 0;
    if (!java.readInt("m_port", p->port, ft) ||
        !java.readString("m_ip", p->ipAddress, sizeof p->ipAddress, "", ft))
        return nullptr;
    p->sourceId = 0;
    p->t3 = 45000;
    p->linktestTime = 0;
    p->t5 = 10000;
    p->t6 = 5000;
    p->t7 = 10000;
    p->t8 = 5000;
    return p.release();
}

DeviceParameter* serialParameter(const JavaFields& java, const Common& common, const _FunctionTracer& ft)
{
    std::unique_ptr<SerialParameter> p(new SerialParameter);
    std::snprintf(p->xmlFile, sizeof p->xmlFile, "%s", common.xml);
    p->deviceId = common.deviceId;
    p->sourceId = 0;
    p->isHost = common.equipment ? 0 : 1;
    int number;
    if (!java.readInt("m_port", number, ft))
        return nullptr;
    if (!serialPort(java.env, number, p->port)) {
        ft.error("Field(m_port) names a device path longer than %d characters.\n",
                 static_cast<int>(sizeof p->port - 1));
        return nullptr;
    }
    if (!java.readInt("m_baudrate", p->baudRate, ft))
        return nullptr;
    p->t3 = 45000;
    std::strcpy(p->parity, "none");
    p->dataBits = 8;
    p->stopBits = 1;
    p->t1 = 30;
    p->t2 = 10000;
    p->t4 = 45000;
    return p.release();
}

}  // namespace

// The configuration record of the Java parameter object: a SerialParameter
// for a "com/talvik/secs/SECSDriver$CommParm", a SocketParameter for any
// other object; null when a field is missing. The caller deletes it.
DeviceParameter* getDeviceParameter(jobject parameter, JNIEnv* env)
{
    Z_TRACE("getDeviceParameter");
    jclass commParm = env->FindClass("com/talvik/secs/SECSDriver$CommParm");
    if (!commParm)
        env->ExceptionClear();
    const bool serial = commParm && parameter && env->IsInstanceOf(parameter, commParm);
    if (commParm)
        env->DeleteLocalRef(commParm);
    jclass type = parameter ? env->GetObjectClass(parameter) : nullptr;
    if (!type) {
        _ft.error("Device parameter class is not found.\n");
        return nullptr;
    }
    const JavaFields java = {env, parameter, type};
    Common common;
    DeviceParameter* result = nullptr;
    if (java.readString("m_xml", common.xml, sizeof common.xml, "secs.xml", _ft) &&
        java.readInt("m_devid", common.deviceId, _ft) && java.readBool("m_isEquipment", common.equipment, _ft))
        result = serial ? serialParameter(java, common, _ft) : socketParameter(java, common, _ft);
    env->DeleteLocalRef(type);
    return result;
}

extern "C" {

JNIEXPORT jint JNICALL Java_com_talvik_secs_SECSDriver_nativeOpen(JNIEnv* env, jobject, jobject parameter)
{
    std::lock_guard<std::mutex> lock(calls);
    if (!firstOpenDone) {
        setUpLogging();
        firstOpenDone = true;
    }
    std::unique_ptr<DeviceParameter> record(getDeviceParameter(parameter, env));
    if (!record)
        return -1;
    if (bindingOpen) {
        ACE_ERROR((LM_ERROR, "MORVANE : Duplicate open device.\n"));
        return -1;
    }
    startTimerService();
    ZS2JavaDevice* task = ZS2JavaDevice::instance();
    if (task->init(env) != 0 || task->open(record.get()) != 0) {
        ACE_ERROR((LM_ERROR, "MORVANE : Don't initialize SECS device.\n"));
        return -1;
    }
    // An HSMS session needs a moment to be selected before the first send.
    ACE_OS::sleep(1);
    bindingOpen = true;
    return 0;
}

JNIEXPORT jint JNICALL Java_com_talvik_secs_SECSDriver_nativeClose(JNIEnv* env, jobject)
{
    std::lock_guard<std::mutex> lock(calls);
    if (!bindingOpen) {
        ACE_ERROR((LM_ERROR, "MORVANE : Not opened.\n"));
        return -1;
    }
    ZS2JavaDevice* task = ZS2JavaDevice::instance();
    task->init(env);
    task->stopLoop();
    task->close(0);
    bindingOpen = false;
    return 0;
}

JNIEXPORT jint JNICALL Java_com_talvik_secs_SECSDriver_nativeSend(JNIEnv* env, jobject, jobject message)
{
    std::lock_guard<std::mutex> lock(calls);
    if (!bindingOpen) {
        ACE_ERROR((LM_ERROR, "MORVANE : Not opened.\n"));
        return -1;
    }
    ZS2JavaDevice* task = ZS2JavaDevice::instance();
    if (task->init(env) != 0)
        return -1;
    std::unique_ptr<ZS2Message> converted(JSMessage::instance()->toMessage(message));
    if (!converted) {
        ACE_ERROR((LM_ERROR, "MORVANE : Illegal message format.\n"));
        return -1;
    }
    if (task->send(converted.get()) < 0) {
        ACE_ERROR((LM_ERROR, "MORVANE : Send error.\n"));
        return -1;
    }
    return 0;
}

JNIEXPORT jobject JNICALL Java_com_talvik_secs_SECSDriver_nativeReceive(JNIEnv* env, jobject)
{
    ZS2JavaDevice* task;
    {
        std::lock_guard<std::mutex> lock(calls);
        if (!bindingOpen) {
            ACE_ERROR((LM_ERROR, "MORVANE : Not opened.\n"));
            return nullptr;
        }
        task = ZS2JavaDevice::instance();
    }
    std::unique_ptr<ZS2Message> message(task->receive());
    if (!message) {
        ACE_ERROR((LM_ERROR, "MORVANE : Message receive error.\n"));
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(calls);
    if (task->init(env) != 0)
        return nullptr;
    return JSMessage::instance()->toItemObj(message.get());
}

}  // extern "C"

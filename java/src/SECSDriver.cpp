// The native methods of the Java class com.talvik.secs.SECSDriver: open one
// HSMS or SECS-I device from a Java parameter object, send Java message
// objects, hand received messages to Java, close; and beside them a request
// that waits for its reply, a receive with a time limit that also reports
// the end without reply of a primary sent, the link state, and the reason
// of the calling thread's latest refusal. The binding serves one device per
// process.
//
// Outcomes reach Java as a com.talvik.secs.SECSException (checked) from
// nativeRequest and nativeReceiveFor, built here with the code of its
// SECSException.Outcome (the order of that enum), the system bytes, the
// reason and, for a stream 9 answer, the message.
//
// Threads: any Java thread may call any entry point. The calls are
// serialised, because the converters hold one JNI environment at a time,
// except the waits (of nativeReceive and nativeReceiveFor for the next
// message, of nativeRequest for its reply, of nativeWaitSelected), so that
// a Java thread blocked in one does not block one that sends or closes.
#include <jni.h>

#include <ace/Log_Msg.h>
#include <ace/OS_NS_unistd.h>
#include <ace/Trace.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "DeviceParameter.h"
#include "JSConverters.h"
#include "JSMessage.h"
#include "Worker.h"
#include "ZS2JavaDevice.h"
#include "ZS2Log.h"
#include "ZS2Message.h"
#include "ZS2MessageInfo.h"
#include "ZS2TimerService.h"
#include "zellib.h"

namespace {

std::mutex calls;          // serialises the entry points
bool firstOpenDone = false;
bool bindingOpen = false;
Worker worker;             // runs the proactor's loop from the first open on

const char kLoggerKey[] = "127.0.0.1:20012";

// The reason of the calling Java thread's latest refused call; cleared as
// each call begins.
thread_local std::string lastReason;

// The process's log goes to the ACE logging server on this host; without
// one it stays where it was. A quiet program (the Java system property
// "secs.quiet" is "true") prints neither the banner nor the notice about
// the logging server and sees only the error texts of the log.
void setUpLogging(bool quiet)
{
    ACE_Log_Msg* log = ACE_Log_Msg::instance();
    const u_long flags = log->flags();
    if (log->open("MORVANE", ACE_Log_Msg::LOGGER, kLoggerKey) == -1) {
        if (!quiet)
            std::printf("!? Not opend Log server.\n");
        log->set_flags(flags);
        log->clr_flags(ACE_Log_Msg::LOGGER);
    }
    log->set_flags(ACE_Log_Msg::VERBOSE_LITE);
    ACE_Trace::stop_tracing();
    if (!quiet) {
        std::printf("*** MORVANE (Rel-1.1.8) ********\n");
        std::printf("********************************\n");
        std::fflush(stdout);
    }
    ZS2Log::debug(!quiet);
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

// The timers and switches a parameter class may add to the required fields:
// each is read when the class has it (type int) and otherwise keeps the
// binding's value here; a value below its minimum refuses the record.
struct Optional {
    int t3 = 45000;
    int t5 = 10000;
    int t6 = 5000;
    int t7 = 10000;
    int t8 = 5000;
    int linktest = 0;   // milliseconds between linktests; 0: none
    int hexDump = 1;    // the binding dumps the link traffic unless told not to
};

struct OptionalField {
    const char* name;
    int Optional::*value;
    int minimum;
    bool hsmsOnly;
};

const OptionalField kOptionalFields[] = {
    {"m_t3", &Optional::t3, 1, false},       {"m_t5", &Optional::t5, 1, true},
    {"m_t6", &Optional::t6, 1, true},        {"m_t7", &Optional::t7, 1, true},
    {"m_t8", &Optional::t8, 1, true},        {"m_linktest", &Optional::linktest, 0, true},
    {"m_hexDump", &Optional::hexDump, 0, false},
};

bool readOptional(const JavaFields& java, bool hsms, Optional& optional, const _FunctionTracer& ft)
{
    for (const OptionalField& field : kOptionalFields) {
        jfieldID id;
        if ((field.hsmsOnly && !hsms) || !fieldOf(java.env, java.type, field.name, "I", id))
            continue;
        const int value = java.env->GetIntField(java.object, id);
        if (value < field.minimum) {
            ft.error("Field(%s) is %d, less than %d.\n", field.name, value, field.minimum);
            return false;
        }
        optional.*field.value = value;
    }
    return true;
}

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
    Optional optional;
    if (!java.readInt("m_port", p->port, ft) ||
        !java.readString("m_ip", p->ipAddress, sizeof p->ipAddress, "", ft) || !readOptional(java, true, optional, ft))
        return nullptr;
    p->sourceId = 0;
    p->t3 = optional.t3;
    p->linktestTime = optional.linktest;
    p->hexDump = optional.hexDump;
    p->t5 = optional.t5;
    p->t6 = optional.t6;
    p->t7 = optional.t7;
    p->t8 = optional.t8;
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
    Optional optional;
    if (!java.readInt("m_baudrate", p->baudRate, ft) || !readOptional(java, false, optional, ft))
        return nullptr;
    p->t3 = optional.t3;
    p->hexDump = optional.hexDump;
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

namespace {

// The codes of com.talvik.secs.SECSException.Outcome, in the enum's order.
enum JavaOutcome { J_TIMEOUT, J_LINK_LOST, J_SEND_FAILED, J_UNDECODABLE, J_REFUSED, J_PEER_ERROR };

// The end of a primary without its reply, as a record's result names it.
struct RecordEnd {
    int result;
    JavaOutcome outcome;
    const char* reason;
};

const RecordEnd kRecordEnds[] = {
    {ZS2MessageInfo::TIMEOUT, J_TIMEOUT, "no reply within T3"},
    {ZS2MessageInfo::LINK_LOST, J_LINK_LOST, "the link was lost before the reply"},
    {ZS2MessageInfo::UNDECODABLE, J_UNDECODABLE, "the reply could not be decoded"},
    {ZS2MessageInfo::SEND_FAILED, J_SEND_FAILED, "the driver could not send the message"},
};

JavaOutcome javaOutcomeOf(ZS2Answer::Outcome outcome)
{
    switch (outcome) {
    case ZS2Answer::TIMEOUT: return J_TIMEOUT;
    case ZS2Answer::LINK_LOST: return J_LINK_LOST;
    case ZS2Answer::SEND_FAILED: return J_SEND_FAILED;
    case ZS2Answer::UNDECODABLE: return J_UNDECODABLE;
    case ZS2Answer::PEER_ERROR: return J_PEER_ERROR;
    default: return J_REFUSED;
    }
}

// A logged text without its line feed.
std::string withoutLineFeed(const char* text)
{
    std::string line(text);
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

// Logs the binding's own text at error priority and keeps, as the calling
// thread's reason, that text with the library's more precise one when the
// library refused first ("MORVANE : Send error. (ZS2Sender::send: driver can
// not send message.)").
void refuse(const char* text)
{
    ACE_ERROR((LM_ERROR, "%s", text));
    lastReason = withoutLineFeed(text);
    const std::string library = withoutLineFeed(z_lastError());
    if (!library.empty())
        lastReason += " (" + library + ")";
}

// Begins an entry point: the calling thread's earlier reason is forgotten.
void beginCall()
{
    lastReason.clear();
    z_clearLastError();
}

// Throws a new SECSException in the calling Java thread (the caller then
// returns at once); message is the stream 9 answer or null.
void throwOutcome(JNIEnv* env, JavaOutcome outcome, unsigned transactionId, const std::string& reason,
                  jobject message)
{
    jclass type = env->FindClass("com/talvik/secs/SECSException");
    if (!type)
        return;   // NoClassDefFoundError is pending
    jmethodID make = env->GetMethodID(type, "<init>", "(IILjava/lang/String;Lcom/talvik/secs/SECSMessage;)V");
    jstring text = make ? env->NewStringUTF(reason.c_str()) : nullptr;
    jobject thrown =
        text ? env->NewObject(type, make, static_cast<jint>(outcome), static_cast<jint>(transactionId), text, message)
             : nullptr;
    if (thrown)
        env->Throw(static_cast<jthrowable>(thrown));
}

void throwRefusal(JNIEnv* env)
{
    throwOutcome(env, J_REFUSED, 0, lastReason, nullptr);
}

// Writes the system bytes into the Java message's m_transactionNum.
void setTransactionNum(JNIEnv* env, jobject message, unsigned transactionId)
{
    jclass type = env->GetObjectClass(message);
    jfieldID field;
    if (fieldOf(env, type, "m_transactionNum", "I", field))
        env->SetIntField(message, field, static_cast<jint>(transactionId));
    env->DeleteLocalRef(type);
}

// A Java time limit: negative values count as 0, and the longest one is
// about 24.8 days (2^31 - 1 ms), so that a program may pass Long.MAX_VALUE
// for "no limit" without overflowing the clocks and timers it reaches.
std::chrono::milliseconds millisecondsOf(jlong value)
{
    const jlong longest = 0x7FFFFFFF;
    return std::chrono::milliseconds(value < 0 ? 0 : value > longest ? longest : value);
}

// The open device, or null after refusing with "MORVANE : Not opened.".
// The caller holds the calls lock.
ZS2JavaDevice* openDevice()
{
    if (bindingOpen)
        return ZS2JavaDevice::instance();
    refuse("MORVANE : Not opened.\n");
    return nullptr;
}

// The Java message converted, or null after refusing. The caller holds the
// calls lock.
std::unique_ptr<ZS2Message> converted(JNIEnv* env, ZS2JavaDevice* task, jobject message)
{
    if (task->init(env) != 0) {
        refuse("MORVANE : Illegal message format.\n");
        return nullptr;
    }
    std::unique_ptr<ZS2Message> result(JSMessage::instance()->toMessage(message));
    if (!result)
        refuse("MORVANE : Illegal message format.\n");
    return result;
}

// The message as a Java object, in the calling thread's environment. The
// caller holds the calls lock.
jobject javaMessage(JNIEnv* env, ZS2JavaDevice* task, const ZS2Message* message)
{
    if (!message || task->init(env) != 0)
        return nullptr;
    return JSMessage::instance()->toItemObj(message);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_talvik_secs_SECSDriver_nativeOpen(JNIEnv* env, jobject, jobject parameter)
{
    std::lock_guard<std::mutex> lock(calls);
    beginCall();
    if (!firstOpenDone) {
        setUpLogging(systemProperty(env, "secs.quiet") == "true");
        firstOpenDone = true;
    }
    std::unique_ptr<DeviceParameter> record(getDeviceParameter(parameter, env));
    if (!record) {
        lastReason = withoutLineFeed(z_lastError());
        return -1;
    }
    if (bindingOpen) {
        refuse("MORVANE : Duplicate open device.\n");
        return -1;
    }
    startTimerService();
    ZS2JavaDevice* task = ZS2JavaDevice::instance();
    if (task->init(env) != 0 || task->open(record.get()) != 0) {
        refuse("MORVANE : Don't initialize SECS device.\n");
        return -1;
    }
    // A program that sends at once finds the HSMS session selected when the
    // peer is there: the open waits up to a second for the selection.
    task->waitSelected(std::chrono::seconds(1));
    bindingOpen = true;
    return 0;
}

JNIEXPORT jint JNICALL Java_com_talvik_secs_SECSDriver_nativeClose(JNIEnv* env, jobject)
{
    std::lock_guard<std::mutex> lock(calls);
    beginCall();
    ZS2JavaDevice* task = openDevice();
    if (!task)
        return -1;
    task->init(env);
    task->stopLoop();
    task->close(0);
    bindingOpen = false;
    return 0;
}

// A primary with the wait bit carries afterwards the system bytes it was
// sent with, by which its reply or its end without reply is recognised.
JNIEXPORT jint JNICALL Java_com_talvik_secs_SECSDriver_nativeSend(JNIEnv* env, jobject, jobject message)
{
    std::lock_guard<std::mutex> lock(calls);
    beginCall();
    ZS2JavaDevice* task = openDevice();
    if (!task)
        return -1;
    std::unique_ptr<ZS2Message> sent(converted(env, task, message));
    if (!sent)
        return -1;
    const int number = task->send(sent.get());
    if (number < 0) {
        refuse("MORVANE : Send error.\n");
        return -1;
    }
    if (sent->isPrimary() && sent->reply())
        setTransactionNum(env, message, task->transactionId(number));
    return 0;
}

JNIEXPORT jobject JNICALL Java_com_talvik_secs_SECSDriver_nativeReceive(JNIEnv* env, jobject)
{
    ZS2JavaDevice* task;
    {
        std::lock_guard<std::mutex> lock(calls);
        beginCall();
        if (!(task = openDevice()))
            return nullptr;
    }
    std::unique_ptr<ZS2Message> message(task->receive());
    std::lock_guard<std::mutex> lock(calls);
    if (!message) {
        refuse("MORVANE : Message receive error.\n");
        return nullptr;
    }
    return javaMessage(env, task, message.get());
}

// The next entry within the limit: a message, null when none came (or the
// device is closed), or a SECSException for a primary sent with send()
// that ended without its reply.
JNIEXPORT jobject JNICALL Java_com_talvik_secs_SECSDriver_nativeReceiveFor(JNIEnv* env, jobject, jlong limitMs)
{
    ZS2JavaDevice* task;
    {
        std::lock_guard<std::mutex> lock(calls);
        beginCall();
        if (!(task = openDevice()))
            return nullptr;
    }
    ZS2JavaDevice::Entry entry;
    if (task->receiveFor(millisecondsOf(limitMs), entry) <= 0)
        return nullptr;
    std::unique_ptr<ZS2Message> message(entry.message);
    std::lock_guard<std::mutex> lock(calls);
    if (message)
        return javaMessage(env, task, message.get());
    for (const RecordEnd& end : kRecordEnds) {
        if (end.result == entry.result) {
            throwOutcome(env, end.outcome, entry.transactionId, end.reason, nullptr);
            return nullptr;
        }
    }
    throwOutcome(env, J_SEND_FAILED, entry.transactionId, "result " + std::to_string(entry.result), nullptr);
    return nullptr;
}

// The reply to the primary (which must have the wait bit), waited for at
// most timeoutMs (0: the device's T3); any other outcome is thrown.
JNIEXPORT jobject JNICALL Java_com_talvik_secs_SECSDriver_nativeRequest(JNIEnv* env, jobject, jobject message,
                                                                       jlong timeoutMs)
{
    std::unique_lock<std::mutex> lock(calls);
    beginCall();
    ZS2JavaDevice* task = openDevice();
    std::unique_ptr<ZS2Message> primary(task ? converted(env, task, message) : nullptr);
    if (!primary) {
        throwRefusal(env);
        return nullptr;
    }
    lock.unlock();
    ZS2Answer answer = task->request(*primary, millisecondsOf(timeoutMs));
    lock.lock();
    if (answer.message)
        setTransactionNum(env, message, answer.message->transNum());
    jobject reply = javaMessage(env, task, answer.message.get());
    if (answer.outcome == ZS2Answer::REPLY)
        return reply;
    if (answer.outcome == ZS2Answer::REFUSED) {
        refuse("MORVANE : Send error.\n");
        lastReason = "MORVANE : Send error. (" + answer.reason + ")";
        throwRefusal(env);
    } else {
        throwOutcome(env, javaOutcomeOf(answer.outcome), answer.message ? answer.message->transNum() : 0,
                     answer.reason, reply);
    }
    return nullptr;
}

JNIEXPORT jboolean JNICALL Java_com_talvik_secs_SECSDriver_nativeWaitSelected(JNIEnv*, jobject, jlong timeoutMs)
{
    {
        std::lock_guard<std::mutex> lock(calls);
        if (!bindingOpen)
            return JNI_FALSE;
    }
    return ZS2JavaDevice::instance()->waitSelected(millisecondsOf(timeoutMs)) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_talvik_secs_SECSDriver_nativeLinkState(JNIEnv*, jobject)
{
    std::lock_guard<std::mutex> lock(calls);
    return bindingOpen ? static_cast<jint>(ZS2JavaDevice::instance()->linkState()) : 0;
}

JNIEXPORT jstring JNICALL Java_com_talvik_secs_SECSDriver_nativeLastError(JNIEnv* env, jobject)
{
    return env->NewStringUTF(lastReason.c_str());
}

}  // extern "C"

// The Java binding against a C++ equipment of this process over loopback
// HSMS: S1F1/S1F2 round trips sent by a Java host through the binding
// (SECSDriver.send and receive, and SECSDriver.request), beside the same exchange sent by a C++ host
// in the same run (ratio = BM_CppRoundTrip time / BM_JavaRoundTrip time),
// and the conversion of a message of 1,000 items between the library and
// Java objects, in items per second each way: 1,000 U4 values (mixed:0), or
// texts, U1, I4 arrays, F8 and binary values in turn (mixed:1). The JVM runs in this process
// (the invocation API), with secs.jar and the benchmark's class.
// Run: build/bench/JavaBench
#include <benchmark/benchmark.h>

#include <jni.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "Hsms.h"
#include "JSConverters.h"
#include "JSMessage.h"
#include "Messages.h"
#include "RoundTrips.h"
#include "ZS2DefineMessage.h"
#include "ZS2Array.h"
#include "ZS2Ascii.h"
#include "ZS2Binary.h"
#include "ZS2Float8.h"
#include "ZS2UInt1.h"
#include "ZS2UInt4.h"

namespace {

JNIEnv* env = nullptr;

jclass roundTripClass()
{
    jclass type = env->FindClass("com/talvik/secs/bench/JavaRoundTrips");
    if (!type)
        throw std::runtime_error("com.talvik.secs.bench.JavaRoundTrips is not on the class path");
    return type;
}

int callStatic(const char* name, int argument)
{
    jclass type = roundTripClass();
    jmethodID method = env->GetStaticMethodID(type, name, "(I)I");
    const int result = method ? env->CallStaticIntMethod(type, method, argument) : -1;
    env->DeleteLocalRef(type);
    return result;
}

int closeJava()
{
    jclass type = roundTripClass();
    jmethodID method = env->GetStaticMethodID(type, "close", "()I");
    const int result = env->CallStaticIntMethod(type, method);
    env->DeleteLocalRef(type);
    return result;
}

// Round trips of the Java host, each one call of the static method named.
void javaRoundTrips(benchmark::State& state, const char* method)
{
    std::unique_ptr<ZS2Device> equipment(new ZS2Device);
    SocketParameter settings = hsmsParameter(false, 2, 0);
    if (equipment->initialize(&settings) != 0) {
        state.SkipWithError("the equipment did not start");
        return;
    }
    Echo echo(*equipment);
    if (callStatic("open", socketOf(*equipment)->localPort(5000)) != 0) {
        state.SkipWithError("the Java host did not open");
        return;
    }
    for (auto _ : state)
        if (callStatic(method, 1) != 0) {
            state.SkipWithError("a Java round trip failed");
            break;
        }
    closeJava();
    state.SetItemsProcessed(state.iterations());
}

void BM_JavaRoundTrip(benchmark::State& state)
{
    javaRoundTrips(state, "roundTrips");
}

void BM_JavaRequest(benchmark::State& state)
{
    javaRoundTrips(state, "requests");
}

void BM_CppRoundTrip(benchmark::State& state)
{
    HsmsPair pair;
    if (!pair.selected()) {
        state.SkipWithError("the HSMS session was not selected");
        return;
    }
    Echo echo(*pair.equipment);
    MessagePtr request = makeS1F1();
    measureRoundTrips(state, *pair.host, request.get(), 1);
}

// S6F11 with one report of `values` values, value(i) the i-th: about
// `values` items.
template <class Value>
MessagePtr reportWith(int values, Value value)
{
    ZS2ListItem* list = new ZS2ListItem;
    for (int i = 0; i < values; ++i)
        list->add(ZS2Item::factory("V", value(i)));
    ZS2ListItem* report = new ZS2ListItem;
    report->add(ZS2Item::factory("RPTID", new ZS2UInt4(100u)));
    report->add(list);
    ZS2ListItem* reports = new ZS2ListItem;
    reports->add(report);
    ZS2ListItem* body = new ZS2ListItem;
    body->add(ZS2Item::factory("DATAID", new ZS2UInt4(1u)));
    body->add(ZS2Item::factory("CEID", new ZS2UInt4(4001u)));
    body->add(reports);
    MessagePtr message(ZS2Message::factory(0x060B));
    message->add(body);
    return message;
}

// U4 values.
MessagePtr reportOf(int values)
{
    return reportWith(values, [](int i) -> ZS2Atom* { return new ZS2UInt4(static_cast<unsigned>(i)); });
}

const int kItems = 1000;

// Values of five kinds in turn: a text, a U1, an I4 array of four, an F8
// and a binary of eight bytes.
MessagePtr mixedReportOf(int values)
{
    return reportWith(values, [](int i) -> ZS2Atom* {
        static const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        static const int ints[4] = {-1, 0, 1, 1000000};
        switch (i % 5) {
        case 0: return new ZS2Ascii("PROCESSING");
        case 1: return new ZS2UInt1(static_cast<unsigned char>(i));
        case 2: {
            ZS2Array<int>* array = new ZS2Array<int>();
            array->add(ints, 4);
            return array;
        }
        case 3: return new ZS2Float8(i * 0.5);
        default: return new ZS2Binary(bytes, sizeof bytes);
        }
    });
}

// The report of kItems U4 values (argument 0) or of mixed values (1).
MessagePtr benchReport(const benchmark::State& state)
{
    return state.range(0) == 0 ? reportOf(kItems) : mixedReportOf(kItems);
}

void BM_MessageToJava(benchmark::State& state)
{
    initConverters(env);
    MessagePtr message = benchReport(state);
    for (auto _ : state) {
        jobject converted = JSMessage::instance()->toItemObj(message.get());
        if (!converted) {
            state.SkipWithError("conversion to Java failed");
            break;
        }
        env->DeleteLocalRef(converted);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_JavaToMessage(benchmark::State& state)
{
    initConverters(env);
    MessagePtr message = benchReport(state);
    jobject java = JSMessage::instance()->toItemObj(message.get());
    for (auto _ : state) {
        std::unique_ptr<ZS2Message> converted(JSMessage::instance()->toMessage(java));
        if (!converted) {
            state.SkipWithError("conversion from Java failed");
            break;
        }
    }
    env->DeleteLocalRef(java);
    state.SetItemsProcessed(state.iterations() * kItems);
}

BENCHMARK(BM_CppRoundTrip)->UseRealTime();
BENCHMARK(BM_JavaRoundTrip)->UseRealTime();
BENCHMARK(BM_JavaRequest)->UseRealTime();
BENCHMARK(BM_MessageToJava)->ArgName("mixed")->Arg(0)->Arg(1);
BENCHMARK(BM_JavaToMessage)->ArgName("mixed")->Arg(0)->Arg(1);

JavaVM* startJvm()
{
    std::string classPath = "-Djava.class.path=" SECS_JAR ":" SECS_BENCH_JAR;
    std::string library = "-Dsecs.jni.library=" SECS_JNI_LIBRARY;
    JavaVMOption options[2] = {{&classPath[0], nullptr}, {&library[0], nullptr}};
    JavaVMInitArgs arguments = {};
    arguments.version = JNI_VERSION_1_8;
    arguments.nOptions = 2;
    arguments.options = options;
    JavaVM* jvm = nullptr;
    if (JNI_CreateJavaVM(&jvm, reinterpret_cast<void**>(&env), &arguments) != JNI_OK)
        throw std::runtime_error("cannot start the JVM");
    return jvm;
}

}  // namespace

int main(int argc, char** argv)
{
    ZS2DefineMessage::define();
    JavaVM* jvm = startJvm();
    const int status = runWithTimerService(argc, argv);
    jvm->DestroyJavaVM();
    return status;
}

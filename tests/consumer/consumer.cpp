// An application of another project, built against the installed package: it
// decodes an S1F13 with the library and checks that the support functions it
// calls (zellib) are the one copy inside libsecs, not a second one of its own.
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ZS2DefineMessage.h"
#include "ZS2InterpBase.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2Stream.h"
#include "zellib.h"

namespace {

class StringSink : public ZS2InterpBase {
public:
    StringSink() : ZS2InterpBase(false, true) {}
    void print(const std::string& text) override { m_text += text; }
    std::string m_text;
};

// The file of the loaded module whose code holds the function.
template <class Function>
std::string moduleOf(Function* function)
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(function), &info) == 0 || !info.dli_fname)
        return "(no module)";
    return info.dli_fname;
}

// S1F13 L[MDLN "A", SOFTREV "B"] as it comes off the wire: header, then body.
const unsigned char kS1F13[] = {0x00, 0x01, 0x81, 0x0D, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01,
                                0x01, 0x02, 0x41, 0x01, 0x41, 0x41, 0x01, 0x42};

}  // namespace

int main()
{
    int failures = 0;
    std::string zel = moduleOf(&z_setTraceLevel);
    std::string secs = moduleOf(&ZS2DefineMessage::define);
    if (zel != secs) {
        std::fprintf(stderr, "two copies of zel: z_setTraceLevel lies in %s, the library in %s\n", zel.c_str(),
                     secs.c_str());
        ++failures;
    }

    ZS2DefineMessage::define();
    ZS2OStream wire;
    for (unsigned char byte : kS1F13)
        wire << byte;
    std::unique_ptr<ZS2Message> message(ZS2MessageDictionary::instance()->make(&wire));
    StringSink sink;
    if (message)
        message->print(&sink);
    const std::string expected = "MESSAGE {0x1 WAIT} S1F13  { :MDLN: \"A\" :SOFTREV: \"B\"}  \n";
    if (sink.m_text != expected) {
        std::fprintf(stderr, "decoded as \"%s\", expected \"%s\"\n", sink.m_text.c_str(), expected.c_str());
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}

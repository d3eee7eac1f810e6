// Fuzz target: the input is a message-definition file. It is read by
// SECSXmlParser, as a device initialization reads it, and both dictionaries
// are printed with what it registered. The reader takes a path, so every
// input is written to one temporary file of this process first.
//
// Each input starts from empty dictionaries with the built-in item
// definitions registered again, so that no input depends on the ones run
// before it; the files name built-in items, while the built-in messages,
// which a file only replaces, would cost four times as long to register.
// The target holds Xerces-C initialized for the whole run, which makes the
// reader's own initialization and termination around each file cheap
// reference counting.
//
// Invariants: whatever the file holds, parseMessage() returns (no crash, no
// hang within libFuzzer's -timeout) and the heap budget holds; the
// dictionaries it leaves can be printed and closed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <xercesc/util/PlatformUtils.hpp>

#include "FuzzSupport.h"
#include "SECSXmlParser.h"
#include "ZS2DefineMessage.h"
#include "ZS2ItemDictionary.h"
#include "ZS2MessageDictionary.h"

namespace {

std::string g_path;

void removeFile() { unlink(g_path.c_str()); }

void writeFile(const uint8_t* data, size_t size)
{
    int fd = open(g_path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        fuzz::finding("the temporary definition file cannot be written");
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            fuzz::finding("the temporary definition file cannot be written");
        done += static_cast<size_t>(n);
    }
    close(fd);
}

// The message dictionary goes first: its definitions point into the item
// dictionary's.
void closeDictionaries()
{
    ZS2MessageDictionary::close_singleton();
    ZS2ItemDictionary::close_singleton();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp(false);
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/secs-fuzz-definitions-XXXXXX";
    int fd = mkstemp(&pattern[0]);
    if (fd < 0)
        fuzz::finding("no temporary definition file");
    close(fd);
    g_path = pattern;
    std::atexit(removeFile);
    XERCES_CPP_NAMESPACE::XMLPlatformUtils::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    writeFile(data, size);
    if (ZS2DefineMessage::defineItems() < 0 || ZS2DefineMessage::makeItemtypeReference() < 0)
        fuzz::finding("the built-in item definitions did not register");
    {
        fuzz::HeapBudget budget;
        SECSXmlParser parser;
        parser.parseMessage(g_path.c_str());
        fuzz::TextSink sink(false, false);
        ZS2ItemDictionary::instance()->print(&sink);
        ZS2MessageDictionary::instance()->print(&sink);
        sink.take();
    }
    closeDictionaries();
    return 0;
}

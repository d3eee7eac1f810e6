// Reading the XML definition file: a file of one list item type whose
// members are 16,000 and 100,000 item types of their own, each reading
// starting from the built-in definitions alone, in milliseconds per reading
// and members per second. Run: build/bench/DefinitionFileBench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "DefinitionFiles.h"
#include "SECSXmlParser.h"
#include "ZS2DefineMessage.h"
#include "ZS2ItemDictionary.h"
#include "ZS2MessageDictionary.h"

namespace {

// The generated file, written once into a directory of its own and removed
// with it.
class GeneratedFile {
public:
    explicit GeneratedFile(unsigned members)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "secsbenchXXXXXX").string();
        if (mkdtemp(&pattern[0]))
            m_dir = pattern;
        m_path = m_dir + "/secs.xml";
        std::ofstream(m_path, std::ios::binary) << listTypeFile(members);
    }
    GeneratedFile(const GeneratedFile&) = delete;
    GeneratedFile& operator=(const GeneratedFile&) = delete;
    ~GeneratedFile()
    {
        std::error_code ignored;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ignored);
    }
    const char* path() const { return m_path.c_str(); }

private:
    std::string m_dir;
    std::string m_path;
};

// Back to the built-in definitions alone, so that every reading registers
// the file's item types and links its list anew.
void builtInDefinitionsAlone()
{
    ZS2MessageDictionary::instance()->close();
    ZS2ItemDictionary::instance()->eraseAll();
    ZS2DefineMessage::define();
}

void BM_ReadListTypeFile(benchmark::State& state)
{
    const unsigned members = static_cast<unsigned>(state.range(0));
    const GeneratedFile file(members);
    SECSXmlParser parser;
    for (auto _ : state) {
        state.PauseTiming();
        builtInDefinitionsAlone();
        state.ResumeTiming();
        if (parser.parseMessage(file.path()) != 0)
            state.SkipWithError("the generated file was refused");
    }
    state.SetItemsProcessed(state.iterations() * members);
}
BENCHMARK(BM_ReadListTypeFile)->Arg(16000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

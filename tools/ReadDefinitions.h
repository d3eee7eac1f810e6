// The message definitions of secs-encode and secs-decode: the built-in ones,
// then those of the file the user named, if any.
#ifndef SECS_TOOLS_READDEFINITIONS_H
#define SECS_TOOLS_READDEFINITIONS_H

#include <unistd.h>

#include <cstdio>
#include <string>

#include "ErrorLog.h"
#include "SECSXmlParser.h"
#include "ZS2DefineMessage.h"

namespace secs_tools {

// 0, or the exit status 2 after telling on standard error, in the tool's
// name, that the file cannot be read, with the reasons the log kept.
inline int readDefinitions(const char* tool, const std::string& xmlFile, const ErrorLog& log)
{
    ZS2DefineMessage::define();
    if (xmlFile.empty())
        return 0;
    if (access(xmlFile.c_str(), R_OK) == 0 && SECSXmlParser::instance()->parseMessage(xmlFile.c_str()) >= 0)
        return 0;
    std::fprintf(stderr, "%s: cannot read the definition file %s\n%s", tool, xmlFile.c_str(), log.text().c_str());
    return 2;
}

}  // namespace secs_tools

#endif

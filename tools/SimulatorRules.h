// SimulatorRules: the rules file of secs-demo --listen, one rule a line.
//
//   # a comment; blank lines are skipped too
//   S1F3 -> S1F4 <L <U4 1> <A "x">>              the reply to every S1F3
//   S2F41 RCMD "START" -> S2F42 <L <B 0> <L>>    the reply to an S2F41 whose RCMD is "START"
//   S6F15 CEID 4001 -> S6F16 <L ...>             an item compared with a number
//   select S1F1 W                                sent each time a host selects
//   every 10 S6F11 W <L ...>                     sent every 10 seconds while a host is selected
//
// Replies and primaries are SML (ZS2SmlParser.h), the closing "." optional.
// The first reply rule whose stream, function and item value fit a primary
// answers it. The SML is checked here for its syntax and, for a reply, that
// it is the reply of its primary's stream and function; it is decoded
// against the message definitions each time it is sent.
#ifndef SECS_TOOLS_SIMULATORRULES_H
#define SECS_TOOLS_SIMULATORRULES_H

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ZS2SmlParser.h"

namespace secs_tools {

// A reply rule. An empty item matches every primary of the stream and
// function; otherwise the item's value is the text (quoted in the file) or
// the number.
struct ReplyRule {
    int stream = 0;
    int function = 0;
    std::string item;
    bool isText = false;
    std::string text;
    long long number = 0;
    std::string reply;   // SML with its closing "."
};

// A primary sent on selection (seconds 0) or every `seconds` while selected.
struct SendRule {
    int seconds = 0;
    std::string primary;   // SML with its closing "."
};

struct SimulatorRules {
    std::vector<ReplyRule> replies;
    std::vector<SendRule> sends;
};

inline std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The SML of a rule, closed by "." when it is not yet; with its stream and
// function read from the encoded header; empty, with the problem, when it is
// refused.
inline std::string closedSml(const std::string& text, int& stream, int& function, std::string& problem)
{
    std::string sml = trimmed(text);
    if (!sml.empty() && sml.back() != '.')
        sml += " .";
    std::vector<unsigned char> bytes;
    if (ZS2SmlParser::encode(sml, bytes, problem) != 0)
        return "";
    stream = bytes[2] & 0x7F;
    function = bytes[3];
    return sml;
}

// "S<stream>F<function>", nothing else.
inline bool readStreamFunction(const std::string& word, int& stream, int& function)
{
    char rest = 0;
    return std::sscanf(word.c_str(), "S%dF%d%c", &stream, &function, &rest) == 2 && stream >= 0 && stream < 128 &&
           function >= 0 && function < 256;
}

// The match of a reply rule, "SxFy" or "SxFy ITEM VALUE": null, or the problem.
inline const char* readMatch(const std::string& text, ReplyRule& rule)
{
    std::istringstream words(text);
    std::string sf;
    words >> sf;
    if (!readStreamFunction(sf, rule.stream, rule.function))
        return "expected SxFy before ->";
    if (!(words >> rule.item))
        return nullptr;
    std::string value = trimmed(std::string(std::istreambuf_iterator<char>(words), {}));
    rule.isText = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (rule.isText) {
        rule.text = value.substr(1, value.size() - 2);
        return nullptr;
    }
    char rest = 0;
    if (std::sscanf(value.c_str(), "%lld%c", &rule.number, &rest) != 1)
        return "expected a quoted text or a number after the item name";
    return nullptr;
}

inline std::string readReplyRule(const std::string& line, size_t arrow, SimulatorRules& rules)
{
    ReplyRule rule;
    if (const char* problem = readMatch(line.substr(0, arrow), rule))
        return problem;
    std::string problem;
    int stream = 0;
    int function = 0;
    rule.reply = closedSml(line.substr(arrow + 2), stream, function, problem);
    if (rule.reply.empty())
        return problem;
    if (stream != rule.stream || function != rule.function + 1)
        return "the reply is not S" + std::to_string(rule.stream) + "F" + std::to_string(rule.function + 1);
    rules.replies.push_back(rule);
    return "";
}

inline std::string readSendRule(int seconds, const std::string& sml, SimulatorRules& rules)
{
    std::string problem;
    int stream = 0;
    int function = 0;
    SendRule rule{seconds, closedSml(sml, stream, function, problem)};
    if (rule.primary.empty())
        return problem;
    if (function % 2 == 0)
        return "S" + std::to_string(stream) + "F" + std::to_string(function) + " is no primary";
    rules.sends.push_back(rule);
    return "";
}

// One line into rules: empty, or the problem.
inline std::string readRule(const std::string& raw, SimulatorRules& rules)
{
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == '#')
        return "";
    if (line.compare(0, 7, "select ") == 0)
        return readSendRule(0, line.substr(7), rules);
    if (line.compare(0, 6, "every ") == 0) {
        int seconds = 0;
        int used = 0;
        if (std::sscanf(line.c_str() + 6, "%d %n", &seconds, &used) != 1 || seconds < 1 || used == 0)
            return "expected every SECONDS (1 or more) and a primary";
        return readSendRule(seconds, line.substr(6 + used), rules);
    }
    const size_t arrow = line.find("->");
    if (arrow == std::string::npos)
        return "expected SxFy [ITEM VALUE] -> REPLY, select PRIMARY or every SECONDS PRIMARY";
    return readReplyRule(line, arrow, rules);
}

// Reads the file into rules: empty, or "FILE:LINE: problem".
inline std::string readRules(const std::string& file, SimulatorRules& rules)
{
    std::ifstream in(file);
    if (!in)
        return file + ": cannot be read";
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string problem = readRule(line, rules);
        if (!problem.empty())
            return file + ":" + std::to_string(number) + ": " + problem;
    }
    return "";
}

}  // namespace secs_tools

#endif

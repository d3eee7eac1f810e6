/*
 * Keeps a per-thread record of where a conversion stands and why it first failed. ItemScopes push
 * and pop the frames of the current path, noteFault copies that path with the first reason, and
 * FaultScope::text() joins the two into one message. Open the outermost FaultScope before any
 * ItemScope: it clears the path, and a live ItemScope would still pop its frame.
 */
#include "detail/ConversionFault.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "z_value.h"
#include "zellib.h"

namespace secs_jni {

namespace {

// format is -1 until ItemScope::format sets it; position() then leaves the format out.
struct Frame {
    int index;
    int format;
};

struct Record {
    int scopes = 0;
    std::vector<Frame> path;
    bool faulted = false;
    std::string reason;
    // A copy, because the ItemScopes have usually unwound path by the time text() is called.
    std::vector<Frame> faultPath;
};

thread_local Record t_record;

// The SML names of the format codes, as the Java items' formatName gives them.
struct FormatName {
    int code;
    const char* name;
};

const FormatName kFormatNames[] = {
    {Z_LIST, "L"},   {Z_BINARY, "B"}, {Z_BOOLEAN, "BOOLEAN"}, {Z_ASCII, "A"},  {Z_JIS, "J"},
    {Z_UNICODE, "UNICODE"}, {Z_INT8, "I8"}, {Z_INT1, "I1"}, {Z_INT2, "I2"}, {Z_INT4, "I4"},
    {Z_FLOAT8, "F8"}, {Z_FLOAT4, "F4"}, {Z_UINT8, "U8"}, {Z_UINT1, "U1"}, {Z_UINT2, "U2"},
    {Z_UINT4, "U4"},
};

std::string formatText(int code)
{
    std::string text = "format " + std::to_string(code & 0x3F);
    for (const FormatName& row : kFormatNames)
        if (row.code == (code & 0x3F))
            text = row.name;
    return (code & Z_ARRAY) ? text + " array" : text;
}

// Frames kTop, 1, 2 with Z_UINT1 on the last give "item 1.2 (U1)": kTop adds no index, and only
// the innermost format is shown.
std::string position(const std::vector<Frame>& path)
{
    std::string indices;
    for (const Frame& frame : path)
        if (frame.index != ItemScope::kTop)
            indices += (indices.empty() ? "" : ".") + std::to_string(frame.index);
    std::string text = indices.empty() ? "top item" : "item " + indices;
    if (!path.empty() && path.back().format >= 0)
        text += " (" + formatText(path.back().format) + ")";
    return text;
}

}  // namespace

FaultScope::FaultScope() : m_outer(t_record.scopes == 0)
{
    if (m_outer) {
        // faultPath may keep old frames, since it is read only when faulted is set and noteFault
        // replaces it then.
        t_record.path.clear();
        t_record.faulted = false;
        t_record.reason.clear();
    }
    ++t_record.scopes;
}

FaultScope::~FaultScope() { --t_record.scopes; }

bool FaultScope::faulted() const { return t_record.faulted; }

std::string FaultScope::text() const
{
    if (!t_record.faulted)
        return std::string();
    if (t_record.faultPath.empty())
        return t_record.reason;
    return position(t_record.faultPath) + ": " + t_record.reason;
}

ItemScope::ItemScope(int index) { t_record.path.push_back(Frame{index, -1}); }

ItemScope::~ItemScope() { t_record.path.pop_back(); }

void ItemScope::format(int code)
{
    if (!t_record.path.empty())
        t_record.path.back().format = code;
}

void noteFault(const std::string& reason)
{
    if (t_record.scopes == 0 || t_record.faulted)
        return;
    t_record.faulted = true;
    t_record.reason = reason;
    while (!t_record.reason.empty() && t_record.reason.back() == '\n')
        t_record.reason.pop_back();
    t_record.faultPath = t_record.path;
}

void report(const _FunctionTracer& tracer, const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // The text goes in as an argument, so a percent sign in it is not taken as a format. It was
    // cut to 1023 characters above.
    tracer.error("%s", text);
    noteFault(text);
}

}  // namespace secs_jni

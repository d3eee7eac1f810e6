// The print sink. Every print operation of the library writes to a sink that
// the caller supplies; the library only calls it and has no sink of its own.
#ifndef ZS2INTERPBASE_H
#define ZS2INTERPBASE_H

#include <cstdarg>
#include <cstdio>
#include <string>

class ZS2InterpBase {
public:
    ZS2InterpBase(bool xmlForm = false, bool showNames = false)
        : m_xmlForm(xmlForm), m_showNames(showNames) {}
    virtual ~ZS2InterpBase() {}

    // Formatted output. The default formats the text and hands it to print().
    virtual void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Text output.
    virtual void print(const std::string& text) = 0;

    bool isXmlForm() const { return m_xmlForm; }
    bool showNames() const { return m_showNames; }
    void setXmlForm(bool on) { m_xmlForm = on; }
    void setShowNames(bool on) { m_showNames = on; }

protected:
    bool m_xmlForm;    // print the XML form instead of the plain form
    bool m_showNames;  // plain form: print item names before their values
};

inline void ZS2InterpBase::printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? length : 0, '\0');
    if (length > 0)
        std::vsnprintf(&text[0], length + 1, format, again);
    va_end(again);
    print(text);
}

#endif

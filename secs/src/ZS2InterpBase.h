// The print sink. Every print operation of the library writes to a sink that
// the caller supplies; the library only calls it and has no sink of its own.
#ifndef ZS2INTERPBASE_H
#define ZS2INTERPBASE_H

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

#endif

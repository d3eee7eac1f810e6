// The print sink. Every print operation of the library writes to a sink that
// the caller supplies. The sink's form chooses between the
// plain form, the XML form and the SML form (the notation SECS tools and logs
// use, `S1F13 W <L[2] <A "TOOL-1"> <A "1.0.3">>.`).
//
// Ready sinks: ZS2StringSink collects the text, ZS2FileSink writes it to a C
// stream (standard output by default) and ZS2OStreamSink to a std::ostream;
// toString (ZS2ToString.h) gives the printed form of a message, an item or a
// value as a text. A sink of one's own derives from this class and implements
// print(). A sink is used by one thread at a time.
#ifndef ZS2INTERPBASE_H
#define ZS2INTERPBASE_H

#include <string>

class ZS2InterpBase {
public:
    enum Form { PLAIN_FORM, XML_FORM, SML_FORM };

    ZS2InterpBase(bool xmlForm = false, bool showNames = false)
        : m_form(xmlForm ? XML_FORM : PLAIN_FORM), m_showNames(showNames) {}
    explicit ZS2InterpBase(Form form, bool showNames = false) : m_form(form), m_showNames(showNames) {}
    virtual ~ZS2InterpBase() {}

    // Formatted output. The default formats the text and hands it to print().
    virtual void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Text output.
    virtual void print(const std::string& text) = 0;

    Form form() const { return m_form; }
    void setForm(Form form) { m_form = form; }
    bool isXmlForm() const { return m_form == XML_FORM; }
    bool isSmlForm() const { return m_form == SML_FORM; }
    bool showNames() const { return m_showNames; }
    // On: the XML form; off: the plain form.
    void setXmlForm(bool on) { m_form = on ? XML_FORM : PLAIN_FORM; }
    void setShowNames(bool on) { m_showNames = on; }

protected:
    Form m_form;       // which of the three forms the print operations write
    bool m_showNames;  // plain and SML form: show item names beside their values
};

#endif

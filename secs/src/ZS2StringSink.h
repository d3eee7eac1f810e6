// A ready print sink that collects everything printed to it in one text, in
// the form and with the item names it was made with. What the library's print
// operations write is appended; text() shows it and clear() empties it.
//
// Ownership: the sink owns its text; text() lends it, valid until the next
// print or clear() and while the sink lives.
//
// Thread safety: none. A sink belongs to the thread that prints through it.
#ifndef ZS2STRINGSINK_H
#define ZS2STRINGSINK_H

#include <string>

#include "ZS2InterpBase.h"

class ZS2StringSink : public ZS2InterpBase {
public:
    explicit ZS2StringSink(Form form = PLAIN_FORM, bool showNames = true);

    void print(const std::string& text) override;

    // Everything printed since the sink was made or last cleared.
    const std::string& text() const { return m_text; }
    void clear() { m_text.clear(); }

private:
    std::string m_text;
};

#endif

/*
 * Adds each printed piece to the end of the text, with no separator or line break.
 */
#include "ZS2StringSink.h"

ZS2StringSink::ZS2StringSink(Form form, bool showNames) : ZS2InterpBase(form, showNames) {}

void ZS2StringSink::print(const std::string& text)
{
    m_text += text;
}

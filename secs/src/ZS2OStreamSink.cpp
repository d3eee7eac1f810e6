/*
 * Forwards each printed text to a borrowed std::ostream as one unformatted write.
 */
#include "ZS2OStreamSink.h"

ZS2OStreamSink::ZS2OStreamSink(std::ostream& out, Form form, bool showNames)
    : ZS2InterpBase(form, showNames), m_out(out)
{
}

void ZS2OStreamSink::print(const std::string& text)
{
    m_out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

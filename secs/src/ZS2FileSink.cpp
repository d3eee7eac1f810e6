/*
 * Passes each text to fwrite() with its explicit length, so zero bytes do not cut it short.
 */
#include "ZS2FileSink.h"

ZS2FileSink::ZS2FileSink(FILE* file, Form form, bool showNames) : ZS2InterpBase(form, showNames), m_file(file) {}

ZS2FileSink::ZS2FileSink(Form form, bool showNames) : ZS2FileSink(stdout, form, showNames) {}

void ZS2FileSink::print(const std::string& text)
{
    if (m_file)
        std::fwrite(text.data(), 1, text.size(), m_file);
}

// A ready print sink that writes everything printed to it to a C stream
// (standard output unless another is given), in the form and with the item
// names it was made with. Every text is written as it comes, zero bytes
// included; the sink adds no line end.
//
// Ownership: the stream stays the caller's. The sink neither flushes nor
// closes it, and the stream must stay open while the sink prints; a null
// stream swallows everything.
//
// Thread safety: a sink belongs to the thread that prints through it. Several
// sinks may share one stream; each text is one write, which the C library
// does not interleave with another thread's.
#ifndef ZS2FILESINK_H
#define ZS2FILESINK_H

#include <cstdio>
#include <string>

#include "ZS2InterpBase.h"

class ZS2FileSink : public ZS2InterpBase {
public:
    explicit ZS2FileSink(FILE* file = stdout, Form form = PLAIN_FORM, bool showNames = true);
    // Standard output in the given form.
    explicit ZS2FileSink(Form form, bool showNames = true);

    void print(const std::string& text) override;

    FILE* file() const { return m_file; }

private:
    FILE* m_file;
};

#endif

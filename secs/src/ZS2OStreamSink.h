// A ready print sink that writes everything printed to it to a C++ output
// stream, in the form and with the item names it was made with. Every text is
// written as it comes, zero bytes included; the sink adds no line end.
//
// Ownership: the stream stays the caller's and must outlive the sink; the
// sink neither flushes it nor looks at its state.
//
// Thread safety: none. A sink and its stream belong to the thread that prints
// through them.
#ifndef ZS2OSTREAMSINK_H
#define ZS2OSTREAMSINK_H

#include <ostream>
#include <string>

#include "ZS2InterpBase.h"

class ZS2OStreamSink : public ZS2InterpBase {
public:
    explicit ZS2OStreamSink(std::ostream& out, Form form = PLAIN_FORM, bool showNames = true);

    void print(const std::string& text) override;

    std::ostream& stream() const { return m_out; }

private:
    std::ostream& m_out;
};

#endif

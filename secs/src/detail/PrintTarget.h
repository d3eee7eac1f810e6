// Where an atom's printed form goes: the caller's print sink (its formatted
// output, plain or XML form by the sink's flag), or, for dump(), standard
// output through z_printf in the plain form. Internal to the library.
#ifndef SECS_DETAIL_PRINTTARGET_H
#define SECS_DETAIL_PRINTTARGET_H

class ZS2InterpBase;

namespace secs_detail {

class PrintTarget {
public:
    // Standard output, plain form.
    PrintTarget();
    // The sink; a null sink swallows everything.
    explicit PrintTarget(ZS2InterpBase* sink);

    bool xml() const { return m_xml; }
    void operator()(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    ZS2InterpBase* m_sink;
    bool m_stdout;
    bool m_xml;
};

}  // namespace secs_detail

#endif

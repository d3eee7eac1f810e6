// The member definitions of TextAtom<Atom>, included only by the source file
// of each text class, which instantiates its own TextAtom. Internal.
#ifndef SECS_DETAIL_TEXTATOMIMPL_H
#define SECS_DETAIL_TEXTATOMIMPL_H

#include <cstring>
#include <new>
#include <stdexcept>

#include "ZS2InterpBase.h"
#include "ZS2Stream.h"
#include "detail/ItemHeaderCodec.h"
#include "detail/PrintEscape.h"
#include "detail/PrintTarget.h"
#include "detail/SmlPrint.h"
#include "detail/StreamAccess.h"
#include "detail/TextAtom.h"
#include "detail/TextTraits.h"
#include "zellib.h"

namespace secs_detail {

// The name comes from the table entry of the instantiating class, so one template body traces
// under each class's own name. The argument is an AtomOperation index.
#define TEXT_TRACE(op) Z_TRACE(textInfo<Atom>().names[op])
#define TEXT_TRACE_CTOR(op) Z_TRACE_CTOR(textInfo<Atom>().names[op])

template <class Atom>
TextAtom<Atom>::TextAtom()
{
    TEXT_TRACE_CTOR(OP_CONSTRUCT);
    initNull();
}

template <class Atom>
TextAtom<Atom>::TextAtom(const std::string& text)
{
    TEXT_TRACE_CTOR(OP_CONSTRUCT);
    initv(text);
}

template <class Atom>
TextAtom<Atom>::TextAtom(const unsigned char* data, unsigned int length)
{
    TEXT_TRACE_CTOR(OP_CONSTRUCT);
    // Null data and a zero length give the same atom: the class's format code, length 0 and no
    // text object.
    const bool empty = !data || length == 0;
    std::string* text = empty ? nullptr : newText(reinterpret_cast<const char*>(data), length);
    init(textInfo<Atom>().code, static_cast<int>(empty ? 0 : length), 1);
    m_data.text = text;
}

// The base copy constructor does the copying; the body only traces.
template <class Atom>
TextAtom<Atom>::TextAtom(const TextAtom& other) : ZS2Atom(other)
{
    TEXT_TRACE_CTOR(OP_CONSTRUCT);
}

template <class Atom>
TextAtom<Atom>::~TextAtom()
{
    TEXT_TRACE_CTOR(OP_DESTRUCT);
    // The text object goes back to the atom blocks before the value layer
    // would delete it: a text decoded in one thread and destroyed in
    // another stays off the heap.
    if (isText()) {
        releaseText(m_data.text);
        // The base destructor runs after this one, and the cleared pointer keeps it from freeing
        // the same text again.
        m_data.text = nullptr;
    }
}

template <class Atom>
TextAtom<Atom>& TextAtom<Atom>::operator=(const TextAtom& other)
{
    TEXT_TRACE_CTOR(OP_ASSIGN);
    copy(other);
    return *this;
}

template <class Atom>
std::string TextAtom<Atom>::value() const
{
    TEXT_TRACE(OP_VALUE);
    return textOrEmpty();
}

// An empty text keeps no text object.
template <class Atom>
void TextAtom<Atom>::initv(const std::string& text)
{
    TEXT_TRACE(OP_INITV);
    // The old value has to go first, because the pointer to it is overwritten below.
    clean();
    init(textInfo<Atom>().code, static_cast<int>(text.size()), 1);
    m_data.text = text.empty() ? nullptr : newText(text.data(), text.size());
}

template <class Atom>
void TextAtom<Atom>::initv(const char* text, unsigned int length)
{
    TEXT_TRACE(OP_INITV);
    // A length of 0 means the text ends at its first zero byte: ("AB", 0) stores 2 characters. Any
    // other length takes exactly that many bytes, zero bytes included. A null pointer gives the
    // empty atom.
    if (!text)
        initNull();
    else
        initv(std::string(text, length ? length : std::strlen(text)));
}

template <class Atom>
void TextAtom<Atom>::initNull()
{
    TEXT_TRACE(OP_INITNULL);
    clean();
    init(textInfo<Atom>().code, 0, 1);
    m_data.text = nullptr;
}

template <class Atom>
void TextAtom<Atom>::printTo(const PrintTarget& target) const
{
    if (target.xml())
        target(" %s ", xmlText(textOrEmpty()).c_str());
    else
        target(" \"%s\"", plainText(textOrEmpty()).c_str());
}

template <class Atom>
void TextAtom<Atom>::dump() const
{
    TEXT_TRACE(OP_DUMP);
    // Shares printTo() with print(), but has no sink and does not try SML first.
    printTo(PrintTarget());
}

template <class Atom>
void TextAtom<Atom>::print(ZS2InterpBase* sink) const
{
    TEXT_TRACE(OP_PRINT);
    // True means the SML form was already printed, so the plain form must not follow it.
    if (printedAsSml(*this, sink))
        return;
    printTo(PrintTarget(sink));
}

// Writes the header and then the text, and returns 0, or -1 when the stream has failed. A null
// text pointer counts as length 0 and yields a header alone.
template <class Atom>
int TextAtom<Atom>::get(ZS2OStream& out) const
{
    TEXT_TRACE(OP_GET);
    const TextInfo& info = textInfo<Atom>();
    const std::string* text = m_data.text;
    size_t length = text ? text->size() : 0;
    // Checked before the first put(), so a text that is too long throws with nothing written.
    if (length > MAX_ITEM_LENGTH)
        throw std::length_error(info.lengthError);
    unsigned char header[MAX_ITEM_HEADER];
    // writeItemHeader() fills the buffer and returns its used size while the arguments are
    // evaluated, so put() gets a finished header. The code written is wireCode, which the table
    // keeps apart from the stored code.
    StreamAccess::put(out, header, writeItemHeader(header, info.wireCode, static_cast<unsigned int>(length)));
    if (length)
        StreamAccess::put(out, text->data(), static_cast<unsigned int>(length));
    return out ? 0 : -1;
}

// Announced bytes beyond the end of the data are never read: the atom then
// stays as it was and the result is -1.
template <class Atom>
int TextAtom<Atom>::set(ZS2IStream& in)
{
    TEXT_TRACE(OP_SET);
    ZS2ItemHeader header;
    if (in.sgetItemHeader(header) < 0)
        return -1;
    in >> header;
    unsigned int length = header.dataLength();
    if (length == 0) {
        initNull();
        return 0;
    }
    // Comes before the allocation: a header announcing 500 bytes with 20 left fails here without
    // reserving memory for them.
    if (static_cast<unsigned int>(in.remaining()) < length)
        return -1;
    std::string text;
    try {
        text.resize(length);
    } catch (const std::bad_alloc&) {
        // Passed as an argument to "%s", so its own percent signs are not taken as format
        // directives.
        static const char lack[] = "%T %N(%l): memory system lack.\n";
        if (textInfo<Atom>().tracerReports)
            _ft.error("%s", lack);
        else
            z_error("%s", lack);
        return -1;
    }
    in.read(&text[0], static_cast<int>(length));
    // The old value is replaced only here, so the failure returns above leave it untouched. The
    // string overload keeps zero bytes inside the text.
    initv(text);
    return 0;
}

template <class Atom>
void TextAtom<Atom>::getStreamData(unsigned char*) const
{
    // Leaves the buffer alone; the encoding is done by get().
    TEXT_TRACE(OP_GET_STREAM_DATA);
}

template <class Atom>
void TextAtom<Atom>::setStreamData(unsigned char*)
{
    TEXT_TRACE(OP_SET_STREAM_DATA);
}

template <class Atom>
ZS2Atom* TextAtom<Atom>::factory(unsigned char* data, unsigned int length) const
{
    TEXT_TRACE(OP_FACTORY);
    // Only the class of this atom matters here, not its value. The caller owns the new atom.
    return new Atom(data, length);
}

template <class Atom>
ZS2Atom* TextAtom<Atom>::replicate() const
{
    TEXT_TRACE(OP_REPLICATE);
    // Starts as an empty atom and takes the value by assignment; the cast relies on Atom being
    // derived from this template. The caller owns the copy.
    Atom* atom = new Atom();
    *atom = static_cast<const Atom&>(*this);
    return atom;
}

#undef TEXT_TRACE
#undef TEXT_TRACE_CTOR

}  // namespace secs_detail

#endif

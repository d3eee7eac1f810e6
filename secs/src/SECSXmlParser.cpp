#include "SECSXmlParser.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <set>
#include <unordered_map>

#include "ZS2ItemDictionary.h"
#include "ZS2ItemType.h"
#include "ZS2MessageDictionary.h"
#include "ZS2MessageType.h"
#include "z_value.h"
#include "zellib.h"

namespace xc = XERCES_CPP_NAMESPACE;
using xc::DOMNode;

SECSXmlParser* SECSXmlParser::_xml_parser = nullptr;

namespace {

// A definition file needs no entity at all; a few are tolerated, an
// exponential or quadratic expansion is cut off here.
const XMLSize_t kEntityExpansionLimit = 100;

// Deepest nesting of anonymous lists in a body layout. Real layouts nest a
// handful of levels; the limit keeps a hostile file from exhausting the stack.
const unsigned kMaxListDepth = 64;

// Format names of the `type` attribute and of `format` elements. A name
// ending in x stands for every size of its kind; its code is the one the
// built-in definitions give such a group (I4, U4, F8).
struct FormatName {
    const char* name;
    unsigned mask;
    int code;
};

const FormatName kFormatNames[] = {
    {"list", ZS2_MASK_LIST, Z_LIST},
    {"binary", ZS2_MASK_BINARY, Z_BINARY},
    {"boolean", ZS2_MASK_BOOLEAN, Z_BOOLEAN},
    {"ascii", ZS2_MASK_ASCII, Z_ASCII},
    {"jis", ZS2_MASK_JIS, Z_JIS},
    {"unicode", ZS2_MASK_UNICODE, Z_UNICODE},
    {"intx", ZS2_MASK_INT1 | ZS2_MASK_INT2 | ZS2_MASK_INT4 | ZS2_MASK_INT8, Z_INT4},
    {"int1", ZS2_MASK_INT1, Z_INT1},
    {"int2", ZS2_MASK_INT2, Z_INT2},
    {"int4", ZS2_MASK_INT4, Z_INT4},
    {"int8", ZS2_MASK_INT8, Z_INT8},
    {"uintx", ZS2_MASK_UINT1 | ZS2_MASK_UINT2 | ZS2_MASK_UINT4 | ZS2_MASK_UINT8, Z_UINT4},
    {"uint1", ZS2_MASK_UINT1, Z_UINT1},
    {"uint2", ZS2_MASK_UINT2, Z_UINT2},
    {"uint4", ZS2_MASK_UINT4, Z_UINT4},
    {"uint8", ZS2_MASK_UINT8, Z_UINT8},
    {"floatx", ZS2_MASK_FLOAT4 | ZS2_MASK_FLOAT8, Z_FLOAT8},
    {"float4", ZS2_MASK_FLOAT4, Z_FLOAT4},
    {"float8", ZS2_MASK_FLOAT8, Z_FLOAT8},
};

// Attribute words of `message`.
struct Word {
    const char* text;
    unsigned value;
};

const Word kDirections[] = {{"HtoE", ZS2_DIR_HTOE}, {"EtoH", ZS2_DIR_ETOH}, {"BOTH", ZS2_DIR_BOTH}};
const Word kReplies[] = {{"true", 1}, {"TRUE", 1}, {"True", 1}, {"false", 0}, {"FALSE", 0}, {"False", 0}};
const Word kMultiModes[] = {
    {"yes", ZS2_MULTI_BLOCK},       {"YES", ZS2_MULTI_BLOCK},       {"Yes", ZS2_MULTI_BLOCK},
    {"inquire", ZS2_MULTI_INQUIRE}, {"INQUIRE", ZS2_MULTI_INQUIRE}, {"Inquire", ZS2_MULTI_INQUIRE},
    {"grant", ZS2_MULTI_GRANT},     {"GRANT", ZS2_MULTI_GRANT},     {"Grant", ZS2_MULTI_GRANT},
};

template <size_t N>
const Word* findWord(const Word (&table)[N], const std::string& text)
{
    for (const Word& word : table)
        if (text == word.text)
            return &word;
    return nullptr;
}

// The text of a Xerces string in the local code page, copied, so that it
// stays valid once the XML library is terminated.
std::string transcode(const XMLCh* text)
{
    if (!text)
        return std::string();
    char* local = xc::XMLString::transcode(text);
    std::string copy(local ? local : "");
    xc::XMLString::release(&local);
    return copy;
}

// The message of an exception from initializing or terminating the XML
// library, when its transcoding service may not be there: ASCII only.
std::string asciiText(const XMLCh* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

std::string nodeName(const DOMNode* node) { return transcode(node->getNodeName()); }
std::string nodeValue(const DOMNode* node) { return transcode(node->getNodeValue()); }

bool isText(const DOMNode* node)
{
    return node->getNodeType() == DOMNode::TEXT_NODE || node->getNodeType() == DOMNode::CDATA_SECTION_NODE;
}

// XML white space (blank, tab, carriage return, line feed) around an element
// text is the file's layout, not part of the name or format it holds:
// editors indent the text of <format> and <item> like the markup.
const char kWhiteSpace[] = " \t\r\n";

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

// The text of a text node without the white space around it.
std::string textOf(const DOMNode* node) { return trimmed(nodeValue(node)); }

// A DOM parser that notes for each element it makes the line on which its
// start tag ends: the scanner's position at the moment the element is made.
// The lines are kept in a table of the reader's own rather than as the
// elements' user data, which the DOM keeps in a table that costs much more
// to fill and to tear down.
class LineKeepingParser : public xc::XercesDOMParser {
public:
    explicit LineKeepingParser(std::unordered_map<const DOMNode*, unsigned long>& lines) : m_lines(lines) {}

    void startElement(const xc::XMLElementDecl& declaration, const unsigned int urlId, const XMLCh* const prefix,
                      const xc::RefVectorOf<xc::XMLAttr>& attributes, const XMLSize_t count, const bool isEmpty,
                      const bool isRoot) override
    {
        XercesDOMParser::startElement(declaration, urlId, prefix, attributes, count, isEmpty, isRoot);
        const xc::Locator* locator = getScanner() ? getScanner()->getLocator() : nullptr;
        DOMNode* element = getCurrentNode();
        if (locator && element && element->getNodeType() == DOMNode::ELEMENT_NODE)
            m_lines[element] = static_cast<unsigned long>(locator->getLineNumber());
    }

private:
    std::unordered_map<const DOMNode*, unsigned long>& m_lines;
};

// Reports an error about one place of the file: the text as given, then,
// through the same operation's tracer, where it is ("at FILE:LINE.", or
// "at FILE." when the line is not known), so that the error texts themselves
// stay as they have always been.
class Report {
public:
    Report(const _FunctionTracer& ft, const std::string& file, unsigned long line)
        : m_ft(ft), m_file(file), m_line(line)
    {
    }

    void error(const char* format, ...) const __attribute__((format(printf, 2, 3)))
    {
        std::string text;
        va_list args;
        va_start(args, format);
        z_vappendf(text, format, args);
        va_end(args);
        m_ft.error("%s", text.c_str());
        if (m_line)
            m_ft.error("at %s:%lu.\n", m_file.c_str(), m_line);
        else
            m_ft.error("at %s.\n", m_file.c_str());
    }

private:
    const _FunctionTracer& m_ft;
    const std::string& m_file;
    unsigned long m_line;
};

// The report about an element of the file.
Report at(const _FunctionTracer& ft, const std::string& file, unsigned long line)
{
    return Report(ft, file, line);
}

// Child elements in document order; comments and text are passed over.
DOMNode* elementFrom(DOMNode* node)
{
    while (node && node->getNodeType() != DOMNode::ELEMENT_NODE)
        node = node->getNextSibling();
    return node;
}

DOMNode* firstElement(const DOMNode* parent) { return elementFrom(parent->getFirstChild()); }
DOMNode* nextElement(const DOMNode* element) { return elementFrom(element->getNextSibling()); }

// Calls visit(name, value) for each attribute in the order of the element's
// attribute map; stops at the first negative result and returns it.
template <class Visit>
int forEachAttribute(const DOMNode* element, Visit visit)
{
    const xc::DOMNamedNodeMap* attributes = element->getAttributes();
    const XMLSize_t count = attributes ? attributes->getLength() : 0;
    for (XMLSize_t i = 0; i < count; ++i) {
        const DOMNode* attribute = attributes->item(i);
        int result = visit(nodeName(attribute), nodeValue(attribute));
        if (result < 0)
            return result;
    }
    return 0;
}

// A format name ends at its first blank or line break.
std::string cutFormatName(const std::string& text) { return text.substr(0, text.find_first_of(" \r\n")); }

const FormatName* findFormat(const std::string& name)
{
    for (const FormatName& format : kFormatNames)
        if (name == format.name)
            return &format;
    return nullptr;
}

// The default format of an item type written without `type`: the one an
// existing definition of that name has, while the new mask still allows it;
// otherwise the first single format the mask allows, in table order.
int defaultFormatFor(unsigned mask, const ZS2ItemType* existing)
{
    if (existing && (ZS2ItemType::formatBit(existing->defaultFormat()) & mask))
        return existing->defaultFormat();
    for (const FormatName& format : kFormatNames)
        if ((format.mask & (format.mask - 1)) == 0 && (format.mask & mask))
            return format.code;
    return Z_LIST;
}

// Decimal digits text[from, to) as a number below 256.
bool readByte(const std::string& text, size_t from, size_t to, unsigned& value)
{
    if (from >= to)
        return false;
    value = 0;
    for (size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > 255)
            return false;
    }
    return true;
}

// "S6F11" gives 0x060B. The first character is not examined, F may be lower case.
bool readStreamFunction(const std::string& text, unsigned& sf)
{
    const size_t f = text.find_first_of("Ff", 1);
    unsigned stream = 0;
    unsigned function = 0;
    if (f == std::string::npos || !readByte(text, 1, f, stream) || !readByte(text, f + 1, text.size(), function)) {
        z_printf("illegal stream function number %s", text.c_str());
        return false;
    }
    sf = stream << 8 | function;
    return true;
}

// The attributes of one `message` element as far as they have been read.
struct MessageAttributes {
    bool hasSf = false;
    unsigned sf = 0;
    std::string name;  // the sf text as written, once sf has been read
    int dir = ZS2_DIR_BOTH;
    bool wait = false;
    bool explicitReply = false;
    unsigned multi = ZS2_SINGLE_BLOCK;
    std::string category;
};

int readMessageAttribute(const Report& report, const std::string& attribute, const std::string& value,
                         MessageAttributes& message)
{
    const char* name = message.name.c_str();
    if (attribute == "sf") {
        if (!readStreamFunction(value, message.sf)) {
            report.error("StreamFunction is defined illegal stream-function number(%s).\n", value.c_str());
            return -1;
        }
        message.hasSf = true;
        message.name = value;
        // The attribute map lists its attributes by name, reply before sf: an
        // explicit reply is kept whatever the order.
        if (!message.explicitReply)
            message.wait = (message.sf & 1) != 0;
    } else if (attribute == "dir") {
        if (const Word* word = findWord(kDirections, value))
            message.dir = static_cast<int>(word->value);
        else
            report.error("Message(%s) is defined illegal direction(%s).\n", name, value.c_str());
    } else if (attribute == "reply") {
        if (const Word* word = findWord(kReplies, value)) {
            message.wait = word->value != 0;
            message.explicitReply = true;
        } else {
            report.error("Message(%s) is defined illegal reply:(%s).\n", name, value.c_str());
        }
    } else if (attribute == "multi") {
        if (const Word* word = findWord(kMultiModes, value))
            message.multi = word->value;
        else if (!readStreamFunction(value, message.multi))
            report.error("Message(%s) is defined illegal multi:(%s).\n", name, value.c_str());
    } else if (attribute == "category") {
        message.category = value;
    } else {
        report.error("Message(%s) is defined invalid attribute (%s).\n", name, attribute.c_str());
        return -1;
    }
    return 0;
}

// Keeps the first error the XML parser reports; warnings are passed over.
// Without it a malformed or truncated file would leave a partial document
// and no sign of the failure.
class ParseErrors : public xc::ErrorHandler {
public:
    void warning(const xc::SAXParseException&) override {}
    void error(const xc::SAXParseException& e) override { keep(e); }
    void fatalError(const xc::SAXParseException& e) override { keep(e); }
    void resetErrors() override { m_failed = false; }

    bool failed() const { return m_failed; }
    const std::string& message() const { return m_message; }
    unsigned long long line() const { return m_line; }
    unsigned long long column() const { return m_column; }

private:
    void keep(const xc::SAXParseException& e)
    {
        if (m_failed)
            return;
        m_failed = true;
        m_message = transcode(e.getMessage());
        m_line = e.getLineNumber();
        m_column = e.getColumnNumber();
    }

    bool m_failed = false;
    std::string m_message;
    unsigned long long m_line = 0;
    unsigned long long m_column = 0;
};

// The definition file is local configuration: nothing is fetched and no
// external entity is expanded. It has no grammar; the reader checks the
// element names itself, so there is no validation (which would also load an
// external DTD whatever the flag says) and no namespace processing (names are
// matched exactly, and its cost grows with the square of the nesting depth).
void configure(xc::XercesDOMParser& parser, xc::SecurityManager& security, ParseErrors& errors)
{
    parser.setValidationScheme(xc::XercesDOMParser::Val_Never);
    parser.setDoNamespaces(false);
    parser.setDoSchema(false);
    parser.setLoadSchema(false);
    parser.setValidationSchemaFullChecking(false);
    parser.setLoadExternalDTD(false);
    parser.setDisableDefaultEntityResolution(true);
    parser.setCreateEntityReferenceNodes(false);
    parser.setDoXInclude(false);
    security.setEntityExpansionLimit(kEntityExpansionLimit);
    parser.setSecurityManager(&security);
    parser.setErrorHandler(&errors);
}

struct XmlRelease {
    void operator()(XMLCh* text) const { xc::XMLString::release(&text); }
};

// How many anonymous lists, this one included, enclose a `list` element.
unsigned listDepth(const DOMNode* list)
{
    unsigned depth = 0;
    for (; list && depth <= kMaxListDepth && nodeName(list) == "list"; list = list->getParentNode())
        ++depth;
    return depth;
}

}  // namespace

SECSXmlParser::SECSXmlParser(const char* fileName) : m_fileName(fileName ? fileName : "")
{
    Z_TRACE_CTOR("SECSXmlParser::SECSXmlParser");
}

SECSXmlParser* SECSXmlParser::instance()
{
    Z_TRACE("SECSXmlParser::instance");
    if (!_xml_parser)
        _xml_parser = new (std::nothrow) SECSXmlParser;
    return _xml_parser;
}

int SECSXmlParser::parseMessage(const char* path)
{
    Z_TRACE("SECSXmlParser::parseMessage");
    if (init(path) < 0)
        return -1;
    const int result = parse();
    if (result >= 0)
        linkInquiries();
    publish();
    fini();
    return result;
}

int SECSXmlParser::init(const char* path)
{
    Z_TRACE("SECSXmlParser::init");
    m_inquiries.clear();
    // The list references of an earlier reading, resolved or not, are not
    // linked again.
    m_refItems.clear();
    m_fileName = path ? path : "";
    try {
        xc::XMLPlatformUtils::Initialize();
    } catch (const xc::XMLException& e) {
        _ft.error("Xerces-c Initialization exception message: %s.\n", asciiText(e.getMessage()).c_str());
        return -1;
    }
    return 0;
}

int SECSXmlParser::fini()
{
    Z_TRACE("SECSXmlParser::fini");
    int result = 0;
    try {
        xc::XMLPlatformUtils::Terminate();
    } catch (const xc::XMLException& e) {
        _ft.error("Xerces-c Finalize exception message: %s.\n", asciiText(e.getMessage()).c_str());
        result = -1;
    }
    m_inquiries.clear();
    m_lines.clear();
    return result;
}

int SECSXmlParser::parse()
{
    Z_TRACE("SECSXmlParser::parse");
    // A directory, a device or a pipe is no definition file: reading one
    // could block for ever.
    std::error_code failure;
    if (!std::filesystem::is_regular_file(m_fileName, failure)) {
        _ft.error("The definition file is not a regular file (%s).\n", m_fileName.c_str());
        return -1;
    }
    try {
        // Destroyed in reverse order: the parser (and its document) first.
        xc::SecurityManager security;
        ParseErrors errors;
        m_lines.clear();
        LineKeepingParser parser(m_lines);
        configure(parser, security, errors);
        // Read as a local file even when the name looks like a URL.
        std::unique_ptr<XMLCh, XmlRelease> path(xc::XMLString::transcode(m_fileName.c_str()));
        xc::LocalFileInputSource source(path.get());
        parser.parse(source);
        if (errors.failed()) {
            Report(_ft, m_fileName, static_cast<unsigned long>(errors.line()))
                .error("Xerces-c Parsing error at line %llu column %llu: %s.\n", errors.line(), errors.column(),
                       errors.message().c_str());
            return -1;
        }
        xc::DOMDocument* document = parser.getDocument();
        if (!document) {
            Report(_ft, m_fileName, 0).error("Parsed document is null.\n");
            return 0;
        }
        return parseElements(document->getDocumentElement());
    } catch (const xc::XMLException& e) {
        Report(_ft, m_fileName, 0)
            .error("Xerces-c Parsing exception message: %s.\n", transcode(e.getMessage()).c_str());
    } catch (...) {
        Report(_ft, m_fileName, 0).error("Unexpected Exception.\n");
    }
    return -1;
}

unsigned long SECSXmlParser::lineOf(const DOMNode* node) const
{
    const auto line = m_lines.find(node);
    return line == m_lines.end() ? 0 : line->second;
}

int SECSXmlParser::parseElements(DOMNode* root)
{
    Z_TRACE("SECSXmlParser::parseElements");
    if (!root) {
        Report(_ft, m_fileName, 0).error("Node is null.\n");
        return -1;
    }
    const std::string rootName = nodeName(root);
    if (rootName != "secs") {
        at(_ft, m_fileName, lineOf(root)).error("Illegal node name <%s>.\n", rootName.c_str());
        return -1;
    }
    int result = 0;
    for (DOMNode* child = firstElement(root); child; child = nextElement(child)) {
        const std::string name = nodeName(child);
        if (name == "itemTypes") {
            result = parseItemTypesElement(child);
        } else if (name == "messages") {
            result = parseMessagesElement(child);
        } else {
            at(_ft, m_fileName, lineOf(child)).error("Ignore element name <%s>.\n", name.c_str());
            continue;
        }
        if (result < 0)
            return result;
    }
    resolveReferences(_ft);
    return result;
}

// Appends the members named by the list item types of this reading (init
// drops those of earlier readings). A member the list already holds as often
// as the file names it is not appended again: every device initialization
// reads the file again, and the lists must stay as one reading makes them.
void SECSXmlParser::resolveReferences(const _FunctionTracer& ft)
{
    ZS2ItemDictionary* items = ZS2ItemDictionary::instance();
    for (const RefItems& record : m_refItems) {
        const Report atItemType(ft, m_fileName, record.m_line);
        ZS2ItemType* found = items ? items->find(record.m_name) : nullptr;
        if (!found) {
            atItemType.error("The item was not found (%s).\n", record.m_name.c_str());
            continue;
        }
        if (!found->isList()) {
            atItemType.error("The item was not list (%s).\n", record.m_name.c_str());
            continue;
        }
        ZS2Itemtypes* list = static_cast<ZS2Itemtypes*>(found);
        // Per definition, the members the list held before that the record
        // has not named yet: a name that finds one uses it up, any other is
        // appended. Counted once, so that linking takes time in proportion
        // to the members, not to their square.
        std::unordered_map<const ZS2ItemType*, long> unnamed;
        for (const ZS2ItemType* member : list->members())
            ++unnamed[member];
        for (size_t i = 0; i < record.m_items.size(); ++i) {
            const std::string& name = record.m_items[i];
            ZS2ItemType* member = items->find(name);
            if (!member) {
                const unsigned long line = i < record.m_itemLines.size() ? record.m_itemLines[i] : 0;
                Report(ft, m_fileName, line).error("The item was not found (%s).\n", name.c_str());
                continue;
            }
            long& held = unnamed[member];
            if (held > 0)
                --held;
            else
                list->add(member);
        }
    }
}

int SECSXmlParser::parseItemTypesElement(DOMNode* element)
{
    Z_TRACE("SECSXmlParser::parseItemTypesElement");
    for (DOMNode* child = firstElement(element); child; child = nextElement(child)) {
        const std::string name = nodeName(child);
        if (name != "itemType") {
            at(_ft, m_fileName, lineOf(child)).error("Invalid element name %s.\n", name.c_str());
            continue;
        }
        const int result = parseItemType(child);
        if (result < 0)
            return result;
    }
    return 0;
}

int SECSXmlParser::parseItemType(DOMNode* element)
{
    Z_TRACE("SECSXmlParser::parseItemType");
    const Report here = at(_ft, m_fileName, lineOf(element));
    RefItems record;
    record.m_line = lineOf(element);
    bool typed = false;
    int defaultFormat = Z_LIST;
    int result = forEachAttribute(element, [&](const std::string& attribute, const std::string& value) {
        if (attribute == "name") {
            record.m_name = value;
        } else if (attribute == "type") {
            const FormatName* format = findFormat(cutFormatName(value));
            if (!format) {
                here.error("ItemType(%s) is defined invalid default faormat (%s).\n", record.m_name.c_str(),
                           value.c_str());
                return -1;
            }
            defaultFormat = format->code;
            typed = true;
        } else {
            here.error("ItemType(%s) is defined invalid attribute (%s).\n", record.m_name.c_str(), attribute.c_str());
            return -1;
        }
        return 0;
    });
    if (result < 0)
        return result;
    if (record.m_name.empty()) {
        here.error("ItemType() is defined without name.\n");
        return -1;
    }
    unsigned mask = 0;
    for (DOMNode* child = firstElement(element); child; child = nextElement(child)) {
        const std::string name = nodeName(child);
        if (name != "format") {
            at(_ft, m_fileName, lineOf(child))
                .error("ItemType(%s) has invalid element name %s.\n", record.m_name.c_str(), name.c_str());
            continue;
        }
        const unsigned format = parseFormat(child, record);
        if (!format)
            return -1;
        mask |= format;
    }
    ZS2ItemDictionary* items = ZS2ItemDictionary::instance();
    if (!items)
        return -1;
    if (!typed)
        defaultFormat = defaultFormatFor(mask, items->find(record.m_name));
    const bool list = (mask & ZS2_MASK_LIST) && !record.m_items.empty();
    items->add(record.m_name, mask, static_cast<unsigned>(defaultFormat), list);
    if (list)
        m_refItems.push_back(record);
    return 0;
}

unsigned SECSXmlParser::parseFormat(DOMNode* element, RefItems& record)
{
    Z_TRACE("SECSXmlParser::parseFormat");
    unsigned mask = 0;
    for (DOMNode* child = element->getFirstChild(); child; child = child->getNextSibling()) {
        if (isText(child)) {
            const std::string name = cutFormatName(textOf(child));
            if (name.empty())
                continue;
            const FormatName* format = findFormat(name);
            if (!format) {
                at(_ft, m_fileName, lineOf(element)).error("Item format was not found (%s).\n", name.c_str());
                return 0;
            }
            mask = format->mask;
        } else if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
            const std::string name = nodeName(child);
            if (name == "list")
                parseListName(child, record);
            else
                at(_ft, m_fileName, lineOf(child)).error("Invalid element name <%s>.\n", name.c_str());
        }
    }
    if (!mask)
        at(_ft, m_fileName, lineOf(element)).error("Item format was not found (%s).\n", "");
    return mask;
}

int SECSXmlParser::parseListName(DOMNode* element, RefItems& record)
{
    Z_TRACE("SECSXmlParser::parseListName");
    for (DOMNode* child = firstElement(element); child; child = nextElement(child)) {
        const std::string name = nodeName(child);
        if (name != "item") {
            at(_ft, m_fileName, lineOf(child)).error("Invalid element name <%s>.\n", name.c_str());
            continue;
        }
        for (DOMNode* text = child->getFirstChild(); text; text = text->getNextSibling()) {
            const std::string member = isText(text) ? textOf(text) : std::string();
            if (member.empty())
                continue;
            record.m_items.push_back(member);
            record.m_itemLines.push_back(lineOf(child));
        }
    }
    return 0;
}

int SECSXmlParser::parseMessagesElement(DOMNode* element)
{
    Z_TRACE("SECSXmlParser::parseMessagesElement");
    for (DOMNode* child = firstElement(element); child; child = nextElement(child)) {
        const std::string name = nodeName(child);
        if (name != "message") {
            at(_ft, m_fileName, lineOf(child)).error("Invalid element name <%s>.\n", name.c_str());
            continue;
        }
        const int result = parseMessage(child);
        if (result < 0)
            return result;
    }
    return 0;
}

int SECSXmlParser::parseMessage(DOMNode* element)
{
    Z_TRACE("SECSXmlParser::parseMessage");
    const Report here = at(_ft, m_fileName, lineOf(element));
    MessageAttributes attributes;
    int result = forEachAttribute(element, [&](const std::string& attribute, const std::string& value) {
        return readMessageAttribute(here, attribute, value, attributes);
    });
    if (result < 0)
        return result;
    if (!attributes.hasSf) {
        here.error("Message() is defined without sf.\n");
        return -1;
    }
    if (!ZS2MessageDictionary::instance())
        return -1;
    std::unique_ptr<ZS2MessageType> definition(new ZS2MessageType(
        attributes.sf, attributes.dir, attributes.wait, attributes.category, attributes.multi));
    for (DOMNode* child = firstElement(element); child; child = nextElement(child)) {
        const std::string name = nodeName(child);
        if (name != "body") {
            at(_ft, m_fileName, lineOf(child))
                .error("Message(%s) has invalid element name <%s>.\n", attributes.name.c_str(), name.c_str());
            continue;
        }
        result = parseBody(child, definition.get());
        if (result < 0)
            return result;
    }
    // Recorded only once complete, so that no record outlives its definition.
    recordInquiry(definition.get());
    m_definitions.push_back(definition.release());
    return 0;
}

int SECSXmlParser::parseBody(DOMNode* element, ZS2MessageType* definition)
{
    Z_TRACE("SECSXmlParser::parseBody");
    if (!definition)
        return -1;
    m_reading = definition;
    const int result = parseLayout(_ft, element, definition->body());
    m_reading = nullptr;
    return result;
}

int SECSXmlParser::parseList(DOMNode* element, ZS2Itemtypes* list)
{
    Z_TRACE("SECSXmlParser::parseList");
    if (!list || !m_reading)
        return -1;
    if (listDepth(element) > kMaxListDepth) {
        at(_ft, m_fileName, lineOf(element)).error("The list is nested deeper than %u levels.\n", kMaxListDepth);
        return -1;
    }
    return parseLayout(_ft, element, *list);
}

// The members of a body or of an anonymous list, in document order. Every
// anonymous list definition belongs to the message definition being read
// before it is filled, so it is freed with it even when this fails.
int SECSXmlParser::parseLayout(const _FunctionTracer& ft, DOMNode* element, ZS2Itemtypes& layout)
{
    for (DOMNode* child = firstElement(element); child; child = nextElement(child)) {
        const std::string name = nodeName(child);
        if (name == "list") {
            ZS2Itemtypes* list = m_reading->newList();
            const int result = parseList(child, list);
            if (result < 0)
                return result;
            layout.add(list);
        } else if (name == "item") {
            ZS2ItemType* item = parseItem(child);
            if (!item)
                return -1;
            layout.add(item);
        } else {
            at(ft, m_fileName, lineOf(child)).error("Invalid element name <%s>.\n", name.c_str());
        }
    }
    return 0;
}

ZS2ItemType* SECSXmlParser::parseItem(DOMNode* element)
{
    Z_TRACE("SECSXmlParser::parseItem");
    ZS2ItemDictionary* items = ZS2ItemDictionary::instance();
    const Report here = at(_ft, m_fileName, lineOf(element));
    bool named = false;
    for (DOMNode* child = element->getFirstChild(); child; child = child->getNextSibling()) {
        const std::string name = isText(child) ? textOf(child) : std::string();
        if (name.empty())
            continue;
        named = true;
        if (ZS2ItemType* found = items ? items->find(name) : nullptr)
            return found;
        here.error("The item was not found (%s).\n", name.c_str());
    }
    if (!named)
        here.error("The item was not found (%s).\n", "");
    return nullptr;
}

// Multi-block messages join the record of the stream whose inquiry they
// need; an inquiry message becomes the inquiry of its own stream's record.
void SECSXmlParser::recordInquiry(ZS2MessageType* definition)
{
    const unsigned sf = definition->sfnum();
    if (definition->isInquire()) {
        if ((sf >> 8) > 127)
            return;
        InquiryRecord& record = m_inquiries.emplace(sf >> 8, InquiryRecord{sf, nullptr, {}}).first->second;
        record.m_sfnum = sf;
        record.m_inquiry = definition;
    } else if (definition->multi() == ZS2_MULTI_BLOCK) {
        const unsigned inquiry = definition->inqNum() ? definition->inqNum() : (sf & 0xFF00);
        if ((inquiry >> 8) > 127)
            return;
        InquiryRecord& record = m_inquiries.emplace(inquiry >> 8, InquiryRecord{inquiry, nullptr, {}}).first->second;
        record.m_members.push_back(definition);
    }
}

// SEMI E5 multi-block protocol: a message sent in several blocks is preceded
// by its stream's inquiry, which the next function grants. The inquiry and
// grant are those the dictionary will hold once this reading is published:
// the file's own definition of that stream and function, or else the stored one.
void SECSXmlParser::linkInquiries()
{
    ZS2MessageDictionary* messages = ZS2MessageDictionary::instance();
    if (!messages)
        return;
    for (auto& entry : m_inquiries) {
        InquiryRecord& record = entry.second;
        const ZS2MessageType* inquiry = record.m_inquiry ? record.m_inquiry : ownDefinition(record.m_sfnum);
        if (!inquiry)
            inquiry = messages->search(record.m_sfnum);
        if (!inquiry || !inquiry->isInquire())
            continue;
        makeGrant(inquiry->sfnum() + 1);
        for (ZS2MessageType* member : record.m_members)
            member->inqNum(inquiry->sfnum());
    }
}

// The file's last definition of sf (a later one replaces an earlier one when
// published), or null.
ZS2MessageType* SECSXmlParser::ownDefinition(unsigned sf) const
{
    for (auto it = m_definitions.rbegin(); it != m_definitions.rend(); ++it)
        if ((*it)->sfnum() == sf)
            return *it;
    return nullptr;
}

// The file's own definition is changed before it is published; a stored one
// is shared with the threads decoding with it, so a grant copy of it is
// published in its place when it is no grant yet.
void SECSXmlParser::makeGrant(unsigned sf)
{
    if (ZS2MessageType* own = ownDefinition(sf)) {
        own->setGrant();
        return;
    }
    ZS2MessageDictionary* messages = ZS2MessageDictionary::instance();
    const ZS2MessageType* stored = messages ? messages->search(sf) : nullptr;
    if (!stored || stored->isGrant())
        return;
    std::unique_ptr<ZS2MessageType> grant(new ZS2MessageType(*stored));
    grant->setGrant();
    m_definitions.push_back(grant.release());
}

// Hands the file's message definitions to the message dictionary. Of several
// definitions of one stream and function only the last counts, as if each
// replaced the one before; the others are dropped here, and a definition the
// same as the stored one is dropped by the dictionary.
void SECSXmlParser::publish()
{
    m_inquiries.clear();
    ZS2MessageDictionary* messages = ZS2MessageDictionary::instance();
    std::set<unsigned> published;
    for (auto it = m_definitions.rbegin(); it != m_definitions.rend(); ++it) {
        if (messages && published.insert((*it)->sfnum()).second)
            messages->add(*it);
        else
            delete *it;
    }
    m_definitions.clear();
}

// Reader of the XML message-definition file (default name "secs.xml"): adds
// item definitions and message definitions to the two process-wide
// dictionaries, changes item definitions in place and replaces message
// definitions of the same stream and function (the built-in ones included).
//
// Ownership: everything read is handed to the dictionaries; the parser keeps
// only the file name and, while one file is read, the list item types whose
// members are linked once the whole file is known, and the message
// definitions of the file. Those are handed to the message dictionary at the
// end of the reading, once their inquiries are linked, so that no stored
// definition is changed; one the same as the stored definition changes
// nothing there.
//
// Names and formats are read from element text without the white space
// around them, so that an indented file reads as the compact one. Every error
// the reader logs about the file is followed by a record of the operation's
// own naming the place: "at FILE:LINE." (the line on which the offending
// element's start tag ends), or "at FILE." where no element is known.
//
// Thread safety: the parser has none. The file is read in the thread that
// initializes a device, while other devices may decode with the definitions;
// two readings must not run at the same time.
#ifndef SECSXMLPARSER_H
#define SECSXMLPARSER_H

#include <xercesc/util/XercesDefs.hpp>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
XERCES_CPP_NAMESPACE_END

struct _FunctionTracer;
class ZS2ItemType;
class ZS2Itemtypes;
class ZS2MessageType;

// A list item type of the file and the names of its members, in document
// order; its members are appended once the whole file has been read. The
// lines of the item type's element and of each member's element (0 when not
// known) go with the errors found then.
struct RefItems {
    std::string m_name;
    std::vector<std::string> m_items;
    unsigned long m_line = 0;
    std::vector<unsigned long> m_itemLines;
};

class SECSXmlParser {
public:
    typedef XERCES_CPP_NAMESPACE_QUALIFIER DOMNode DOMNode;

    explicit SECSXmlParser(const char* fileName = 0);

    // The process-wide parser, created at the first call and never destroyed.
    static SECSXmlParser* instance();

    // Reads the file at path and registers its definitions: 0, or negative
    // on failure. Definitions registered before a failure stay registered.
    int parseMessage(const char* path);

protected:
    int init(const char* path);
    int fini();
    int parse();
    int parseElements(DOMNode* root);
    int parseItemTypesElement(DOMNode* element);
    int parseItemType(DOMNode* element);
    unsigned parseFormat(DOMNode* element, RefItems& record);
    int parseListName(DOMNode* element, RefItems& record);
    int parseMessagesElement(DOMNode* element);
    int parseMessage(DOMNode* element);
    int parseBody(DOMNode* element, ZS2MessageType* definition);
    int parseList(DOMNode* element, ZS2Itemtypes* list);
    ZS2ItemType* parseItem(DOMNode* element);

private:
    // The multi-block messages of one stream and the inquiry they depend on.
    struct InquiryRecord {
        unsigned m_sfnum;
        ZS2MessageType* m_inquiry;
        std::vector<ZS2MessageType*> m_members;
    };

    int parseLayout(const _FunctionTracer& ft, DOMNode* element, ZS2Itemtypes& layout);
    void resolveReferences(const _FunctionTracer& ft);
    void recordInquiry(ZS2MessageType* definition);
    void linkInquiries();
    ZS2MessageType* ownDefinition(unsigned sf) const;
    void makeGrant(unsigned sf);
    void publish();

    // The line of an element of the file being read, 0 when unknown.
    unsigned long lineOf(const DOMNode* node) const;

    std::string m_fileName;
    // The line of every element of the document being read.
    std::unordered_map<const DOMNode*, unsigned long> m_lines;
    std::vector<RefItems> m_refItems;
    // Per stream number 0 to 127, only while one file is read.
    std::map<unsigned, InquiryRecord> m_inquiries;
    // The message definitions of the file in document order, owned by the
    // parser until publish() hands them to the message dictionary.
    std::vector<ZS2MessageType*> m_definitions;
    // The definition whose body is being read: it owns the anonymous lists.
    ZS2MessageType* m_reading = nullptr;

    static SECSXmlParser* _xml_parser;
};

#endif

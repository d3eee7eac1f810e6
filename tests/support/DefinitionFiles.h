// Test and benchmark support: definition files generated at any size.
#ifndef SECS_TEST_DEFINITIONFILES_H
#define SECS_TEST_DEFINITIONFILES_H

#include <string>

// The name of member i of the list item type of listTypeFile.
inline std::string memberName(unsigned i) { return "MEMBER" + std::to_string(i); }

// A definition file of `members` plain item types (MEMBER0, MEMBER1, ...,
// ASCII) and one list item type, BIGLIST, that names each of them once, in
// that order; one element a line.
inline std::string listTypeFile(unsigned members)
{
    std::string file = "<secs>\n<itemTypes>\n";
    for (unsigned i = 0; i < members; ++i)
        file += "<itemType name=\"" + memberName(i) + "\" type=\"ascii\"><format>ascii</format></itemType>\n";
    file += "<itemType name=\"BIGLIST\" type=\"list\"><format>list\n<list>\n";
    for (unsigned i = 0; i < members; ++i)
        file += "<item>" + memberName(i) + "</item>\n";
    return file + "</list></format></itemType>\n</itemTypes>\n</secs>\n";
}

#endif

// DecodeInput: the input of secs-decode cut into messages. Hexadecimal text
// is cut into messages by blank lines and lines; an HSMS byte stream is cut
// into its frames by their length prefixes. Only the framing is read here:
// whether a definition takes a message is the decoder's question.
#ifndef SECS_TOOLS_DECODEINPUT_H
#define SECS_TOOLS_DECODEINPUT_H

#include <cstddef>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "HexInput.h"

namespace secs_tools {

typedef std::vector<unsigned char> Bytes;

const size_t kHeaderSize = 10;

// True when the bytes are a 10-byte message header followed by no body or
// by exactly one item, the members of its lists included, that ends at the
// last byte. A SECS-II body is a single item, so such bytes cannot be the
// first part of a longer message.
inline bool isCompleteMessage(const Bytes& bytes)
{
    if (bytes.size() < kHeaderSize)
        return false;
    size_t at = kHeaderSize, pending = bytes.size() > kHeaderSize ? 1 : 0;
    while (pending > 0) {
        // Format code in bits 7 to 2 (0 is a list), the number of length bytes in bits 1 and 0.
        size_t lengthBytes = at < bytes.size() ? bytes[at] & 3 : 0;
        if (lengthBytes == 0 || bytes.size() - at - 1 < lengthBytes)
            return false;
        bool list = (bytes[at] >> 2) == 0;
        size_t length = 0;
        for (size_t i = 1; i <= lengthBytes; ++i)
            length = length << 8 | bytes[at + i];
        at += 1 + lengthBytes;
        --pending;
        if (!list && bytes.size() - at < length)
            return false;
        pending += list ? length : 0;
        at += list ? 0 : length;
    }
    return at == bytes.size();
}

// One message of a text: the number of its first line (from 1) and its bytes.
struct TextMessage {
    int line;
    Bytes bytes;
};

struct TextLine {
    int number;
    std::string text;
};

// One block of non-blank lines: one message per line when every line holds
// a complete message by itself, otherwise the whole block is one message
// (a hexadecimal dump wrapped over several lines). False when the block is
// not hexadecimal bytes.
inline bool splitBlock(const std::vector<TextLine>& block, std::vector<TextMessage>& out)
{
    std::vector<TextMessage> lines;
    for (const TextLine& line : block) {
        TextMessage message{line.number, {}};
        if (!parseHex(line.text, message.bytes) || !isCompleteMessage(message.bytes))
            break;
        lines.push_back(std::move(message));
    }
    if (lines.size() == block.size()) {
        out.insert(out.end(), lines.begin(), lines.end());
        return true;
    }
    std::string text;
    for (const TextLine& line : block)
        text += line.text + "\n";
    TextMessage whole{block.front().number, {}};
    if (!parseHex(text, whole.bytes))
        return false;
    out.push_back(std::move(whole));
    return true;
}

// Cuts hexadecimal text into messages: blank lines separate blocks, and each
// block is cut by splitBlock. False, with badLine the first line of the
// block, when a block is not hexadecimal bytes; the messages before it are
// in out.
inline bool splitMessages(const std::string& text, std::vector<TextMessage>& out, int& badLine)
{
    std::istringstream in(text);
    std::vector<TextLine> block;
    std::string line;
    // The end of the text ends the last block as a blank line does.
    for (int number = 1; std::getline(in, line) || !block.empty(); ++number) {
        bool blank = line.find_first_not_of(" \t\r\n") == std::string::npos;
        if (!blank) {
            block.push_back({number, line});
            line.clear();
            continue;
        }
        if (!block.empty() && !splitBlock(block, out)) {
            badLine = block.front().number;
            return false;
        }
        block.clear();
    }
    return true;
}

// One frame of an HSMS byte stream: the offset of its length prefix in the
// stream, and the message after the prefix (10 header bytes, then the body).
struct HsmsFrame {
    size_t offset;
    Bytes message;
};

// Cuts an HSMS byte stream (each frame a 4-byte big-endian length, then as
// many bytes) into frames. False, with the problem and its byte offset,
// when the last frame is cut short or a length cannot be true; the frames
// before it are in out.
inline bool splitFrames(const Bytes& stream, std::vector<HsmsFrame>& out, std::string& problem)
{
    for (size_t at = 0; at < stream.size();) {
        size_t left = stream.size() - at;
        std::string where = "byte " + std::to_string(at) + ": ";
        if (left < 4) {
            problem = where + "frame cut short: " + std::to_string(left) + " of the 4 length bytes";
            return false;
        }
        size_t length = size_t(stream[at]) << 24 | size_t(stream[at + 1]) << 16 | size_t(stream[at + 2]) << 8 |
                        stream[at + 3];
        if (length < kHeaderSize) {
            problem = where + "frame length " + std::to_string(length) + ", shorter than the 10-byte message header";
            return false;
        }
        if (left - 4 < length) {
            problem = where + "frame length " + std::to_string(length) + ", only " + std::to_string(left - 4) +
                      " bytes follow";
            return false;
        }
        out.push_back({at, Bytes(stream.begin() + at + 4, stream.begin() + at + 4 + length)});
        at += 4 + length;
    }
    return true;
}

}  // namespace secs_tools

#endif

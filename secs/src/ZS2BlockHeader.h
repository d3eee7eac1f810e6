// The 10-byte SECS message header (SEMI E5/E4), held exactly as on the wire:
//
//   byte 0..1  R-bit (bit 15) and the 15-bit device id, big-endian
//   byte 2     W-bit (bit 7, a reply is expected) and the stream (7 bits)
//   byte 3     function (odd: primary message)
//   byte 4..5  E-bit (bit 15, last block) and the 15-bit block number
//   byte 6..7  source: upper half of the system bytes
//   byte 8..9  transaction: lower half of the system bytes
//
// HSMS (SEMI E37) reads bytes 4 and 5 as PType and SType; those are reached
// through bytes(). A header is a plain value; it owns nothing and is not
// synchronised.
#ifndef ZS2BLOCKHEADER_H
#define ZS2BLOCKHEADER_H

class ZS2BlockHeader {
public:
    enum { SIZE = 10 };

    // All ten bytes zero.
    ZS2BlockHeader();
    // A copy of the ten bytes at `bytes`.
    explicit ZS2BlockHeader(const unsigned char* bytes);

    unsigned char* bytes() { return m_header; }
    const unsigned char* bytes() const { return m_header; }

    bool isReverse() const;
    void setReverse(bool on);
    int getDeviceId() const;                // 15 bits
    void setDeviceId(int id);               // keeps the R-bit
    bool isWait() const;
    void setWait(bool on);
    int getStream() const;                  // 0 to 127
    void setStream(int stream);             // keeps the W-bit
    int getFunction() const;                // 0 to 255
    void setFunction(int function);
    bool isPrimary() const;                 // the function is odd
    bool isEndBit() const;
    void setEndBit(bool on);
    int getBlock() const;                   // 15 bits
    void setBlock(int block);               // keeps the E-bit
    int getSource() const;                  // bytes 6 and 7
    void setSource(int source);
    int getTransaction() const;             // bytes 8 and 9
    void setTransaction(int transaction);
    // Bytes 6 to 9 as one big-endian number: source in the upper half.
    unsigned int getSystemBytes() const;
    void setSystemBytes(unsigned int systemBytes);

    // Logs the fields at debug priority, one log call per field.
    void dump() const;

private:
    unsigned char m_header[SIZE];
};

#endif

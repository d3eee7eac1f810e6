// The configuration record of one connection. The application (or the Java
// binding) fills one of the two extensions, SocketParameter for HSMS or
// SerialParameter for SECS-I, and hands it to ZS2Device::initialize as a
// DeviceParameter*. The device reads the common fields; the driver that
// `protocol` selects reads them too and then the link fields of its own
// extension, which follow the common ones.
//
// Plain records: no virtual operations, no pointers. Nothing keeps a
// reference to a record after initialize returns; the drivers copy or
// convert the text fields they use. All texts are NUL-terminated.
#ifndef DEVICEPARAMETER_H
#define DEVICEPARAMETER_H

struct DeviceParameter {
    char xmlFile[256];   // the XML message-definition file; a missing file is no error
    int deviceId;        // 15 bits used; in HSMS the session id
    int sourceId;        // upper half of the system bytes of outgoing primaries
    int protocol;        // 1: HSMS; any other value: SECS-I
    int isHost;          // nonzero: host role; zero: equipment role
    int hexDump;         // nonzero: the driver logs the link traffic as hexadecimal dumps
    int t3;              // reply timer T3, milliseconds
    int linktestTime;    // idle time after which an HSMS linktest is sent, ms; 0: never

protected:
    // The common defaults with the given protocol. Only the extensions
    // construct the record: the drivers read the link fields behind it, so a
    // DeviceParameter on its own is never a valid configuration.
    explicit DeviceParameter(int protocolCode);
};

// HSMS (SEMI E37) over TCP/IP.
//
// `mode` is 0 (active: connect to ipAddress:port) after default construction.
// Without a default the record would reach the driver with an undefined
// mode; active is the harmless choice, because an application that wants to
// listen on every local interface must say so by setting 1 (passive).
struct SocketParameter : DeviceParameter {
    int mode;                 // 1: passive (listen on every interface); 0: active;
                              // 2: passive, listening on ipAddress only (127.0.0.1, say)
    int port;                 // TCP port; its low 16 bits are used; passive 0: a free port
    char ipAddress[256];      // host name or dotted address of the passive peer (active mode)
    int t5;                   // connect separation, ms: pause between connection attempts
    int t6;                   // control transaction time-out, ms
    int t7;                   // not-selected time-out, ms
    int t8;                   // network inter-character time-out, ms
    int reserved;             // not read by the library
    char reservedText[256];   // not read by the library

    // Protocol 1, port 5000, ipAddress this host's name ("localhost" when it
    // cannot be had), T5 10 s, T6 5 s, T7 10 s, T8 5 s.
    SocketParameter();
};

// SECS-I (SEMI E4) over an RS-232 line.
//
// dataBits and stopBits are 0 after default construction, with which the
// port cannot be configured: the creator must set them (usually 8 and 1).
struct SerialParameter : DeviceParameter {
    char port[16];     // name of the serial device
    int baudRate;      // 300, 600, 1200, 2400, 4800, 9600, 19200 or 38400 bit/s
    char parity[8];    // "none"/"NONE", "odd"/"ODD" or "even"/"EVEN"
    int dataBits;      // 4 to 8
    int stopBits;      // 1 or 2
    int t1;            // read interval, ms: a longer pause ends one read, one burst of bytes
    int retryLimit;    // repeated attempts allowed for one block
    int t2;            // protocol timer T2, ms: wait for EOT after ENQ, for ACK after a block
    int t4;            // inter-block timer T4, ms, handed to the SECS-I receiver
    int interCharacterTimeout;   // SEMI E4 T1, ms: the longest pause between two
                                 // bytes of a block before it is given up as short;
                                 // half of t2 at most

    // Protocol 0, port empty, 9600 bit/s, no parity, t1 15 ms, 3 retries,
    // T2 10 s, T4 45 s, inter-character time-out 0.5 s (SEMI E4's T1).
    SerialParameter();
};

#endif

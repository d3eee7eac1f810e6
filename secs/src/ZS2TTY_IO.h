// The serial device of a SECS-I driver: an ACE device-I/O object (the open
// descriptor and the device address), opened by the ACE device connector,
// with a configuration operation of its own that sets exactly what a SEMI E4
// line needs and leaves every other setting of the port as it was.
//
// On POSIX systems the port is a termios device (an RS-232 port, a USB
// serial adapter or a pseudo-terminal). Reads never block: the driver waits
// for characters with awaitInput() and keeps the inter-character interval
// itself, so that closing the driver can wake a reading thread at once.
//
// Ownership: the descriptor belongs to the object once the connector has
// opened it; close() (of the ACE base) releases it. Copies share the
// descriptor, as ACE's I/O objects do.
//
// Threads: control() by the thread that opens the port; awaitInput() and the
// reads by the driver's reading thread; writes by any thread under the
// driver's write lock.
#ifndef ZS2TTY_IO_H
#define ZS2TTY_IO_H

#include <ace/TTY_IO.h>

class ZS2TTY_IO : public ACE_TTY_IO {
public:
    enum Input { READY, TIMEOUT, WOKEN, LOST };

    ZS2TTY_IO() = default;
    ZS2TTY_IO(const ZS2TTY_IO&) = default;
    ZS2TTY_IO& operator=(const ZS2TTY_IO&) = default;

    // Command SETPARAMS (0) configures the open port from parameters: the
    // baud rate (300, 600, 1200, 2400, 4800, 9600, 19200 or 38400), the data
    // bits (5 to 8; a POSIX port has no 4-bit characters), one or two stop
    // bits, parity checking with odd or even parity when inpckenb is set
    // ("odd"/"ODD", "even"/"EVEN"; the port's parity sense is kept for any
    // other text) or no parity when it is not, binary mode, and CTS output
    // flow control with RTS handshaking when ctsenb is set, otherwise none and
    // RTS held off. Reads return at once (the read interval is kept by the
    // caller). 1 when the port took the settings; -1 with errno EINVAL when a
    // value is not supported, or with the system's errno when the port
    // refused them. Command GETPARAMS (1) is not supported: -1 with errno
    // ENOSYS. Any other command: -1.
    int control(Control_Mode command, Serial_Params* parameters) const;

    // Waits until characters can be read (READY), wakeFd becomes readable
    // (WOKEN), ms milliseconds pass (TIMEOUT; a negative ms waits without
    // limit), or the port is gone (LOST: hung up, failed or closed). When
    // characters and a hang-up come together, READY comes first, so that
    // nothing already received is lost.
    Input awaitInput(int wakeFd, int ms) const;

    // Waits until the port can take more output: true; false when wakeFd
    // became readable, ms passed or the port is gone.
    bool awaitOutput(int wakeFd, int ms) const;

    // True when the port reports a hang-up or an error condition now.
    bool hungUp() const;

    // Discards what was received but not read, which also clears the state
    // after a failed read.
    void clearInput() const;
};

#endif

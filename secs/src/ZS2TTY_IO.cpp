/*
 * Sets up a serial port for raw binary traffic and waits on it with poll. The settings are read
 * from the port, changed in a local copy and applied in one call, so a refused speed or size
 * leaves the port as it was. The waits also watch a second descriptor, whose input ends them
 * early; they read nothing, so that descriptor stays readable until its owner drains it.
 */
#include "ZS2TTY_IO.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace {

// The line speeds a SECS-I port may run at.
struct Speed {
    int baud;
    speed_t code;
};
const Speed kSpeeds[] = {{300, B300},   {600, B600},   {1200, B1200},   {2400, B2400},
                         {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400}};

bool setSpeed(termios& tio, int baud)
{
    for (const Speed& s : kSpeeds)
        if (s.baud == baud)
            return cfsetispeed(&tio, s.code) == 0 && cfsetospeed(&tio, s.code) == 0;
    return false;
}

bool setCharacter(termios& tio, int dataBits, int stopBits)
{
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    if (dataBits < 5 || dataBits > 8 || (stopBits != 1 && stopBits != 2))
        return false;
    // CSIZE is a field of several bits, so the old size must be cleared before the new one is set:
    // 7 data bits pick kSizes[2], CS7.
    tio.c_cflag = (tio.c_cflag & ~(CSIZE | CSTOPB)) | kSizes[dataBits - 5] | (stopBits == 2 ? CSTOPB : 0);
    return true;
}

bool named(const char* text, const char* lower, const char* upper)
{
    return text && (std::strcmp(text, lower) == 0 || std::strcmp(text, upper) == 0);
}

// With parity on, a null or other mode text (even "Odd") leaves PARODD as the port had it.
void setParity(termios& tio, const ACE_TTY_IO::Serial_Params& p)
{
    if (!p.inpckenb) {
        tio.c_cflag &= ~(PARENB | PARODD);
        tio.c_iflag &= ~INPCK;
        return;
    }
    tio.c_cflag |= PARENB;
    tio.c_iflag |= INPCK;
    if (named(p.paritymode, "odd", "ODD"))
        tio.c_cflag |= PARODD;
    else if (named(p.paritymode, "even", "EVEN"))
        tio.c_cflag &= ~PARODD;
}

// Binary mode: every byte passes unchanged in both directions, nothing is
// echoed, no character has a meaning of its own, and the receiver is on.
void setBinary(termios& tio)
{
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag |= CREAD | CLOCAL;
    // With both at 0 a read returns at once, possibly with no bytes, so waiting is left to poll.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
}

// A signal restarts the wait with the full ms, so it can last longer than asked.
int wait(pollfd* fds, nfds_t count, int ms)
{
    for (;;) {
        int ready = ::poll(fds, count, ms);
        if (ready != -1 || errno != EINTR)
            return ready;
    }
}

}  // namespace

int ZS2TTY_IO::control(Control_Mode command, Serial_Params* parameters) const
{
    if (command == GETPARAMS) {
        errno = ENOSYS;
        return -1;
    }
    if (command != SETPARAMS || !parameters)
        return -1;
    termios tio;
    if (::tcgetattr(get_handle(), &tio) == -1)
        return -1;
    if (!setSpeed(tio, parameters->baudrate) ||
        !setCharacter(tio, parameters->databits, parameters->stopbits)) {
        errno = EINVAL;
        return -1;
    }
    setParity(tio, *parameters);
    setBinary(tio);
    if (parameters->ctsenb)
        tio.c_cflag |= CRTSCTS;
    else
        tio.c_cflag &= ~CRTSCTS;
    if (::tcsetattr(get_handle(), TCSANOW, &tio) == -1)
        return -1;
    if (!parameters->ctsenb) {
        // Ports without modem lines (pseudo-terminals) have no RTS to hold.
        int rts = TIOCM_RTS;
        ::ioctl(get_handle(), TIOCMBIC, &rts);
    }
    return 1;
}

ZS2TTY_IO::Input ZS2TTY_IO::awaitInput(int wakeFd, int ms) const
{
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {get_handle(), POLLIN, 0}};
    const int ready = wait(fds, 2, ms);
    if (ready == -1)
        return LOST;
    // Tested first, so a wake-up wins even when the port has input too.
    if (fds[0].revents & POLLIN)
        return WOKEN;
    if (fds[1].revents & POLLIN)
        return READY;
    // Tested after POLLIN, so bytes that arrived before a hang-up are still reported as READY.
    if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))
        return LOST;
    return TIMEOUT;
}

bool ZS2TTY_IO::awaitOutput(int wakeFd, int ms) const
{
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {get_handle(), POLLOUT, 0}};
    // The exact comparison rejects a port that reports POLLOUT together with an error or hang-up.
    return wait(fds, 2, ms) > 0 && !(fds[0].revents & POLLIN) && fds[1].revents == POLLOUT;
}

bool ZS2TTY_IO::hungUp() const
{
    pollfd fd = {get_handle(), POLLIN, 0};
    // poll reports these three conditions unasked; waiting input alone does not count as hung up.
    return wait(&fd, 1, 0) == -1 || (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void ZS2TTY_IO::clearInput() const
{
    ::tcflush(get_handle(), TCIFLUSH);
}

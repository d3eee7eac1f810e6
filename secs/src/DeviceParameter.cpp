#include "DeviceParameter.h"

#include <ace/OS_NS_unistd.h>

#include <cstring>

#include "zellib.h"

namespace {

// Copies text into the array, cut to fit and always terminated.
template <std::size_t N>
void setText(char (&field)[N], const char* text)
{
    std::strncpy(field, text, N - 1);
    field[N - 1] = '\0';
}

// This host's name, or "localhost" when the system gives none.
void setLocalHostName(char (&field)[256])
{
    if (ACE_OS::hostname(field, sizeof field) != 0 || field[0] == '\0')
        setText(field, "localhost");
    field[sizeof field - 1] = '\0';   // a name cut to fit need not be terminated
}

}  // namespace

// The text fields start all zero, so that no byte of a record is undefined.
DeviceParameter::DeviceParameter(int protocolCode)
    : xmlFile(), deviceId(0), sourceId(1), protocol(protocolCode), isHost(0), hexDump(0),
      t3(45000), linktestTime(0)
{
    Z_TRACE_CTOR("DeviceParameter::DeviceParameter");
    setText(xmlFile, "secs.xml");
}

SocketParameter::SocketParameter()
    : DeviceParameter(1), mode(0), port(5000), ipAddress(), t5(10000), t6(5000), t7(10000),
      t8(5000), reserved(0), reservedText()
{
    Z_TRACE_CTOR("SocketParameter::SocketParameter");
    setLocalHostName(ipAddress);
}

SerialParameter::SerialParameter()
    : DeviceParameter(0), port(), baudRate(9600), parity(), dataBits(0), stopBits(0), t1(15),
      retryLimit(3), t2(10000), t4(45000), interCharacterTimeout(500)
{
    Z_TRACE_CTOR("SerialParameter::SerialParameter");
    setText(parity, "none");
}

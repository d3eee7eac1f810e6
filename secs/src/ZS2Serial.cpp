#include "ZS2Serial.h"

#include <ace/DEV_Addr.h>
#include <ace/Log_Msg.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "DeviceParameter.h"
#include "ZS2BlockHeader.h"
#include "ZS2Device.h"
#include "ZS2Receiver.h"
#include "ZS2Stream.h"
#include "ZS2TransactionInfo.h"
#include "ZS2Socket.h"
#include "detail/DeviceLayer.h"
#include "detail/BigEndian.h"
#include "detail/LogAddress.h"
#include "detail/Milliseconds.h"
#include "detail/Trace.h"
#include "zellib.h"

namespace {

// The shortest pause that ends a read: two characters' time on the line
// (start bit, data bits, parity bit, stop bits), so that a slow line is
// never taken for a silent one between two characters of a block.
int characterPause(int baud, int dataBits, int stopBits, bool parity)
{
    if (baud <= 0)
        return 0;
    const int bits = 1 + dataBits + (parity ? 1 : 0) + stopBits;
    return (2 * bits * 1000 + baud - 1) / baud;
}

// A text field of the record, which need not be terminated, copied into a
// terminated one of the same size.
template <size_t N>
void copyText(char (&to)[N], const char (&from)[N])
{
    const size_t length = strnlen(from, N - 1);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

using secs_detail::secsi::ACK;
using secs_detail::secsi::ENQ;
using secs_detail::secsi::EOT;
using secs_detail::secsi::NAK;

const int kHeader = secs_detail::secsi::HEADER;

// A failed read is tried again this often before the port counts as gone.
const int kReadFailures = 3;

void signalEvent(int fd)
{
    const std::uint64_t one = 1;
    if (fd != -1)
        (void)::write(fd, &one, sizeof one);
}

void resetEvent(int fd)
{
    std::uint64_t count;
    if (fd != -1)
        (void)::read(fd, &count, sizeof count);
}

void dumpBytes(const void* data, int length)
{
    ACE_HEX_DUMP((LM_DEBUG, static_cast<const char*>(data), static_cast<size_t>(length)));
    ACE_DEBUG((LM_DEBUG, " \n"));
}

}  // namespace

ZS2Serial::ZS2Serial()
    : m_commName(), m_params(), m_parity(), m_readEvent(-1), m_writeEvent(-1), m_t2(10, 0), m_retryLimit(3),
      m_retryCount(0), m_lineState(IDLE), m_lineSignal(false), m_yieldBlock(false), m_recvState(IDLE),
      m_recvArea(), m_sendArea(), m_receiving(*this)
{
    Z_TRACE_CTOR("ZS2Serial::ZS2Serial");
    recvbuf(m_recvArea, AREA);
    sendbuf(m_sendArea, AREA);
}

ZS2Serial::~ZS2Serial()
{
    Z_TRACE_CTOR("ZS2Serial::~ZS2Serial");
    if (m_open)
        close();
    m_thread.join();
    if (m_readEvent != -1)
        ::close(m_readEvent);
    if (m_writeEvent != -1)
        ::close(m_writeEvent);
}

void ZS2Serial::dump() const
{
    Z_TRACE("ZS2Serial::dump");
    ACE_DEBUG((LM_DEBUG, "\n====\n(%P|%t|%x)\n", secs_detail::logAddress(this)));
    ACE_DEBUG((LM_DEBUG, "\nm_commName = %s", m_commName));
    m_tty.dump();
    m_connector.dump();
    ZS2Driver::dump();
    ACE_DEBUG((LM_DEBUG, "====\n"));
}

int ZS2Serial::initialize(DeviceParameter* parameter, ZS2Device* device)
{
    Z_TRACE("ZS2Serial::initialize");
    int result = ZS2Driver::initialize(parameter, device);
    if (result < 0)
        return result;
    const SerialParameter* p = static_cast<const SerialParameter*>(parameter);
    copyText(m_commName, p->port);

    m_params = ACE_TTY_IO::Serial_Params();
    m_params.baudrate = p->baudRate;
    copyText(m_parity, p->parity);
    m_params.inpckenb = std::strcmp(m_parity, "none") != 0 && std::strcmp(m_parity, "NONE") != 0;
    m_params.paritymode = m_params.inpckenb ? m_parity : "none";
    // Out-of-range values must not wrap into valid ones in the byte-wide fields.
    m_params.databits = static_cast<unsigned char>(p->dataBits >= 0 && p->dataBits <= 255 ? p->dataBits : 0);
    m_params.stopbits = static_cast<unsigned char>(p->stopBits >= 0 && p->stopBits <= 255 ? p->stopBits : 0);
    m_params.readtimeoutmsec = p->t1;
    // A broken block is answered before the sender's T2 runs out (both
    // sides are taken to run the same T2): otherwise the sender's next bid
    // would land inside the block still being listened to. Neither pause is
    // ever shorter than two characters' time at the line's rate: a value
    // meant for a fast line must not cut a slow one's bytes.
    const int least = characterPause(p->baudRate, p->dataBits, p->stopBits, m_params.inpckenb);
    const int interCharacter = std::min(p->interCharacterTimeout, p->t2 / 2);
    m_receiving.configure(std::max(interCharacter, least), std::max(p->t1, least));
    m_params.ctsenb = false;
    m_params.rtsenb = 0;
    m_params.xinenb = false;
    m_params.xoutenb = false;

    m_retryLimit = p->retryLimit;
    T2(p->t2);

    if (m_readEvent == -1 && (m_readEvent = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) == -1) {
        _ft.error("Failed to create event for read! TTY Error !\n");
        return -1;
    }
    if (m_writeEvent == -1 && (m_writeEvent = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) == -1) {
        _ft.error("Failed to create event for write! TTY Error !\n");
        return -1;
    }
    return 0;
}

void ZS2Serial::T2(long milliseconds)
{
    m_t2 = secs_detail::fromMilliseconds(milliseconds);
}

long ZS2Serial::T2() const
{
    return secs_detail::toMilliseconds(m_t2);
}

int ZS2Serial::open()
{
    Z_TRACE("ZS2Serial::open");
    if (m_open) {
        _ft.error("comm-port is opened %s\n", m_commName);
        return -1;
    }
    // A reading thread that ended on a lost port is joined; it closed its
    // port as it ended.
    m_thread.join();
    resetEvent(m_readEvent);
    resetEvent(m_writeEvent);
    // The port is opened and configured aside and handed over under the
    // write lock: the sender thread of the device may be about to write.
    ZS2TTY_IO tty;
    if (m_connector.connect(tty, ACE_DEV_Addr(m_commName), nullptr, ACE_Addr::sap_any, 0,
                            O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) == -1) {
        _ft.error("%s is not connected \n", m_commName);
        return -1;
    }
    if (tty.control(ACE_TTY_IO::SETPARAMS, &m_params) == -1) {
        _ft.error("%s control\n", m_commName);
        tty.close();
        return -1;
    }
    // What arrived while nobody had the port open is stale.
    tty.clearInput();
    {
        std::lock_guard<std::mutex> writing(m_writeLock);
        m_tty = tty;
    }
    setLine(IDLE);
    setRecv(IDLE);
    m_receiving.reset();
    setDisabled(false);
    m_open = true;
    // Told before the reading thread can lose the port again.
    secs_detail::linkChanged(m_device, ZS2Socket::SELECTED);
    if (m_thread.start(readingThread, this) != 0) {
        m_open = false;
        _ft.error("theread create for SerialReadThreadProc failed\n");
        closePort();
        secs_detail::linkChanged(m_device, ZS2Socket::NOT_CONNECTED);
        return -1;
    }
    return 0;
}

int ZS2Serial::close()
{
    Z_TRACE("ZS2Serial::close");
    if (!m_open) {
        // A port that was lost has ended the reading thread, which closed
        // it: joining the thread is all that is left, and no error.
        if (m_thread.join())
            return 0;
        _ft.error("comm-port is not opened %s\n", m_commName);
        return -1;
    }
    m_open = false;
    wakeAll();
    m_thread.join();
    return 0;
}

// A writer inside send_sub is woken by wakeAll() and leaves before the
// descriptor goes; one that comes later finds the port closed.
void ZS2Serial::closePort()
{
    std::lock_guard<std::mutex> writing(m_writeLock);
    if (m_tty.get_handle() != ACE_INVALID_HANDLE)
        m_tty.close();
}

// Ends every wait: the reading thread's, a write's, the sender's for the
// line and for the receiving side.
void ZS2Serial::wakeAll()
{
    signalEvent(m_readEvent);
    signalEvent(m_writeEvent);
    {
        std::lock_guard<std::mutex> lock(m_lineLock);
    }
    m_lineEvent.notify_all();
    {
        std::lock_guard<std::mutex> lock(m_recvLock);
    }
    m_recvIdle.notify_all();
}

int ZS2Serial::enable()
{
    Z_TRACE("ZS2Serial::enable");
    if (!m_open) {
        _ft.error("comm-port is not opened %s\n", m_commName);
        return -1;
    }
    setDisabled(false);
    return 0;
}

int ZS2Serial::disable()
{
    Z_TRACE("ZS2Serial::disable");
    if (!m_open) {
        _ft.error("comm-port is not opened %s\n", m_commName);
        return -1;
    }
    setDisabled(true);
    return 0;
}

int ZS2Serial::disconnect_endpoint()
{
    Z_TRACE("ZS2Serial::disconnect_endpoint");
    return 0;
}

bool ZS2Serial::canSend() const
{
    Z_TRACE("ZS2Serial::canSend");
    return isEnable();
}

ZS2OStream* ZS2Serial::makeLinktestMessage()
{
    Z_TRACE("ZS2Serial::makeLinktestMessage");
    return nullptr;   // SECS-I has no link test
}

int ZS2Serial::recv(char* buffer, int size)
{
    Z_TRACE("ZS2Serial::recv");
    return ZS2Driver::recv(buffer, size);
}

int ZS2Serial::lineState() const
{
    std::lock_guard<std::mutex> lock(m_lineLock);
    return m_lineState;
}

int ZS2Serial::recvState() const
{
    std::lock_guard<std::mutex> lock(m_recvLock);
    return m_recvState;
}

// Sending a message, sender thread.

int ZS2Serial::send(ZS2TransactionInfo* transaction)
{
    Z_TRACE("ZS2Serial::send");
    ZS2OStream* stream = transaction->buffer();
    if (!stream || stream->pcount() < kHeader)
        return -1;
    const int total = stream->pcount();
    const int blocks = total == kHeader ? 1 : (total - kHeader + MAX_DATA - 1) / MAX_DATA;
    if (blocks > MAX_BLOCKS) {
        _ft.error("SECS-I block count over.\n");
        return -1;
    }
    // The header of every block: the device id under the R-bit of the role
    // (SEMI E4: set when the equipment sends), block number 1 first, the
    // system bytes of the transaction.
    unsigned char* header = reinterpret_cast<unsigned char*>(stream->ptop());
    const std::uint16_t reverse = isEquipment() ? 0x8000 : 0;
    secs_detail::putBigEndian<std::uint16_t>(reverse | (m_deviceId & 0x7FFF), header);
    secs_detail::putBigEndian<std::uint16_t>(1, header + 4);
    secs_detail::putBigEndian<std::uint32_t>(transaction->self(), header + 6);
    transaction->restoreHeader();
    secs_detail::traceMessage(m_device, true, stream->ptop(), total);

    char block[MAX_BLOCK];
    std::memcpy(block, header, kHeader);
    const char* body = stream->ptop() + kHeader;
    for (int number = 1, offset = 0; number <= blocks; ++number) {
        const int size = std::min<int>(MAX_DATA, total - kHeader - offset);
        const bool last = number == blocks;
        if (number > 1)
            transaction->incBlockCount();
        const std::uint16_t endBit = last ? 0x8000 : 0;
        secs_detail::putBigEndian<std::uint16_t>(endBit | (number & 0x7FFF), reinterpret_cast<unsigned char*>(block) + 4);
        std::memcpy(block + kHeader, body + offset, static_cast<size_t>(size));
        offset += size;
        // A block that cannot be transferred ends the message.
        if (send(block, kHeader + size) != 0)
            return -1;
    }
    return 0;
}

int ZS2Serial::send(char* data, int length)
{
    Z_TRACE("ZS2Serial::send");
    if (length > MAX_BLOCK) {
        _ft.error("Send data size over !\n");
        return -1;
    }
    unsigned char* area = reinterpret_cast<unsigned char*>(m_sendArea);
    area[0] = static_cast<unsigned char>(length);
    std::memcpy(area + 1, data, static_cast<size_t>(length));
    secs_detail::putBigEndian<std::uint16_t>(checksum(area + 1, length), area + length + 1);
    m_sendSize = length + 3;
    m_retryCount = 0;
    // Each attempt is a bid and, once EOT came, the block; a block neither
    // acknowledged nor refused within T2 is bid for again.
    while (m_retryCount <= m_retryLimit) {
        if (!bid())
            continue;
        if (transfer()) {
            setLine(IDLE);
            return 0;
        }
    }
    setLine(IDLE);
    return -1;
}

// Sends ENQ and waits for EOT: true when it came. A bid that found no answer
// within T2 counts as a failed attempt; one the host gave up to receive the
// equipment's block first does not.
bool ZS2Serial::bid()
{
    Z_TRACE("ZS2Serial::send");
    // No bid while a block is arriving: the peer that has the line keeps it
    // until its block has been answered.
    if (!waitRecvIdle()) {
        m_retryCount = m_retryLimit + 1;
        return false;
    }
    setLine(ENQ_SENT);
    sendControl(static_cast<char>(ENQ));
    const Wake wake = waitLine(Clock::now() + std::chrono::milliseconds(T2()));
    if (wake == CLOSED) {
        m_retryCount = m_retryLimit + 1;
        return false;
    }
    int state;
    bool yieldedWithoutBlock;
    {
        std::lock_guard<std::mutex> lock(m_lineLock);
        state = m_lineState;
        yieldedWithoutBlock = state == YIELDED && !m_yieldBlock;
    }
    if (state == EOT_RECEIVED)
        return true;
    if (wake == TIMED_OUT) {
        _ft.aceError("%T <EOT> T2 timeout (%d)\n", m_retryCount);
        ++m_retryCount;
    } else {
        _ft.aceError("%T not <EOT> received. abort ? \n");
        // Two sides that both give way would bid against each other for
        // ever: a yield that brought no block counts as a failed attempt.
        if (yieldedWithoutBlock)
            ++m_retryCount;
    }
    return false;
}

// Writes the block and waits for ACK: true when it came. A block without an
// answer within T2 counts as a failed attempt; NAK has no effect of its own.
bool ZS2Serial::transfer()
{
    Z_TRACE("ZS2Serial::send");
    setLine(SENDING);
    send_sub(m_sendArea, m_sendSize);
    {
        // The ACK may have come while the block was being written.
        std::lock_guard<std::mutex> lock(m_lineLock);
        if (m_lineState == ACK_RECEIVED)
            return true;
        m_lineState = BLOCK_SENT;
    }
    const Wake wake = waitLine(Clock::now() + std::chrono::milliseconds(T2()));
    if (wake == CLOSED) {
        m_retryCount = m_retryLimit + 1;
        return false;
    }
    const bool acknowledged = lineState() == ACK_RECEIVED;
    if (wake == TIMED_OUT) {
        _ft.aceError("%T <ACK> T2 timeout (%d)\n", m_retryCount);
        ++m_retryCount;
        return acknowledged;
    }
    if (!acknowledged) {
        _ft.aceError("%T not <ACK> received. abort ? \n");
        ++m_retryCount;
    }
    return acknowledged;
}

int ZS2Serial::send_sub(char* data, int length)
{
    Z_TRACE("ZS2Serial::send_sub");
    std::lock_guard<std::mutex> guard(m_writeLock);
    if (m_tty.get_handle() == ACE_INVALID_HANDLE)
        return -1;
    // The write completes when the port has taken every byte; a port that
    // takes nothing for T2 is given up.
    long written = 0;
    while (written < length) {
        const ssize_t n = m_tty.send(data + written, static_cast<size_t>(length - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n == -1 && errno == EINTR)
            continue;
        if (n == -1 && errno == EAGAIN && m_tty.awaitOutput(m_writeEvent, static_cast<int>(T2())))
            continue;
        break;
    }
    if (written < length)
        _ft.error("Probable Write Timeout: Total of %ld bytes sent \n", written);
    else if (m_hexDump)
        dumpBytes(data, length);
    return 0;
}

int ZS2Serial::sendControl(char c)
{
    Z_TRACE("ZS2Serial::sendControl");
    send_sub(&c, 1);
    return 0;
}

int ZS2Serial::checksum(unsigned char* data, int length) const
{
    Z_TRACE("ZS2Serial::checksum");
    return secs_detail::secsi::checksum(data, length);
}

// The two sides' states and the line event.

void ZS2Serial::setLine(int state)
{
    std::lock_guard<std::mutex> lock(m_lineLock);
    m_lineState = state;
    m_lineSignal = false;
}

ZS2Serial::Wake ZS2Serial::waitLine(Clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_lineLock);
    for (;;) {
        if (!m_open)
            return CLOSED;
        if (m_lineSignal) {
            m_lineSignal = false;
            return SIGNALLED;
        }
        // A host that gave way waits for the block it is receiving, however
        // long that takes: the receiving side ends within its own T2.
        if (m_lineState == YIELDED && Clock::now() >= deadline) {
            m_lineEvent.wait(lock);
            continue;
        }
        if (m_lineEvent.wait_until(lock, deadline) == std::cv_status::timeout && !m_lineSignal &&
            m_lineState != YIELDED && m_open)
            return TIMED_OUT;
    }
}

void ZS2Serial::signalLine()
{
    {
        std::lock_guard<std::mutex> lock(m_lineLock);
        m_lineSignal = true;
    }
    m_lineEvent.notify_one();
}

void ZS2Serial::setRecv(int state)
{
    {
        std::lock_guard<std::mutex> lock(m_recvLock);
        m_recvState = state;
    }
    if (state == IDLE)
        m_recvIdle.notify_all();
}

bool ZS2Serial::waitRecvIdle()
{
    std::unique_lock<std::mutex> lock(m_recvLock);
    m_recvIdle.wait(lock, [this] { return m_recvState != RECEIVING || !m_open; });
    return m_open;
}

// The receiving side is done with the block the EOT announced (or with the
// wait for it); a host that gave way bids again.
void ZS2Serial::endReceiving(bool withBlock)
{
    setRecv(IDLE);
    bool yielded;
    {
        std::lock_guard<std::mutex> lock(m_lineLock);
        yielded = m_lineState == YIELDED;
        m_yieldBlock = withBlock;
    }
    if (yielded)
        signalLine();
}

// Reading thread.

void ZS2Serial::readingThread(void* driver)
{
    static_cast<ZS2Serial*>(driver)->recv_thread(nullptr);
}

int ZS2Serial::recv_thread(void*)
{
    Z_TRACE("ZS2Serial::recv_thread");
    _ft.debug("start.\n");
    if (!recvbuf()) {
        _ft.error("No buffer for serial read !\n");
        m_open = false;
        wakeAll();
        closePort();
        return -1;
    }
    if (m_tty.get_handle() == ACE_INVALID_HANDLE || m_readEvent == -1) {
        _ft.error("Failed to mask serial communication !\n");
        m_open = false;
        wakeAll();
        closePort();
        return -1;
    }
    readLoop();
    closePort();
    secs_detail::linkChanged(m_device, ZS2Socket::NOT_CONNECTED);
    if (m_device)
        m_device->disconnected();
    return 0;
}

// The bytes are handled as they come, so that a control character or a
// complete block is answered at once; the wait for the next byte is as long
// as the receiving side allows (the inter-character time-out inside a
// block, T2 for an announced block, no limit when idle), and its end
// without a byte is the receiving side's silence.
void ZS2Serial::readLoop()
{
    Z_TRACE("ZS2Serial::recv_thread");
    int failures = 0;
    while (m_open) {
        const ZS2TTY_IO::Input input = m_tty.awaitInput(m_readEvent, m_receiving.waitMs(Clock::now()));
        if (input == ZS2TTY_IO::WOKEN)
            break;
        if (input == ZS2TTY_IO::TIMEOUT) {
            m_receiving.silence(Clock::now());
            continue;
        }
        const ssize_t n = m_tty.recv(m_recvArea, AREA);
        if (n > 0) {
            failures = 0;
            if (m_hexDump)
                dumpBytes(m_recvArea, static_cast<int>(n));
            protocol(reinterpret_cast<unsigned char*>(m_recvArea), static_cast<int>(n));
            continue;
        }
        if (n == -1 && (errno == EAGAIN || errno == EINTR) && input == ZS2TTY_IO::READY)
            continue;
        const int error = n == -1 ? errno : 0;
        if (n == -1) {
            _ft.error("%s(0x%x) \n", m_commName, error);
            m_tty.clearInput();
        }
        // A port that hangs up (a pulled USB adapter, a closed pseudo-terminal)
        // or keeps failing is gone: the link ends.
        if (input == ZS2TTY_IO::LOST || m_tty.hungUp() || ++failures >= kReadFailures) {
            lost();
            break;
        }
    }
}

void ZS2Serial::lost()
{
    _FunctionTracer("ZS2Serial::recv_thread").error("comm-port is lost %s\n", m_commName);
    m_open = false;
    wakeAll();
}

int ZS2Serial::protocol(unsigned char* data, int length)
{
    Z_TRACE("ZS2Serial::protocol");
    m_receiving.bytes(data, length, Clock::now());
    return 0;
}

// The receiving side's requests.

void ZS2Serial::onControl(unsigned char c)
{
    recv_control(&c);
}

void ZS2Serial::onAnswer(unsigned char reply, int length)
{
    m_recvSize = length;
    sendControl(static_cast<char>(reply));
}

int ZS2Serial::onBlock(unsigned char* block, int length)
{
    ZS2Receiver* receiver = m_device ? m_device->getReceiver() : nullptr;
    return receiver ? receiver->dispatch(reinterpret_cast<char*>(block), length) : -1;
}

void ZS2Serial::onReceivingEnded(bool withBlock)
{
    endReceiving(withBlock);
}

bool ZS2Serial::isReceiving() const
{
    return recvState() == RECEIVING;
}

bool ZS2Serial::isSendingIdle() const
{
    return lineState() == IDLE;
}

int ZS2Serial::recv_control(unsigned char* c)
{
    Z_TRACE("ZS2Serial::recv_control");
    switch (*c) {
    case ENQ:
        answerBid();
        break;
    case EOT:
        advanceLine(ENQ_SENT, ENQ_SENT, EOT_RECEIVED);
        break;
    case ACK:
        advanceLine(SENDING, BLOCK_SENT, ACK_RECEIVED);
        break;
    default:
        break;   // NAK: the refused block is bid for again after its T2
    }
    return 0;
}

// The peer bids for the line. The host always gives way: it answers EOT and
// bids again once the block is in. The equipment keeps a bid or transfer of
// its own, and refuses a bid while it is receiving.
void ZS2Serial::answerBid()
{
    if (isHost()) {
        {
            std::lock_guard<std::mutex> lock(m_lineLock);
            if (m_lineState == ENQ_SENT)
                m_lineState = YIELDED;
        }
        startReceiving();
        return;
    }
    const int line = lineState();
    if (line >= ENQ_SENT && line <= BLOCK_SENT)
        return;
    if (recvState() == IDLE)
        startReceiving();
    else
        sendControl(static_cast<char>(NAK));
}

void ZS2Serial::startReceiving()
{
    m_receiving.expectBlock(Clock::now(), T2());
    setRecv(RECEIVING);
    sendControl(static_cast<char>(EOT));
}

void ZS2Serial::advanceLine(int from, int orFrom, int to)
{
    {
        std::lock_guard<std::mutex> lock(m_lineLock);
        if (m_lineState != from && m_lineState != orFrom)
            return;
        m_lineState = to;
        m_lineSignal = true;
    }
    m_lineEvent.notify_one();
}

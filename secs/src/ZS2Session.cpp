#include "ZS2Session.h"

#include <ace/Message_Block.h>
#include <ace/Time_Value.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

#include "DeviceParameter.h"
#include "ZS2Driver.h"
#include "ZS2Log.h"
#include "ZS2Message.h"
#include "ZS2MessageInfo.h"
#include "ZS2Receiver.h"
#include "ZS2Sender.h"
#include "ZS2Socket.h"
#include "ZS2TimerService.h"
#include "detail/TaskThread.h"
#include "zellib.h"

// One request waiting in its caller's thread; its address is the user
// pointer of the primary, by which the record finds its way here.
struct ZS2Session::Waiter {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    ZS2MessageInfo record;
};

// A unit of the dispatcher's work: a primary for its handler, or (without
// one) listening again after a separation.
struct ZS2Session::Job {
    Handler handler;
    std::unique_ptr<ZS2Message> primary;
};

namespace {

const unsigned kWholeStream = 0x10000;

void stopTimers()
{
    ZS2TimerService::stop();
}

// The first session of a process starts the timer service when the
// application has not; it runs until exit or until the application stops it.
int startTimers()
{
    static std::mutex lock;
    static bool stopsAtExit = false;
    std::lock_guard<std::mutex> guard(lock);
    if (ZS2TimerService::running())
        return 0;
    if (ZS2TimerService::start() != 0)
        return -1;
    if (!stopsAtExit)
        stopsAtExit = std::atexit(stopTimers) == 0;
    return 0;
}

// A reply answers primary when it is the next function under the
// primary's system bytes, and the primary awaits one.
bool answers(const ZS2Message& reply, const ZS2Message& primary)
{
    return primary.reply() && !reply.isPrimary() && reply.sf() == primary.sf() + 1 &&
           reply.transNum() == primary.transNum();
}

// A logged text without its line feed.
std::string reasonOf(const char* logged)
{
    std::string text(logged);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

ZS2Answer refused(const std::string& reason)
{
    ZS2Answer answer;
    answer.reason = reason;
    return answer;
}

}  // namespace

ZS2Session::ZS2Session()
    : m_passive(false), m_listenAgain(true), m_state(DOWN), m_serving(true), m_closed(false)
{
    Z_TRACE_CTOR("ZS2Session::ZS2Session");
    // The receiver thread hands primaries to the dispatcher and never waits
    // for room.
    msg_queue()->high_water_mark(std::numeric_limits<size_t>::max() / 2);
    setLayer(this);
}

// The link goes first, so that no new primary arrives; the dispatcher then
// finishes what it holds (a handler's request ends at once, the link being
// closed); the receiver and sender threads, which hand records over, end
// before the session's members go.
ZS2Session::~ZS2Session()
{
    Z_TRACE_CTOR("ZS2Session::~ZS2Session");
    if (!m_closed)
        close(-1);
    secs_detail::stopTaskThread(*this);
    discardJobs();
    if (getReceiver())
        getReceiver()->stop();
    if (getSender())
        getSender()->stop();
    setLayer(nullptr);
}

int ZS2Session::initialize(DeviceParameter* parameter)
{
    Z_TRACE("ZS2Session::initialize");
    ZS2Log::quietUnlessConfigured();
    if (startTimers() != 0) {
        _ft.error("The timer service could not be started.\n");
        return -1;
    }
    m_passive = parameter->protocol == 1 && static_cast<const SocketParameter*>(parameter)->mode != 0;
    const int started = ZS2Device::initialize(parameter);
    if (started != 0)
        return started;
    return open(nullptr);
}

int ZS2Session::close(int flags)
{
    Z_TRACE("ZS2Session::close");
    if (flags >= 0)
        return ZS2Device::close(flags);
    std::lock_guard<std::mutex> closing(m_closing);
    m_closed = true;
    return ZS2Device::close(flags);
}

// Link state.

bool ZS2Session::waitSelected(std::chrono::milliseconds timeout)
{
    return waitLinkState(SELECTED, timeout);
}

bool ZS2Session::waitLinkState(LinkState state, std::chrono::milliseconds timeout)
{
    Z_TRACE("ZS2Session::waitLinkState");
    std::unique_lock<std::mutex> guard(m_lock);
    return m_stateChanged.wait_for(guard, timeout, [this, state] { return m_state == state; });
}

ZS2Session::LinkState ZS2Session::linkState() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_state;
}

void ZS2Session::onLinkState(std::function<void(LinkState)> callback)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_onState = std::move(callback);
}

void ZS2Session::setListenAgain(bool on)
{
    m_listenAgain = on;
}

// The callback runs outside the lock, so that it may ask for the state.
void ZS2Session::linkChanged(int state)
{
    std::function<void(LinkState)> callback;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_state = static_cast<LinkState>(state);
        callback = m_onState;
        m_stateChanged.notify_all();
    }
    if (callback)
        callback(static_cast<LinkState>(state));
}

void ZS2Session::onRuntimeSent(std::function<void(const ZS2Message&)> callback)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_onRuntimeSent = std::move(callback);
}

// As linkChanged, the callback runs outside the lock.
void ZS2Session::runtimeSent(const ZS2Message& message)
{
    std::function<void(const ZS2Message&)> callback;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        callback = m_onRuntimeSent;
    }
    if (callback)
        callback(message);
}

// Reading thread. After a Separate.req from the host the HSMS driver has
// closed itself; re-opening it must wait for this thread to end, which the
// dispatcher does (ZS2Socket::enable joins it).
int ZS2Session::disconnected()
{
    const int result = ZS2Device::disconnected();
    ZS2Driver* driver = getDriver();
    if (m_passive && m_listenAgain && !m_closed && driver && !driver->isOpened()) {
        Job* job = new Job;
        if (!post(job))
            delete job;
    }
    return result;
}

void ZS2Session::listenAgain()
{
    Z_TRACE("ZS2Session::listenAgain");
    std::lock_guard<std::mutex> closing(m_closing);
    if (!m_closed && getDriver() && getDriver()->enable() != 0)
        _ft.error("The equipment could not listen again for the next host.\n");
}

// Requests.

ZS2Answer ZS2Session::request(const ZS2Message& primary, std::chrono::milliseconds timeout)
{
    Z_TRACE("ZS2Session::request");
    if (!primary.isPrimary() || !primary.reply()) {
        _ft.error("S%dF%d is no primary with the wait bit: nothing to wait for.\n", primary.stream(),
                  primary.function());
        return refused(reasonOf(z_lastError()));
    }
    if (!getSender())
        return refused("the device is not initialized");
    Waiter waiter;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_waiters.insert(&waiter);
    }
    z_clearLastError();
    // The encoding does not change the message; send() only takes it
    // without const.
    if (getSender()->sendWithT3(const_cast<ZS2Message*>(&primary), &waiter, timeout.count()) == -1 &&
        withdraw(&waiter))
        return refused(reasonOf(z_lastError()));
    std::unique_lock<std::mutex> hold(waiter.lock);
    waiter.ended.wait(hold, [&waiter] { return waiter.done; });
    return answerOf(waiter.record);
}

// A refused send leaves no record, unless one is on its way already.
bool ZS2Session::withdraw(Waiter* waiter)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_waiters.erase(waiter) == 1;
}

ZS2Answer ZS2Session::answerOf(ZS2MessageInfo& record)
{
    ZS2Answer answer;
    answer.message.reset(record.getMessageAndClear());
    switch (record.getResult()) {
    case ZS2MessageInfo::TIMEOUT:
        answer.outcome = ZS2Answer::TIMEOUT;
        answer.reason = "no reply within T3";
        break;
    case ZS2MessageInfo::LINK_LOST:
        answer.outcome = ZS2Answer::LINK_LOST;
        answer.reason = "the link was lost before the reply";
        break;
    case ZS2MessageInfo::UNDECODABLE:
        answer.outcome = ZS2Answer::UNDECODABLE;
        answer.reason = "the reply could not be decoded";
        break;
    default:
        if (!answer.message) {
            answer.outcome = ZS2Answer::SEND_FAILED;
            answer.reason = "the driver could not send the message";
        } else if (answer.message->stream() == 9) {
            answer.outcome = ZS2Answer::PEER_ERROR;
            answer.reason = "the peer answered with S9F" + std::to_string(answer.message->function());
        } else {
            answer.outcome = ZS2Answer::REPLY;
        }
    }
    return answer;
}

// Any runtime thread: the records of requests go to their requesters, the
// primaries that a handler takes to the dispatcher; the rest are listed.
bool ZS2Session::take(ZS2MessageInfo* record)
{
    return deliverToRequester(record) || deliverToHandler(record);
}

bool ZS2Session::deliverToRequester(ZS2MessageInfo* record)
{
    void* user = record->getUserPtr();
    if (!user || !withdraw(static_cast<Waiter*>(user)))
        return false;
    Waiter* waiter = static_cast<Waiter*>(user);
    {
        // Notified under the lock: the requester may return, and its waiter
        // go, as soon as the lock is free.
        std::lock_guard<std::mutex> hold(waiter->lock);
        record->moveto(waiter->record);
        waiter->done = true;
        waiter->ended.notify_one();
    }
    delete record;
    return true;
}

// Handlers.

void ZS2Session::handle(int stream, int function, Handler handler)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_handlers[static_cast<unsigned>(stream) * 256 + static_cast<unsigned>(function)] = std::move(handler);
}

void ZS2Session::handle(int stream, Handler handler)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_handlers[kWholeStream + static_cast<unsigned>(stream)] = std::move(handler);
}

ZS2Session::Handler ZS2Session::handlerFor(unsigned sf) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_serving)
        return Handler();
    auto found = m_handlers.find(sf);
    if (found == m_handlers.end())
        found = m_handlers.find(kWholeStream + sf / 256);
    return found == m_handlers.end() ? Handler() : found->second;
}

// Reading or receiver thread: a received primary's record is the
// application's alone (its transaction holds one of its own), so the
// dispatcher needs only the message.
bool ZS2Session::deliverToHandler(ZS2MessageInfo* record)
{
    ZS2Message* message = record->getMessage();
    if (record->getResult() != ZS2MessageInfo::MESSAGE || !message || !message->isPrimary())
        return false;
    Handler handler = handlerFor(message->sf());
    if (!handler)
        return false;
    Job* job = new Job{std::move(handler), std::unique_ptr<ZS2Message>(message)};
    if (!post(job)) {
        job->primary.release();
        delete job;
        return false;
    }
    delete record;
    return true;
}

// Never waits: the queue has no practical limit.
bool ZS2Session::post(Job* job)
{
    ACE_Message_Block* block = new (std::nothrow) ACE_Message_Block(sizeof job, ACE_Message_Block::MB_PROTO);
    if (!block || !block->base()) {
        delete block;
        return false;
    }
    block->copy(reinterpret_cast<const char*>(&job), sizeof job);
    ACE_Time_Value now = ACE_Time_Value::zero;
    if (putq(block, &now) == -1) {
        block->release();
        return false;
    }
    return true;
}

// The dispatcher thread: jobs in order until the empty command. Commands
// with text are discarded as by the device.
int ZS2Session::svc()
{
    Z_TRACE("ZS2Session::svc");
    for (;;) {
        ACE_Message_Block* block = nullptr;
        if (getq(block) == -1)
            break;
        if (Job* job = jobOf(block)) {
            block->release();
            run(*job);
            delete job;
            continue;
        }
        const bool end = block->length() == 0;
        block->release();
        if (end)
            break;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_serving = false;
    return 0;
}

ZS2Session::Job* ZS2Session::jobOf(ACE_Message_Block* block)
{
    if (block->msg_type() != ACE_Message_Block::MB_PROTO || block->length() != sizeof(Job*))
        return nullptr;
    Job* job = nullptr;
    std::memcpy(&job, block->rd_ptr(), sizeof job);
    return job;
}

// What the dispatcher did not reach when it ended: a primary handed over
// just before is named, since it goes without its handler.
void ZS2Session::discardJobs()
{
    Z_TRACE("ZS2Session::svc");
    ACE_Message_Block* block = nullptr;
    ACE_Time_Value now = ACE_Time_Value::zero;
    msg_queue()->activate();
    while (getq(block, &now) != -1) {
        std::unique_ptr<Job> job(jobOf(block));
        block->release();
        if (job && job->primary)
            _ft.error("S%dF%d (system bytes 0x%08X) came as the dispatcher ended: not served.\n",
                      job->primary->stream(), job->primary->function(), job->primary->transNum());
    }
}

void ZS2Session::run(Job& job)
{
    if (!job.primary)
        listenAgain();
    else
        serve(job.handler, *job.primary);
}

// A handler that fails, or returns what is not the primary's reply, is
// named in the log; the primary then goes without a reply (the peer's T3
// ends it) and the session goes on.
void ZS2Session::serve(const Handler& handler, ZS2Message& primary)
{
    Z_TRACE("ZS2Session::serve");
    std::unique_ptr<ZS2Message> answer;
    try {
        answer = handler(primary);
    } catch (const std::exception& failure) {
        _ft.error("The handler of S%dF%d (system bytes 0x%08X) threw: %s\n", primary.stream(), primary.function(),
                  primary.transNum(), failure.what());
        return;
    } catch (...) {
        _ft.error("The handler of S%dF%d (system bytes 0x%08X) threw.\n", primary.stream(), primary.function(),
                  primary.transNum());
        return;
    }
    if (!answer)
        return;
    if (!answers(*answer, primary)) {
        _ft.error("The handler of S%dF%d (system bytes 0x%08X) returned S%dF%d, which is not its reply: not sent.\n",
                  primary.stream(), primary.function(), primary.transNum(), answer->stream(), answer->function());
        return;
    }
    send(answer.get());
}

// The rest of the device.

int ZS2Session::receiveFor(ZS2MessageInfo& info, std::chrono::milliseconds limit)
{
    ACE_Time_Value value;
    value.msec(static_cast<long>(limit.count()));
    return ZS2Device::receiveWithLimit(info, &value);
}

std::unique_ptr<ZS2Message> ZS2Session::receiveMessage(std::chrono::milliseconds limit)
{
    ZS2MessageInfo info;
    receiveFor(info, limit);
    return std::unique_ptr<ZS2Message>(info.getMessageAndClear());
}

int ZS2Session::localPort(std::chrono::milliseconds wait) const
{
    const ZS2Socket* hsms = dynamic_cast<const ZS2Socket*>(getDriver());
    const int port = hsms ? hsms->localPort(static_cast<int>(wait.count())) : 0;
    return port > 0 ? port : -1;
}

int ZS2Session::separate()
{
    Z_TRACE("ZS2Session::separate");
    ZS2Socket* hsms = dynamic_cast<ZS2Socket*>(getDriver());
    if (!hsms) {
        _ft.error("Only an HSMS session can be separated.\n");
        return -1;
    }
    return hsms->sendSeparateReq();
}

std::string ZS2Session::lastError()
{
    return reasonOf(z_lastError());
}

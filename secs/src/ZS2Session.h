// A device as applications usually want it: wait until the link can carry
// messages, send a request and get its reply in the same thread, and serve
// the peer's primaries with handlers. ZS2Session is a ZS2Device: every
// operation of the device stays as it is and may be mixed with these.
//
//     ZS2Session host;
//     host.initialize(&parameters);                  // connects in the background
//     host.waitSelected(std::chrono::seconds(10));
//     ZS2Answer a = host.request(*message(0x0101));   // S1F1, the S1F2 or an outcome
//     host.handle(6, 11, [](const ZS2Message& m) { return reply(m, B(0)); });
//
// Initializing a session starts the process's timer service when none runs
// (it is stopped at exit, or earlier by ZS2TimerService::stop() after the
// last device) and makes the log quiet unless the application configured it
// (ZS2Log).
//
// Requests: request() sends a primary with the wait bit under a T3 of its
// own and waits for its one outcome (the one every primary the device
// accepted ends in: a reply, the time-out, the link lost, a failed send, an
// undecodable reply). That record goes to the requester and never to
// receive(). Any number of application threads may request at once.
//
// Handlers run on the session's dispatcher thread, one primary at a time
// in arrival order; what a handler returns is sent as the reply. A handler
// may itself call request(): the reply comes through the reading or the
// receiver thread, which hands it to the waiting handler without ever waiting for the
// dispatcher, so the dispatcher waits only for the peer (at most T3). The
// peer's primaries that no handler takes reach receive() as before, and
// the runtime's stream 9 answers are unchanged.
//
// Ownership: a message given to request() stays the caller's; the reply
// in a ZS2Answer is the answer's. Handlers get the primary for the call's
// duration and hand over the reply they return.
//
// Threads: the callback of onLinkState runs in the driver's reading thread
// (or the thread that opens or closes the driver), one change at a time in
// the order the states were taken, and must not block: in particular it
// must not wait for another thread that opens, closes or selects the link.
// stop_receive() ends the dispatcher as on any device: from then on the
// peer's primaries reach receive() instead of the handlers.
#ifndef ZS2SESSION_H
#define ZS2SESSION_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "ZS2Device.h"
#include "detail/DeviceLayer.h"

class ACE_Message_Block;
class ZS2Message;
class ZS2MessageInfo;

// The outcome of one request, with the reply when there is one.
struct ZS2Answer {
    enum Outcome {
        REPLY,         // message holds the reply
        PEER_ERROR,    // the peer answered with a stream 9 message (in message)
        TIMEOUT,       // T3 expired
        LINK_LOST,     // the link was lost or the device closed before a reply
        SEND_FAILED,   // accepted, but the driver could not send it
        UNDECODABLE,   // a reply came that could not be decoded
        REFUSED        // not accepted at all; reason says why
    };
    Outcome outcome = REFUSED;
    std::unique_ptr<ZS2Message> message;
    std::string reason;   // empty for REPLY
    explicit operator bool() const { return outcome == REPLY; }
};

class ZS2Session : public ZS2Device, private secs_detail::DeviceLayer {
public:
    // The state of the link: DOWN, CONNECTED (HSMS: TCP up, not selected)
    // and SELECTED (HSMS: the session selected; SECS-I: the port open).
    enum LinkState { DOWN = 0, CONNECTED = 1, SELECTED = 2 };
    typedef std::function<std::unique_ptr<ZS2Message>(const ZS2Message&)> Handler;

    ZS2Session();
    // Closes the link, lets the dispatcher finish what it holds and ends
    // the threads before anything of the session goes.
    ~ZS2Session() override;

    // ZS2Device::initialize, preceded by the timer service and the quiet
    // log, followed by the dispatcher thread. 0; a negative value with the
    // reason in lastError().
    int initialize(DeviceParameter* parameter) override;
    // Closes as the device does; a passive session does not listen again.
    int close(int flags) override;
    using ZS2Device::close;

    // Waits at most timeout for SELECTED: whether the link is.
    bool waitSelected(std::chrono::milliseconds timeout);
    // The same for any state: whether the link is in it.
    bool waitLinkState(LinkState state, std::chrono::milliseconds timeout);
    LinkState linkState() const;
    // Called with every change of the link state, also the last one as the
    // session closes or is destroyed (what the callback uses must outlive
    // the session); replaces the previous one.
    void onLinkState(std::function<void(LinkState)> callback);
    // A passive HSMS session that the host separated listens again for the
    // next host (on by default); off, it stays closed as the device does.
    void setListenAgain(bool on);
    // Called with every stream 9 message the runtime sends by itself
    // (S9F1 unknown device id, S9F3 stream, S9F5 function, S9F7 illegal
    // data, S9F9 transaction timer, S9F11 data too long), lent for the
    // call, in the receiver, reading or timer thread that found the fault;
    // it must not block. Replaces the previous one.
    void onRuntimeSent(std::function<void(const ZS2Message&)> callback);

    // Sends primary (which must have the wait bit) with T3 = timeout (the
    // device's T3 when zero) and waits for its outcome. Any application
    // thread, and handlers.
    ZS2Answer request(const ZS2Message& primary, std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

    // The handler for one stream and function, or for every function of a
    // stream (replaced by a later registration; a function's own handler
    // goes first). Register before the peer's primaries can arrive.
    void handle(int stream, int function, Handler handler);
    void handle(int stream, Handler handler);

    using ZS2Device::receiveWithLimit;
    // receiveWithLimit with the limit as a duration: the ZS2MessageInfo::
    // ReceiveEnd values, -1 when another receive is in progress.
    template <class Rep, class Period>
    int receiveWithLimit(ZS2MessageInfo& info, std::chrono::duration<Rep, Period> limit)
    {
        return receiveFor(info, std::chrono::duration_cast<std::chrono::milliseconds>(limit));
    }

    // The message of the next record for receive() within limit, the
    // caller's: a primary that no handler took, or the reply to a plain
    // send(). Null when none came, and for a record without a message (the
    // time-out of a plain send(): receiveWithLimit shows those).
    std::unique_ptr<ZS2Message> receiveMessage(std::chrono::milliseconds limit);

    // HSMS: the local port of the listening or connected socket, waiting at
    // most wait for it to be bound; -1 for SECS-I or none bound.
    int localPort(std::chrono::milliseconds wait = std::chrono::seconds(5)) const;
    // HSMS: ends the session with Separate.req: 0, or -1 (SECS-I has no
    // separation; no session) with the reason in lastError().
    int separate();
    // The latest refusal the calling thread met in the library, as logged
    // (without the line feed).
    static std::string lastError();

private:
    struct Waiter;
    struct Job;

    bool take(ZS2MessageInfo* record) override;
    void linkChanged(int state) override;
    void runtimeSent(const ZS2Message& message) override;
    int disconnected() override;
    int svc() override;

    bool deliverToRequester(ZS2MessageInfo* record);
    bool deliverToHandler(ZS2MessageInfo* record);
    bool withdraw(Waiter* waiter);
    Handler handlerFor(unsigned sf) const;
    bool post(Job* job);
    static Job* jobOf(ACE_Message_Block* block);
    void discardJobs();
    void run(Job& job);
    void serve(const Handler& handler, ZS2Message& primary);
    void listenAgain();
    int receiveFor(ZS2MessageInfo& info, std::chrono::milliseconds limit);
    static ZS2Answer answerOf(ZS2MessageInfo& record);

    bool m_passive;
    std::atomic<bool> m_listenAgain;
    // Guards m_state, m_onState, m_onRuntimeSent, m_waiters, m_handlers and
    // m_serving; m_stateChanged waits on it.
    mutable std::mutex m_lock;
    std::condition_variable m_stateChanged;
    LinkState m_state;
    std::function<void(LinkState)> m_onState;
    std::function<void(const ZS2Message&)> m_onRuntimeSent;
    std::set<void*> m_waiters;
    std::map<unsigned, Handler> m_handlers;   // sf, or 0x10000 + stream for a whole stream
    bool m_serving;                           // primaries still go to handlers
    // Held while the session closes and while the dispatcher re-opens the
    // driver, so that the two never cross.
    std::mutex m_closing;
    std::atomic<bool> m_closed;
};

#endif

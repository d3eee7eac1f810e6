package com.talvik.secs.test;

import com.talvik.secs.SECSDriver;
import com.talvik.secs.SECSException;
import com.talvik.secs.SECSItem;
import com.talvik.secs.SECSList;
import com.talvik.secs.SECSMessage;

/**
 * A Java host against an equipment of the library (secs-demo --listen) over 127.0.0.1:
 * waitSelected and the link state; request with its reply; send with the system bytes it
 * wrote into the primary and the reply matched by them; every end without reply (T3 of a
 * request and of a plain send, the link lost under both) reported as a SECSException with
 * its outcome and system bytes; the refusals once the link is down, with their reason.
 * The equipment leaves S2F17 unanswered. Argument: the path of secs-demo.
 */
public final class JavaRequestTest {
    private static final int T3 = 800;

    private static SECSException.Outcome outcomeOf(SECSException e) {
        return e == null ? null : e.getOutcome();
    }

    /** The SECSException of the next receive, or null when a message (or nothing) came. */
    private static SECSException receiveEnd(SECSDriver driver, long limitMs) {
        try {
            SECSMessage message = driver.receive(limitMs);
            Check.isNull(message, "no message before the end of the primary");
            return null;
        } catch (SECSException e) {
            return e;
        }
    }

    private static SECSException requestEnd(SECSDriver driver, SECSMessage primary, long timeoutMs) {
        try {
            driver.request(primary, timeoutMs);
            return null;
        } catch (SECSException e) {
            return e;
        }
    }

    public static void main(String[] args) throws Exception {
        Equipment equipment = new Equipment(args[0], "--t3", "30000");
        SECSDriver driver = new SECSDriver();
        Check.equal(SECSDriver.LinkState.DOWN, driver.getLinkState(), "no device: link down");
        SECSDriver.HsmsParm host = new SECSDriver.HsmsParm(null, 1, false, 0, equipment.port, "127.0.0.1");
        host.m_t3 = T3;
        host.m_hexDump = 0;
        Check.equal(0, driver.open(host), "open");
        Check.isTrue(driver.waitSelected(10000), "selected");
        Check.equal(SECSDriver.LinkState.SELECTED, driver.getLinkState(), "link state selected");

        // Requests with their replies, read by path.
        SECSMessage s1f13 = new SECSMessage(1, 13, true, new SECSList());
        SECSMessage s1f14 = driver.request(s1f13, 5000);
        Check.equal("S1F14", s1f14.getName(), "S1F13 answered");
        Check.equal(new byte[] {0}, s1f14.getBytes(0), "COMMACK 0");
        Check.equal("TOOL-1", s1f14.getString(1, 0), "MDLN");
        Check.equal(s1f14.m_transactionNum, s1f13.m_transactionNum, "the request holds its reply's system bytes");
        SECSMessage s1f1 = new SECSMessage(1, 1, true);
        Check.equal("1.0.3", driver.request(s1f1, 0).getString(1), "S1F1 under the device's T3: SOFTREV");
        Check.isTrue(s1f1.m_transactionNum != s1f13.m_transactionNum, "each request has system bytes of its own");
        Check.equal("S1F2", driver.request(new SECSMessage(1, 1, true), Long.MAX_VALUE).getName(),
            "a request without practical limit");
        Check.isTrue(driver.waitSelected(Long.MAX_VALUE), "a wait without practical limit, selected");

        // A plain send: the primary carries its system bytes, and so does its reply.
        SECSMessage sent = new SECSMessage(1, 1, true);
        Check.equal(0, driver.send(sent), "S1F1 sent");
        Check.isTrue(sent.m_transactionNum != 0, "the sent primary holds its system bytes");
        SECSMessage reply = driver.receive(5000);
        Check.equal("S1F2", reply == null ? null : reply.getName(), "the reply through receive");
        Check.equal(sent.m_transactionNum, reply == null ? null : reply.m_transactionNum,
            "the reply matched by the system bytes");
        Check.isNull(driver.receive(0), "nothing else waits");

        // T3 of the device (m_t3) for a plain send, of its own for a request.
        SECSMessage unanswered = new SECSMessage(2, 17, true);
        Check.equal(0, driver.send(unanswered), "S2F17 sent");
        SECSException timeOut = receiveEnd(driver, 10000);
        Check.equal(SECSException.Outcome.TIMEOUT, outcomeOf(timeOut), "a plain send's time-out through receive");
        Check.equal(unanswered.m_transactionNum, timeOut == null ? null : timeOut.getTransactionNum(),
            "the time-out names the primary's system bytes");
        SECSException requestTimeOut = requestEnd(driver, new SECSMessage(2, 17, true), 200);
        Check.equal(SECSException.Outcome.TIMEOUT, outcomeOf(requestTimeOut), "a request's time-out");
        Check.contains(requestTimeOut == null ? null : requestTimeOut.getMessage(), "no reply within T3",
            "the time-out's text");
        Check.isNull(driver.receive(300), "a request's outcome goes to its requester only");

        // A request is refused without the wait bit; a message without definition is refused.
        SECSException noWait = requestEnd(driver, new SECSMessage(1, 1, false), 1000);
        Check.equal(SECSException.Outcome.REFUSED, outcomeOf(noWait), "a request without the wait bit");
        Check.contains(noWait == null ? null : noWait.getMessage(), "no primary with the wait bit", "its reason");
        SECSException undefined = requestEnd(driver, new SECSMessage(99, 99, true), 1000);
        Check.equal(SECSException.Outcome.REFUSED, outcomeOf(undefined), "a request of no definition");
        Check.contains(undefined == null ? null : undefined.getMessage(), "Illegal message format", "its reason");

        // S2F41 starts an event report, which comes through receive and is answered.
        SECSMessage s2f42 = driver.request(
            new SECSMessage(2, 41, true, new SECSList(new SECSItem("RCMD", "START"), new SECSList())), 5000);
        Check.equal(new byte[] {0}, s2f42.getBytes(0), "HCACK 0");
        SECSMessage s6f11 = driver.receive(5000);
        Check.equal("S6F11", s6f11 == null ? null : s6f11.getName(), "the event report");
        SECSMessage s6f12 = new SECSMessage(6, 12, false, new SECSItem("ACKC6", new byte[] {0}));
        s6f12.m_transactionNum = s6f11.m_transactionNum;
        Check.equal(0, driver.send(s6f12), "S6F12 sent");
        Check.isTrue(equipment.awaitSeen("S6F11 answered by S6F12", 1), "the equipment has the S6F12");

        // The link lost under a plain send and under a request: each ends once, as LINK_LOST.
        SECSMessage lost = new SECSMessage(2, 17, true);
        Check.equal(0, driver.send(lost), "S2F17 sent before the link goes");
        SECSException[] requestLost = {null};
        Thread requester = new Thread(() -> requestLost[0] = requestEnd(driver, new SECSMessage(2, 17, true), 30000));
        requester.start();
        // Both S2F17 have reached the equipment (the first one twice before).
        Check.isTrue(equipment.awaitSeen("H->E S2F17 W", 4), "both S2F17 at the equipment");
        Check.equal(0, equipment.stop(), "the equipment ends cleanly");
        requester.join(10000);
        Check.equal(SECSException.Outcome.LINK_LOST, outcomeOf(requestLost[0]), "a request's link lost");
        SECSException linkLost = receiveEnd(driver, 10000);
        Check.equal(SECSException.Outcome.LINK_LOST, outcomeOf(linkLost), "a plain send's link lost");
        Check.equal(lost.m_transactionNum, linkLost == null ? null : linkLost.getTransactionNum(),
            "the link lost names the primary");
        Check.isNull(receiveEnd(driver, 300), "each primary ends once");
        for (int i = 0; i < 1000 && driver.getLinkState() != SECSDriver.LinkState.DOWN; ++i)
            Thread.sleep(10);
        Check.equal(SECSDriver.LinkState.DOWN, driver.getLinkState(), "link state down");
        Check.isTrue(!driver.waitSelected(100), "not selected");

        // Refused once the link is down, with the reason.
        Check.equal(-1, driver.send(new SECSMessage(1, 1, true)), "a send without link");
        Check.contains(driver.lastError(), "MORVANE : Send error. (ZS2Sender::send: driver can not send message.)",
            "the reason of the refused send");
        SECSException refused = requestEnd(driver, new SECSMessage(1, 1, true), 1000);
        Check.equal(SECSException.Outcome.REFUSED, outcomeOf(refused), "a request without link");
        Check.contains(refused == null ? null : refused.getMessage(), "driver can not send message", "its reason");
        Check.equal(0, driver.close(), "close");
        Check.equal("", driver.lastError(), "a successful call leaves no reason");
        Check.isNull(driver.receive(0), "receive after close");
        Check.done("JavaRequestTest");
    }
}

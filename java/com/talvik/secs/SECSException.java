package com.talvik.secs;

/**
 * How a primary sent ended without its reply, or why it was not sent at all: thrown by
 * {@link SECSDriver#request} in place of the reply, and by {@link SECSDriver#receive(long)}
 * for a primary sent with {@link SECSDriver#send} whose transaction ended without one.
 * Every primary with the wait bit that the device accepted ends in exactly one reply or
 * one such outcome.
 */
public class SECSException extends Exception {
    private static final long serialVersionUID = 1L;

    /** The outcomes; the native library names them by their order here. */
    public enum Outcome {
        /** No reply came within T3. */
        TIMEOUT,
        /** The link was lost, or the device closed, before the reply. */
        LINK_LOST,
        /** The device accepted the primary, but the link could not carry it. */
        SEND_FAILED,
        /** A reply came that could not be decoded. */
        UNDECODABLE,
        /** Not sent at all: the device is not open or not selected, or the message does not convert. */
        REFUSED,
        /** The peer answered with a stream 9 error message ({@link #getReply()}). */
        PEER_ERROR
    }

    private final Outcome outcome;
    private final int transactionNum;
    private final transient SECSMessage reply;

    /** Made by the native library with the code of the outcome. */
    SECSException(int outcome, int transactionNum, String reason, SECSMessage reply) {
        this(Outcome.values()[outcome], transactionNum, reason, reply);
    }

    public SECSException(Outcome outcome, int transactionNum, String reason, SECSMessage reply) {
        super(outcome + ": " + reason);
        this.outcome = outcome;
        this.transactionNum = transactionNum;
        this.reply = reply;
    }

    public Outcome getOutcome() { return outcome; }
    /** The system bytes of the primary, as its m_transactionNum holds them; 0 when unknown. */
    public int getTransactionNum() { return transactionNum; }
    /** The stream 9 message of {@link Outcome#PEER_ERROR}; null otherwise. */
    public SECSMessage getReply() { return reply; }
}

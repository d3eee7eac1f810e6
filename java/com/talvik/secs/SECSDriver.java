package com.talvik.secs;

/**
 * The SECS device of this process, driven through the native library "secsjni": open
 * it with a {@link CommParm} (SECS-I over a serial port) or an {@link HsmsParm} (HSMS over
 * TCP/IP), send and receive {@link SECSMessage}s, close it. One device per process.
 *
 * <p>A host usually waits for the link and then asks and gets its answer in one call:
 * <pre>
 *   driver.open(parameters);
 *   driver.waitSelected(10000);
 *   SECSMessage s1f2 = driver.request(new SECSMessage(1, 1, true), 5000);  // or SECSException
 *   String model = s1f2.getString(0);
 * </pre>
 * {@link #request} hands the reply or the {@link SECSException} of its outcome to its
 * caller only; {@link #receive(long)} delivers the peer's primaries, the replies to
 * primaries sent with {@link #send}, and, as a SECSException, the end without reply of
 * such a primary (its time-out, the link lost, a failed send), recognised by the
 * system bytes that send() wrote into the primary's {@code m_transactionNum}. Time limits
 * are milliseconds; above 2<sup>31</sup> - 1 (about 24.8 days) they count as that.
 *
 * <p>Quiet programs: with the system property {@code secs.quiet} set to {@code true} at
 * the first open, the library prints neither its banner nor the notice about its logging
 * server on standard output and logs only its error texts; {@code m_hexDump = 0} in the
 * parameters turns off the hexadecimal dump of every frame.
 *
 * <p>The library is loaded when the class is initialised: from the path the system
 * property {@code secs.jni.library} names when it is set, otherwise by
 * {@code System.loadLibrary("secsjni")} from {@code java.library.path}.
 */
public class SECSDriver {
    static {
        String path = System.getProperty("secs.jni.library");
        if (path != null && !path.isEmpty())
            System.load(path);
        else
            System.loadLibrary("secsjni");
    }

    /** The parameters of a SECS-I device. */
    public static class CommParm {
        /** The message-definition file (null: "secs.xml"). */
        public String m_xml;
        public int m_devid;
        /** True for the equipment, false for the host. */
        public boolean m_isEquipment;
        /** The serial port number: 2 opens COM2. */
        public int m_port;
        public int m_baudrate;
        /** Reply time-out T3, milliseconds (at least 1). Optional in a parameter class of its own. */
        public int m_t3 = 45000;
        /** 0: no hexadecimal dump of the link traffic. Optional in a parameter class of its own. */
        public int m_hexDump = 1;

        public CommParm() {}

        public CommParm(String xml, int devid, boolean isEquipment, int port, int baudrate) {
            m_xml = xml;
            m_devid = devid;
            m_isEquipment = isEquipment;
            m_port = port;
            m_baudrate = baudrate;
        }
    }

    /** The parameters of an HSMS device. */
    public static class HsmsParm {
        /** The message-definition file (null: "secs.xml"). */
        public String m_xml;
        public int m_devid;
        /** True for the equipment, false for the host. */
        public boolean m_isEquipment;
        /** Nonzero: passive (listens on m_port); zero: active (connects to m_ip:m_port). */
        public int m_mode;
        public int m_port;
        public String m_ip;
        // The timers and switches below are read from any parameter class that has them
        // (as int fields of these names); without them the values here hold.
        /** Reply time-out T3, milliseconds (at least 1). */
        public int m_t3 = 45000;
        /** Connect separation time-out T5: the pause between connection attempts, milliseconds. */
        public int m_t5 = 10000;
        /** Control transaction time-out T6, milliseconds. */
        public int m_t6 = 5000;
        /** Not-selected time-out T7, milliseconds. */
        public int m_t7 = 10000;
        /** Network inter-character time-out T8, milliseconds. */
        public int m_t8 = 5000;
        /** Milliseconds of silence after which a linktest is sent; 0: never. */
        public int m_linktest = 0;
        /** 0: no hexadecimal dump of the link traffic. */
        public int m_hexDump = 1;

        public HsmsParm() {}

        public HsmsParm(String xml, int devid, boolean isEquipment, int mode, int port, String ip) {
            m_xml = xml;
            m_devid = devid;
            m_isEquipment = isEquipment;
            m_mode = mode;
            m_port = port;
            m_ip = ip;
        }
    }

    /** The state of the link. */
    public enum LinkState {
        /** No connection (or no device open). */
        DOWN,
        /** HSMS: connected over TCP, the session not selected yet. */
        CONNECTED,
        /** HSMS: the session is selected; SECS-I: the port is open. Messages can go. */
        SELECTED
    }

    native int nativeOpen(Object parameter);
    native int nativeClose();
    native int nativeSend(SECSMessage message);
    native SECSMessage nativeReceive();
    native SECSMessage nativeReceiveFor(long limitMs) throws SECSException;
    native SECSMessage nativeRequest(SECSMessage message, long timeoutMs) throws SECSException;
    native boolean nativeWaitSelected(long timeoutMs);
    native int nativeLinkState();
    native String nativeLastError();

    /** Opens the SECS-I device: 0, or -1 on failure ({@link #lastError}). */
    public int open(CommParm parameter) { return nativeOpen(parameter); }
    /**
     * Opens the HSMS device: 0, or -1 on failure ({@link #lastError}). An active host
     * goes on connecting in the background; the open waits at most a second for the
     * session to be selected. {@link #waitSelected} and {@link #getLinkState} tell whether
     * the peer is there.
     */
    public int open(HsmsParm parameter) { return nativeOpen(parameter); }
    /**
     * Opens with a parameter object of another class: a {@link CommParm} subclass opens
     * SECS-I, anything else HSMS, read from the fields of the same names (without
     * m_mode an equipment listens and a host connects; without the timers the values of
     * {@link HsmsParm} hold).
     */
    public int open(Object parameter) { return nativeOpen(parameter); }
    /** Closes the device: 0, or -1 when it was not open. Requests in progress end with LINK_LOST. */
    public int close() { return nativeClose(); }
    /**
     * Sends the message: 0, or -1 when it cannot be converted or sent ({@link #lastError}
     * says why). A primary with the wait bit then holds in {@code m_transactionNum} the
     * system bytes it was sent with; its reply, or the SECSException of its end without
     * reply, comes through {@link #receive(long)}. When the message cannot be converted,
     * {@link ConversionFault#last()} names the item that failed.
     */
    public int send(SECSMessage message) { return nativeSend(message); }
    /**
     * Waits for the next received message; null on failure (logged). Ends of primaries
     * without their reply are logged and passed over: {@link #receive(long)} reports them.
     *
     * @throws ConversionException when the received message cannot be converted; its text
     *     names the item
     */
    public SECSMessage receive() { return nativeReceive(); }

    /**
     * The next received message (a primary of the peer, or the reply to a primary sent
     * with {@link #send}), waiting at most timeoutMs (0: no wait); null when none came in
     * time or the device is not open.
     *
     * @throws SECSException for a primary sent with send() whose transaction ended without
     *     a reply: TIMEOUT, LINK_LOST, SEND_FAILED or UNDECODABLE, with its system bytes
     * @throws ConversionException when the received message cannot be converted; its text
     *     names the item
     */
    public SECSMessage receive(long timeoutMs) throws SECSException {
        if (timeoutMs < 0)
            throw new IllegalArgumentException("negative time limit " + timeoutMs);
        return nativeReceiveFor(timeoutMs);
    }

    /**
     * Sends the primary (it must have the wait bit) and waits for its reply under a T3 of
     * timeoutMs milliseconds (0: the device's T3). The reply goes to this caller only;
     * any number of threads may request at once. Afterwards the primary holds its system
     * bytes in {@code m_transactionNum} when a reply came.
     *
     * @throws SECSException with the outcome when no reply came: TIMEOUT, LINK_LOST,
     *     SEND_FAILED, UNDECODABLE, PEER_ERROR (the stream 9 answer attached) or REFUSED
     *     with the reason (not open, not selected, not convertible, no wait bit)
     */
    public SECSMessage request(SECSMessage primary, long timeoutMs) throws SECSException {
        if (timeoutMs < 0)
            throw new IllegalArgumentException("negative time-out " + timeoutMs);
        return nativeRequest(primary, timeoutMs);
    }

    /** Waits at most timeoutMs for the link to be selected: whether it is. */
    public boolean waitSelected(long timeoutMs) {
        if (timeoutMs < 0)
            throw new IllegalArgumentException("negative time-out " + timeoutMs);
        return nativeWaitSelected(timeoutMs);
    }

    /** The state of the link now. */
    public LinkState getLinkState() { return LinkState.values()[nativeLinkState()]; }

    /**
     * Why the calling thread's latest open, close, send, request or receive failed, as
     * the library logged it; empty when that call succeeded.
     */
    public String lastError() { return nativeLastError(); }
}

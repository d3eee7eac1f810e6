package com.talvik.secs;

/**
 * The SECS device of this process, driven through the native library "secsjni": open
 * it with a {@link CommParm} (SECS-I over a serial port) or an {@link HsmsParm} (HSMS over
 * TCP/IP), send and receive {@link SECSMessage}s, close it. One device per process.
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

    native int nativeOpen(Object parameter);
    native int nativeClose();
    native int nativeSend(SECSMessage message);
    native SECSMessage nativeReceive();

    /** Opens the SECS-I device: 0, or -1 on failure (logged). */
    public int open(CommParm parameter) { return nativeOpen(parameter); }
    /** Opens the HSMS device: 0, or -1 on failure (logged). */
    public int open(HsmsParm parameter) { return nativeOpen(parameter); }
    /**
     * Opens with a parameter object of another class: a {@link CommParm} subclass opens
     * SECS-I, anything else HSMS, read from the fields of the same names (without
     * m_mode an equipment listens and a host connects).
     */
    public int open(Object parameter) { return nativeOpen(parameter); }
    /** Closes the device: 0, or -1 when it was not open. */
    public int close() { return nativeClose(); }
    /** Sends the message: 0, or -1 when it cannot be converted or sent (logged). */
    public int send(SECSMessage message) { return nativeSend(message); }
    /** Waits for the next received message; null on failure (logged). */
    public SECSMessage receive() { return nativeReceive(); }
}

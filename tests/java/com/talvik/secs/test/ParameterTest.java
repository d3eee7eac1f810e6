package com.talvik.secs.test;

import com.talvik.secs.SECSDriver;

/**
 * The optional timer and dump fields of a parameter object: read when its class has them,
 * the binding's values (T3 45 s, T5 10 s, T6 5 s, T7 10 s, T8 5 s, no linktest, dump on)
 * when it has not, and a value below its minimum refuses the object; SECS-I reads only
 * m_t3 and m_hexDump.
 */
public final class ParameterTest {
    /** An HSMS parameter class of an application, written before the optional fields. */
    public static final class OldHsms {
        public String m_xml;
        public int m_devid = 1;
        public boolean m_isEquipment = true;
        public int m_mode = 1;
        public int m_port = 0;
        public String m_ip = "127.0.0.1";
    }

    /** The same with every optional field. */
    public static final class NewHsms {
        public String m_xml;
        public int m_devid = 1;
        public boolean m_isEquipment = false;
        public int m_mode = 0;
        public int m_port = 5000;
        public String m_ip = "127.0.0.1";
        public int m_t3 = 1500, m_t5 = 2000, m_t6 = 3000, m_t7 = 4000, m_t8 = 600, m_linktest = 30000,
                m_hexDump = 0;
    }

    /** Optional fields of another type than int are not the binding's. */
    public static final class LongTimer {
        public String m_xml;
        public int m_devid = 1;
        public boolean m_isEquipment = true;
        public int m_port = 0;
        public String m_ip = "127.0.0.1";
        public long m_t3 = 100;
    }

    /** A SECS-I class with HSMS timers, which SECS-I does not read. */
    public static final class SerialWithTimers extends SECSDriver.CommParm {
        public int m_t5 = 1, m_linktest = 7;
        SerialWithTimers() {
            super(null, 1, true, 1, 9600);
            m_t3 = 700;
            m_hexDump = 0;
        }
    }

    private static SECSDriver.HsmsParm hsms(java.util.function.Consumer<SECSDriver.HsmsParm> change) {
        SECSDriver.HsmsParm p = new SECSDriver.HsmsParm(null, 1, true, 1, 0, "127.0.0.1");
        change.accept(p);
        return p;
    }

    private static final Object[][] CASES = {
        // name, parameter object, {protocol, t3, linktest, hexDump[, t5, t6, t7, t8]} or null
        {"HsmsParm as made", hsms(p -> {}), new int[] {1, 45000, 0, 1, 10000, 5000, 10000, 5000}},
        {"an old class without the fields", new OldHsms(), new int[] {1, 45000, 0, 1, 10000, 5000, 10000, 5000}},
        {"a class with every field", new NewHsms(), new int[] {1, 1500, 30000, 0, 2000, 3000, 4000, 600}},
        {"a long m_t3 is not read", new LongTimer(), new int[] {1, 45000, 0, 1, 10000, 5000, 10000, 5000}},
        {"HsmsParm T3 of 1 ms", hsms(p -> p.m_t3 = 1), new int[] {1, 1, 0, 1, 10000, 5000, 10000, 5000}},
        {"HsmsParm T3 of 0", hsms(p -> p.m_t3 = 0), null},
        {"HsmsParm negative T6", hsms(p -> p.m_t6 = -5), null},
        {"HsmsParm T8 of 0", hsms(p -> p.m_t8 = 0), null},
        {"HsmsParm negative linktest", hsms(p -> p.m_linktest = -1), null},
        {"HsmsParm negative dump switch", hsms(p -> p.m_hexDump = -1), null},
        {"CommParm as made", new SECSDriver.CommParm(null, 1, true, 1, 9600), new int[] {0, 45000, 0, 1}},
        {"SECS-I reads m_t3 and m_hexDump only", new SerialWithTimers(), new int[] {0, 700, 0, 0}},
    };

    public static void main(String[] args) {
        for (Object[] row : CASES) {
            String name = (String) row[0];
            Check.equal(row[2], Parameters.read(row[1]), name);
        }
        Codec.startLog();
        Parameters.read(hsms(p -> p.m_t7 = -2));
        Check.contains(Codec.stopLog(), "Field(m_t7) is -2, less than 1.", "a refused value is named in the log");
        Check.done("ParameterTest");
    }
}

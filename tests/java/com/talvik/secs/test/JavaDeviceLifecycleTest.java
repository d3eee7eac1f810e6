package com.talvik.secs.test;

import com.talvik.secs.SECSDriver;
import com.talvik.secs.SECSMessage;

import java.io.File;

/**
 * The binding's states: every call before an open fails; a second open fails while the
 * first device runs; a close wakes a receive that waits in another thread; open and close
 * again and again reuse one timer service and one loop thread.
 */
public final class JavaDeviceLifecycleTest {
    // A passive equipment on a free port: it needs no peer to open.
    private static SECSDriver.HsmsParm equipment() {
        return new SECSDriver.HsmsParm(null, 1, true, 1, 0, "127.0.0.1");
    }

    /** An HSMS parameter object of another class, without m_mode: an equipment listens. */
    public static final class NoMode {
        public String m_xml;
        public int m_devid = 1;
        public boolean m_isEquipment = true;
        public int m_port = 0;
        public String m_ip = "127.0.0.1";
    }

    /** Without m_ip no HSMS device opens, passive or not. */
    public static final class NoAddress {
        public String m_xml;
        public int m_devid = 1;
        public boolean m_isEquipment = true;
        public int m_mode = 1;
        public int m_port = 0;
    }

    private static int threads() {
        String[] tasks = new File("/proc/self/task").list();
        return tasks == null ? -1 : tasks.length;
    }

    public static void main(String[] args) throws Exception {
        SECSDriver driver = new SECSDriver();
        Check.equal(-1, driver.send(new SECSMessage(1, 1, true)), "send before open");
        Check.isNull(driver.receive(), "receive before open");
        Check.equal(-1, driver.close(), "close before open");

        Check.equal(-1, driver.open((Object) new NoAddress()), "no m_ip: no device");
        Check.equal(0, driver.open((Object) new NoMode()), "no m_mode: a passive equipment");
        Check.equal(0, driver.close(), "close it");

        Check.equal(0, driver.open(equipment()), "open");
        Check.equal(-1, driver.open(equipment()), "a second open while open");

        SECSMessage[] received = {new SECSMessage()};
        Thread waiting = new Thread(() -> received[0] = driver.receive());
        waiting.start();
        Thread.sleep(200);
        // A receive that waits blocks no other call: this send is refused at once (no
        // host has connected).
        Check.equal(-1, driver.send(new SECSMessage(1, 1, true)), "a send while a receive waits");
        Check.equal(0, driver.close(), "close while a receive waits");
        waiting.join(10000);
        Check.isTrue(!waiting.isAlive(), "the waiting receive returned");
        Check.isNull(received[0], "with no message");

        int after = -1;
        for (int round = 0; round < 4; ++round) {
            Check.equal(0, driver.open(equipment()), "open again " + round);
            Check.equal(0, driver.close(), "close again " + round);
            if (round == 0)
                after = threads();
        }
        Check.equal(after, threads(), "no thread left behind by an open");
        Check.done("JavaDeviceLifecycleTest");
    }
}

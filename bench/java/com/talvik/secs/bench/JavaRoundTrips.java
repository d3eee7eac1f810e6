package com.talvik.secs.bench;

import com.talvik.secs.SECSDriver;
import com.talvik.secs.SECSException;
import com.talvik.secs.SECSMessage;

/** The Java half of the Java round-trip benchmark: a host through the binding. */
public final class JavaRoundTrips {
    private static final SECSDriver DRIVER = new SECSDriver();

    private JavaRoundTrips() {}

    /** Opens an HSMS host against 127.0.0.1:port. */
    public static int open(int port) {
        return DRIVER.open(new SECSDriver.HsmsParm(null, 1, false, 0, port, "127.0.0.1"));
    }

    /** n times: sends S1F1 and receives its reply. 0, or -1 when one failed. */
    public static int roundTrips(int n) {
        for (int i = 0; i < n; ++i) {
            if (DRIVER.send(new SECSMessage(1, 1, true)) != 0 || DRIVER.receive() == null)
                return -1;
        }
        return 0;
    }

    /** n times: requests S1F1 and gets its reply. 0, or -1 when one failed. */
    public static int requests(int n) {
        try {
            for (int i = 0; i < n; ++i)
                DRIVER.request(new SECSMessage(1, 1, true), 5000);
            return 0;
        } catch (SECSException failed) {
            return -1;
        }
    }

    public static int close() {
        return DRIVER.close();
    }
}

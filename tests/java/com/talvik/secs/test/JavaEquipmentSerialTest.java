package com.talvik.secs.test;

import com.talvik.secs.SECSDriver;
import com.talvik.secs.SECSItem;
import com.talvik.secs.SECSList;
import com.talvik.secs.SECSMessage;
import com.talvik.secs.UInteger;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.util.concurrent.TimeUnit;

/**
 * A Java equipment opens SECS-I through the binding on one end of a null modem of
 * pseudo-terminals ("COM1" named by the system property secs.com1) and serves the whole
 * session of a C++ host in another process (secs-demo --port END --role host): S1F13,
 * S1F1 and S2F41 answered, an S6F11 of its own answered by the host. Argument: the path
 * of secs-demo.
 */
public final class JavaEquipmentSerialTest {
    public static void main(String[] args) throws Exception {
        String[] ends = TestLine.open();
        System.setProperty("secs.com1", ends[0]);
        SECSDriver driver = new SECSDriver();
        Check.equal(0, driver.open(new SECSDriver.CommParm(null, 1, true, 1, 9600)), "open COM1");

        Process host = new ProcessBuilder(args[0], "--port", ends[1], "--role", "host", "--t3", "3000")
                .redirectErrorStream(true).start();
        int[] answered = new int[1];
        Thread serving = new Thread(() -> serve(driver, answered));
        serving.start();
        BufferedReader output = new BufferedReader(new InputStreamReader(host.getInputStream(), "UTF-8"));
        StringBuilder seen = new StringBuilder();
        for (String line; (line = output.readLine()) != null;)
            seen.append(line).append('\n');
        Check.isTrue(host.waitFor(60, TimeUnit.SECONDS), "the host ends");
        Check.equal(0, host.exitValue(), "the host's session went as expected: " + seen);
        Check.contains(seen.toString(), "session complete", "the whole session");
        Check.equal(0, driver.close(), "close");
        serving.join();
        Check.equal(4, answered[0], "S1F13, S1F1, S2F41 answered and the S6F12 received");
        TestLine.close();
        Check.done("JavaEquipmentSerialTest");
    }

    // Answers what the demo host sends until the driver is closed.
    private static void serve(SECSDriver driver, int[] answered) {
        for (SECSMessage m; (m = driver.receive()) != null;) {
            SECSMessage reply = answer(m);
            if (reply != null) {
                reply.m_transactionNum = m.m_transactionNum;
                if (driver.send(reply) == 0)
                    ++answered[0];
            }
            if (m.getName().equals("S2F41"))
                driver.send(eventReport());
            if (m.getName().equals("S6F12"))
                ++answered[0];
        }
    }

    private static SECSMessage answer(SECSMessage m) {
        SECSList identity = new SECSList(new SECSItem("MDLN", "TOOL-J"), new SECSItem("SOFTREV", "2.0"));
        switch (m.getName()) {
        case "S1F13":
            return new SECSMessage(1, 14, false, new SECSList(new SECSItem("COMMACK", new byte[] {0}), identity));
        case "S1F1":
            return new SECSMessage(1, 2, false, identity);
        case "S2F41":
            return new SECSMessage(2, 42, false, new SECSList(new SECSItem("HCACK", new byte[] {0}), new SECSList()));
        default:
            return null;
        }
    }

    private static SECSMessage eventReport() {
        SECSList report = new SECSList(new SECSItem("RPTID", new UInteger(100)),
                new SECSList(new SECSItem("V", "LOT-0001")));
        return new SECSMessage(6, 11, true, new SECSList(new SECSItem("DATAID", new UInteger(1)),
                new SECSItem("CEID", new UInteger(4001)), new SECSList(report)));
    }
}

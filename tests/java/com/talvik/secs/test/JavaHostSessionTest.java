package com.talvik.secs.test;

import com.talvik.secs.SECSDriver;
import com.talvik.secs.SECSItem;
import com.talvik.secs.SECSList;
import com.talvik.secs.SECSMessage;

import java.io.BufferedReader;
import java.io.InputStreamReader;

/**
 * A Java host opens HSMS through the binding against an equipment of the library in
 * another process (secs-demo --listen on 127.0.0.1), exchanges S1F1/S1F2 and
 * S2F41/S2F42 (reading the reply's items), answers the equipment's S6F11 with S6F12 and
 * closes. Argument: the path of secs-demo.
 */
public final class JavaHostSessionTest {
    public static void main(String[] args) throws Exception {
        Process equipment = new ProcessBuilder(args[0], "--listen", "127.0.0.1:0", "--t3", "30000")
                .redirectErrorStream(true).start();
        BufferedReader output = new BufferedReader(new InputStreamReader(equipment.getInputStream(), "UTF-8"));
        String listening = output.readLine();
        Check.contains(listening, "listening on 127.0.0.1:", "the equipment listens");
        int port = Integer.parseInt(listening.substring(listening.lastIndexOf(':') + 1));
        StringBuffer seen = new StringBuffer();
        Thread reading = new Thread(() -> {
            try {
                for (String line; (line = output.readLine()) != null;)
                    seen.append(line).append('\n');
            } catch (java.io.IOException ended) {
                // the equipment was stopped
            }
        });
        reading.start();

        SECSDriver driver = new SECSDriver();
        Check.equal(0, driver.open(new SECSDriver.HsmsParm(null, 1, false, 0, port, "127.0.0.1")), "open");

        Check.equal(0, driver.send(new SECSMessage(1, 1, true)), "S1F1 sent");
        SECSMessage s1f2 = driver.receive();
        Check.equal("S1F2", s1f2 == null ? null : s1f2.getName(), "S1F1 answered");
        SECSList online = (SECSList) s1f2.getItem();
        Check.equal("MDLN", online.get(0).m_name, "S1F2's first item");
        Check.equal("TOOL-1", online.get(0).m_value, "the model");

        SECSList command = new SECSList(new SECSItem("RCMD", "START"), new SECSList());
        Check.equal(0, driver.send(new SECSMessage(2, 41, true, command)), "S2F41 sent");
        SECSMessage s2f42 = driver.receive();
        Check.equal("S2F42", s2f42 == null ? null : s2f42.getName(), "S2F41 answered");
        SECSList answer = (SECSList) s2f42.getItem();
        Check.equal("HCACK", answer.get(0).m_name, "S2F42's first item");
        Check.equal(new byte[] {0}, answer.get(0).m_value, "HCACK 0: command accepted");
        Check.equal(0, ((SECSList) answer.get(1)).size(), "no parameter refused");

        // The equipment reports an event after the command.
        SECSMessage s6f11 = driver.receive();
        Check.equal("S6F11", s6f11 == null ? null : s6f11.getName(), "event report");
        SECSMessage s6f12 = new SECSMessage(6, 12, false, new SECSItem("ACKC6", new byte[] {0}));
        s6f12.m_transactionNum = s6f11.m_transactionNum;
        Check.equal(0, driver.send(s6f12), "S6F12 sent");

        // The S6F12 is written by the device's sender thread; close() discards what that
        // thread has not yet written, so the host waits until the equipment has it.
        for (int i = 0; i < 200 && !seen.toString().contains("S6F12"); ++i)
            Thread.sleep(50);
        Check.equal(0, driver.close(), "close");
        equipment.destroy();
        Check.equal(0, equipment.waitFor(), "the equipment ends cleanly");
        reading.join(10000);
        Check.contains(seen.toString(), "S6F11 answered by S6F12: ACKC6 0, event report accepted",
                "the equipment saw the S6F12");
        Check.done("JavaHostSessionTest");
    }
}

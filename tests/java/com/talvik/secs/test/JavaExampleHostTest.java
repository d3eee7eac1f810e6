package com.talvik.secs.test;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;

/**
 * The Java host of examples/java (SecsHost) against an equipment of the library
 * (secs-demo --listen): its S1F13, S1F1 and S2F41 answered, the S6F11 acknowledged, and
 * what it prints. Argument: the path of secs-demo.
 */
public final class JavaExampleHostTest {
    public static void main(String[] args) throws Exception {
        ByteArrayOutputStream printed = new ByteArrayOutputStream();
        PrintStream stdout = System.out;
        try (Equipment equipment = new Equipment(args[0], "--t3", "30000")) {
            System.setOut(new PrintStream(printed, true, "UTF-8"));
            try {
                Class.forName("SecsHost").getMethod("main", String[].class)
                    .invoke(null, (Object) new String[] {"127.0.0.1", Integer.toString(equipment.port)});
            } finally {
                System.setOut(stdout);
            }
            Check.isTrue(equipment.awaitSeen("S6F11 answered by S6F12: ACKC6 0, event report accepted", 1),
                "the equipment has the host's S6F12");
        }
        Check.equal("S1F13: COMMACK 0, model TOOL-1\n"
                + "S1F1: TOOL-1 1.0.3\n"
                + "S2F41: HCACK 0\n"
                + "S6F11: event 4001\n",
            printed.toString("UTF-8"), "what the host printed");
        Check.done("JavaExampleHostTest");
    }
}

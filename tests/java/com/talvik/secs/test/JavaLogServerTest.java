package com.talvik.secs.test;

import com.talvik.secs.SECSDriver;

import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.util.ArrayList;
import java.util.List;

/**
 * The first open of a process sets up the log towards the ACE logging server on
 * 127.0.0.1:20012 and prints the banner once. Run in child JVMs: without a listener the
 * child prints "!? Not opend Log server."; with one (this test listens) it does not, and
 * its log records arrive at the listener. A child that exits with its device still open
 * ends cleanly as well.
 */
public final class JavaLogServerTest {
    private static final String BANNER = "*** MORVANE (Rel-1.1.8) ********";
    private static final String NO_SERVER = "!? Not opend Log server.";

    /** The child: opens and closes twice, and with the argument "open" opens once more and exits. */
    public static final class Child {
        public static void main(String[] args) {
            SECSDriver driver = new SECSDriver();
            for (int i = 0; i < 2; ++i) {
                driver.open(new SECSDriver.HsmsParm(null, 1, true, 1, 0, "127.0.0.1"));
                driver.close();
            }
            if (args.length > 0)
                driver.open(new SECSDriver.HsmsParm(null, 1, true, 1, 0, "127.0.0.1"));
        }
    }

    private static String runChild(String... args) throws Exception {
        List<String> command = new ArrayList<>();
        command.add(System.getProperty("java.home") + "/bin/java");
        command.add("-cp");
        command.add(System.getProperty("java.class.path"));
        command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        command.add("-Dsecs.jni.library=" + System.getProperty("secs.jni.library"));
        command.add(Child.class.getName());
        for (String arg : args)
            command.add(arg);
        Process child = new ProcessBuilder(command).redirectErrorStream(true).start();
        String output = readAll(child.getInputStream());
        Check.equal(0, child.waitFor(), "the child ends cleanly: " + output);
        return output;
    }

    private static String readAll(InputStream in) throws Exception {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        byte[] buffer = new byte[4096];
        for (int n; (n = in.read(buffer)) > 0;)
            bytes.write(buffer, 0, n);
        return bytes.toString("UTF-8");
    }

    private static int count(String text, String part) {
        int n = 0;
        for (int at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + 1))
            ++n;
        return n;
    }

    public static void main(String[] args) throws Exception {
        String alone = runChild();
        Check.contains(alone, NO_SERVER, "no logging server");
        Check.equal(1, count(alone, BANNER), "one banner for two opens");

        try (ServerSocket server = new ServerSocket(20012, 5, InetAddress.getByName("127.0.0.1"))) {
            ByteArrayOutputStream records = new ByteArrayOutputStream();
            Thread accepting = new Thread(() -> {
                try (Socket client = server.accept(); InputStream in = client.getInputStream()) {
                    byte[] buffer = new byte[4096];
                    for (int n; (n = in.read(buffer)) > 0;)
                        records.write(buffer, 0, n);
                } catch (Exception ignored) {
                    // the child went away
                }
            });
            accepting.start();
            String served = runChild();
            accepting.join(10000);
            Check.isTrue(!served.contains(NO_SERVER), "a logging server: " + served);
            Check.equal(1, count(served, BANNER), "one banner");
            Check.isTrue(records.size() > 0, "log records reached the server");
        }
        // A process that ends with its device open ends cleanly too.
        runChild("open");
        Check.done("JavaLogServerTest");
    }
}

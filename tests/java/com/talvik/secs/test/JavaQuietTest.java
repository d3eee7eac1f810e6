package com.talvik.secs.test;

import com.talvik.secs.SECSDriver;
import com.talvik.secs.SECSMessage;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.List;

/**
 * What a Java program prints through the binding: by default the banner and the notice
 * about the missing logging server on standard output and a hexadecimal dump of every
 * frame on standard error; nothing at all with the system property secs.quiet=true and
 * m_hexDump 0. Each case is a JVM of its own (the choice is made at the first open),
 * a host that asks an equipment of its own (secs-demo --listen) for S1F2. Argument: the
 * path of secs-demo.
 */
public final class JavaQuietTest {
    /** The child JVM: opens the host, requests S1F1, closes, prints "done". */
    public static final class Host {
        public static void main(String[] args) throws Exception {
            SECSDriver driver = new SECSDriver();
            int port = Integer.parseInt(args[0]);
            SECSDriver.HsmsParm host = new SECSDriver.HsmsParm(null, 1, false, 0, port, "127.0.0.1");
            if (args[1].equals("quiet"))
                host.m_hexDump = 0;
            if (driver.open(host) != 0 || !driver.waitSelected(10000))
                throw new IllegalStateException("not selected: " + driver.lastError());
            driver.request(new SECSMessage(1, 1, true), 5000);
            driver.close();
            System.out.println("done");
        }
    }

    private static String text(InputStream in) throws Exception {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        byte[] chunk = new byte[4096];
        for (int n; (n = in.read(chunk)) > 0;)
            out.write(chunk, 0, n);
        return out.toString("UTF-8");
    }

    /** Runs the child host against a new equipment: {status, stdout, stderr}. */
    private static Object[] run(String secsDemo, String mode, List<String> properties) throws Exception {
        try (Equipment equipment = new Equipment(secsDemo, "--t3", "30000")) {
            return run(equipment.port, mode, properties);
        }
    }

    private static Object[] run(int port, String mode, List<String> properties) throws Exception {
        List<String> command = new ArrayList<>();
        command.add(System.getProperty("java.home") + File.separator + "bin" + File.separator + "java");
        command.add("-Xcheck:jni");
        command.addAll(properties);
        for (String name : new String[] {"java.library.path", "secs.jni.library"})
            command.add("-D" + name + "=" + System.getProperty(name));
        command.add("-cp");
        command.add(System.getProperty("java.class.path"));
        command.add(Host.class.getName());
        command.add(Integer.toString(port));
        command.add(mode);
        Process child = new ProcessBuilder(command).start();
        String[] err = {null};
        Thread errors = new Thread(() -> {
            try {
                err[0] = text(child.getErrorStream());
            } catch (Exception e) {
                err[0] = e.toString();
            }
        });
        errors.start();
        String out = text(child.getInputStream());
        int status = child.waitFor();
        errors.join();
        return new Object[] {status, out, err[0]};
    }

    public static void main(String[] args) throws Exception {
        Object[] quiet = run(args[0], "quiet", java.util.Arrays.asList("-Dsecs.quiet=true"));
        Check.equal(0, quiet[0], "the quiet host ends well");
        Check.equal("done\n", quiet[1], "the quiet host prints only its own line");
        Check.equal("", quiet[2], "and nothing on standard error");

        Object[] plain = run(args[0], "default", new ArrayList<>());
        Check.equal(0, plain[0], "the default host ends well");
        Check.contains((String) plain[1], "*** MORVANE (Rel-1.1.8) ********\n********************************\n",
            "the banner by default");
        Check.contains((String) plain[1], "!? Not opend Log server.\n", "the notice by default");
        Check.contains((String) plain[2], "HEXDUMP", "the frames dumped by default");
        Check.done("JavaQuietTest");
    }
}

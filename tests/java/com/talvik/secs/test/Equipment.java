package com.talvik.secs.test;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;

/**
 * An equipment of the library in another process, secs-demo --listen on 127.0.0.1: its
 * port, and every line it prints (one per message, with its direction), which a test
 * may wait for.
 */
public final class Equipment implements AutoCloseable {
    private final Process process;
    private final StringBuffer seen = new StringBuffer();
    private final Thread reading;
    public final int port;

    public Equipment(String secsDemo, String... options) throws IOException {
        String[] command = new String[3 + options.length];
        command[0] = secsDemo;
        command[1] = "--listen";
        command[2] = "127.0.0.1:0";
        System.arraycopy(options, 0, command, 3, options.length);
        process = new ProcessBuilder(command).redirectErrorStream(true).start();
        BufferedReader output = new BufferedReader(new InputStreamReader(process.getInputStream(), "UTF-8"));
        String listening = output.readLine();
        if (listening == null || !listening.contains("listening on 127.0.0.1:"))
            throw new IOException("secs-demo does not listen: " + listening);
        port = Integer.parseInt(listening.substring(listening.lastIndexOf(':') + 1));
        reading = new Thread(() -> {
            try {
                for (String line; (line = output.readLine()) != null;)
                    seen.append(line).append('\n');
            } catch (IOException ended) {
                // the equipment was stopped
            }
        });
        reading.start();
    }

    /** What the equipment printed so far. */
    public String seen() { return seen.toString(); }

    /** Waits at most ten seconds until the equipment has printed text count times. */
    public boolean awaitSeen(String text, int count) throws InterruptedException {
        for (int i = 0; i < 1000; ++i) {
            String all = seen();
            int found = 0;
            for (int at = all.indexOf(text); at >= 0; at = all.indexOf(text, at + 1))
                ++found;
            if (found >= count)
                return true;
            Thread.sleep(10);
        }
        return false;
    }

    /** Stops the equipment (SIGTERM); its exit status. */
    public int stop() throws InterruptedException {
        process.destroy();
        int status = process.waitFor();
        reading.join(10000);
        return status;
    }

    @Override
    public void close() throws InterruptedException {
        if (process.isAlive())
            stop();
    }
}

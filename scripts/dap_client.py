"""A minimal Debug Adapter Protocol client for tlvdap, for the transcript
(scripts/dap-transcript.py) and the benchmark (bench/dap/tlvdap_bench.py)."""
import json
import queue
import subprocess
import threading


class Client:
    def __init__(self, tlvdap, on_message=None):
        self.adapter = subprocess.Popen([tlvdap, "--stdio"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        self.messages = queue.Queue()
        self.seq = 0
        self.on_message = on_message or (lambda direction, message: None)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        out = self.adapter.stdout
        while True:
            header = out.readline()
            if not header:
                self.messages.put(None)
                return
            length = int(header.split(b":")[1])
            out.readline()
            self.messages.put(json.loads(out.read(length)))

    def request(self, command, arguments=None, until=None):
        """Sends a request and waits for its response (and for the event named
        until, when given); returns the response and that event."""
        self.seq += 1
        message = {"seq": self.seq, "type": "request", "command": command}
        if arguments is not None:
            message["arguments"] = arguments
        body = json.dumps(message).encode()
        self.adapter.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.adapter.stdin.flush()
        self.on_message("-->", message)
        response = event = None
        while response is None or (until is not None and event is None):
            m = self.messages.get(timeout=60)
            if m is None:
                raise RuntimeError("tlvdap ended")
            self.on_message("<--", m)
            if m["type"] == "response" and m["request_seq"] == self.seq:
                response = m
            elif until is not None and m["type"] == "event" and m["event"] == until:
                event = m
        return response, event

    def close(self):
        self.adapter.stdin.close()
        self.adapter.wait(timeout=30)

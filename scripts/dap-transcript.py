#!/usr/bin/env python3
"""Writes the messages of one tlvdap session as VS Code would exchange them
(editors/vscode/transcript.txt): a breakpoint, the stack, variables, a step,
the UART's output and the end. usage:
  scripts/dap-transcript.py BUILD_DIR > editors/vscode/transcript.txt
(BUILD_DIR: a build folder with hosts/dap/tlvdap and examples/)"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dap_client import Client  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/default")
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def shown(message):
    text = json.dumps(message)
    # Paths of this machine read as the launch.json names them.
    for path, name in ((os.path.join(build, "examples"), "${build}/examples"),
                       (os.path.join(root, "examples"), "${workspaceFolder}/examples"),
                       (build, "${build}")):
        text = text.replace(path, name)
    return text


client = Client(os.path.join(build, "hosts/dap/tlvdap"),
                lambda direction, message: print(direction + " " + shown(message)))
request = client.request
examples = os.path.join(build, "examples")
sources = os.path.join(root, "examples")
request("initialize", {"clientID": "vscode", "adapterID": "tlv51", "linesStartAt1": True,
                       "columnsStartAt1": True, "pathFormat": "path",
                       "supportsProgressReporting": True})
request("launch", {"type": "tlv51", "request": "launch", "name": "hello on the simulator",
                   "program": os.path.join(examples, "hello.ihx"), "target": "simulator",
                   "sourceDirs": [sources], "virtualClock": True}, until="initialized")
request("setBreakpoints", {"source": {"path": os.path.join(sources, "hello.c")},
                           "breakpoints": [{"line": 13}]})
request("configurationDone", until="stopped")
request("threads")
request("stackTrace", {"threadId": 1, "startFrame": 0, "levels": 20})
request("scopes", {"frameId": 1})
request("variables", {"variablesReference": 3})
request("evaluate", {"expression": "greetings", "frameId": 1, "context": "hover"})
request("next", {"threadId": 1}, until="stopped")
request("stackTrace", {"threadId": 1, "startFrame": 0, "levels": 20})
request("evaluate", {"expression": "greetings", "frameId": 1, "context": "watch"})
request("continue", {"threadId": 1}, until="stopped")
request("disconnect", {"restart": False, "terminateDebuggee": True})
client.close()

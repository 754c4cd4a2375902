#!/usr/bin/python3
"""The real launcher window, driven through WebDriver under a virtual display: it loads its own
pages, and script in those pages calls real commands through the real bridge and receives the
"prepare" events of a real build of the sample packages.

Arguments: the Larkspur program, the nupgen program, the engine bundle folder.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options

launcher, nupgen, engine = sys.argv[1:4]
failures = []


def check(what, condition, detail=""):
    print(("ok   " if condition else "FAIL ") + what + (f": {detail}" if not condition else ""))
    if not condition:
        failures.append(what)


# Subscribes to an event with a handler id of the test's own and records its payloads. The
# page's own event module may set the bridge's deliver again later; the accessor keeps both.
RECORD_EVENTS = """
const [name, id] = arguments;
const bridge = window.__LRK_BRIDGE__;
if (!window.__recorded) {
  window.__recorded = {};
  let inner = bridge.deliver;
  Object.defineProperty(bridge, 'deliver', {
    configurable: true,
    get() {
      return (handler, payload) => {
        if (handler in window.__recorded) window.__recorded[handler].push(payload);
        else if (inner) inner(handler, payload);
      };
    },
    set(value) { inner = value; },
  });
}
window.__recorded[id] = [];
return bridge.invoke('plugin:event|listen', { event: name, handler: id });
"""


def main():
    with tempfile.TemporaryDirectory() as temp:
        data = os.path.join(temp, "data")
        packages = os.path.join(temp, "packages")
        game = os.path.join(temp, "game")
        subprocess.run([nupgen, "sample-game", packages], check=True, stdout=subprocess.DEVNULL)
        # The driver hands its environment to the program it starts.
        os.environ["LRK_DATA_DIR"] = data
        os.environ["LRK_ENGINE_DIR"] = engine

        options = Options()
        options.binary_location = launcher
        options.add_argument("--automation")
        options.set_capability("browserName", "Larkspur")
        driver = webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=options,
                                     service_log_path=os.path.join(temp, "driver.log"))
        try:
            run(driver, data, packages, game)
        finally:
            driver.quit()
        check("quit() ends the program", wait_until_gone(launcher, data))
        if failures:
            with open(os.path.join(temp, "driver.log"), errors="replace") as log:
                print(log.read()[-4000:])


def wait_until_gone(program, data):
    """True once no process of the program runs on this test's data folder (10 s at most)."""
    marker = f"LRK_DATA_DIR={data}".encode()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        running = False
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.path.realpath(f"/proc/{pid}/exe") != os.path.realpath(program):
                    continue
                with open(f"/proc/{pid}/environ", "rb") as environ:
                    running = running or marker in environ.read().split(b"\0")
            except OSError:
                continue
        if not running:
            return True
        time.sleep(0.1)
    return False


def invoke(driver, command, args=None):
    # Through JSON text, so that the order of an answer's keys survives the way back.
    text = driver.execute_script(
        "return window.__LRK_BRIDGE__.invoke(arguments[0], arguments[1])"
        ".then((value) => JSON.stringify(value));", command, args or {})
    return json.loads(text)


def run(driver, data, packages, game):
    check("the first page is the launcher's own", driver.current_url.startswith("lrk://localhost"),
          driver.current_url)

    state = invoke(driver, "get_state")
    check("get_state answers the launcher state",
          state["version"] == "0.1.1" and state["data_dir"] == data
          and state["engine_dir"] == engine and state["game"]["status"] == "none", state)

    check("get_settings starts empty", invoke(driver, "get_settings") == {})
    settings = invoke(driver, "set_setting", {"key": "output_res", "value": "1280x720"})
    check("set_setting answers every setting", settings == {"output_res": "1280x720"}, settings)
    # The page receives the failure text itself, a plain string.
    refusal = driver.execute_script(
        "return window.__LRK_BRIDGE__.invoke('set_setting', {value: '1'})"
        ".then(() => null, (error) => ({type: typeof error, text: error}));")
    text = ("invalid args `key` for command `set_setting`: command set_setting missing "
            "required key key")
    check("a missing argument is refused with the exact text",
          refusal == {"type": "string", "text": text}, refusal)

    disk = invoke(driver, "disk_info", {"path": game})
    check("disk_info answers the disk of a folder not made yet",
          list(disk) == ["path", "free_gb", "total_gb"] and disk["path"] == game
          and disk["total_gb"] > 0, disk)

    info = invoke(driver, "system_info")
    check("system_info answers from the background",
          list(info) == ["os", "cpu", "threads", "avx2", "ram_gb", "gpus", "vulkan"]
          and info["threads"] >= 1, info)

    # A build of the sample packages, followed through its "prepare" events.
    base = os.path.join(packages, "sample-game-base.nup")
    update = os.path.join(packages, "sample-game-update.nup")
    state = invoke(driver, "set_game", {"nup": base, "update": update, "output": game})
    check("set_game stores the packages", state["game"]["nup"] == base, state)
    driver.execute_script(RECORD_EVENTS, "prepare", 900001)
    check("start_prepare answers null", invoke(driver, "start_prepare") is None)
    deadline = time.monotonic() + 120
    events = []
    while time.monotonic() < deadline:
        events = driver.execute_script("return window.__recorded[900001];")
        if events and events[-1]["kind"] in ("done", "error", "cancelled"):
            break
        time.sleep(0.2)
    kinds = [event["kind"] for event in events]
    check("the build reports progress, log lines and ends done",
          "progress" in kinds and "log" in kinds and kinds[-1:] == ["done"],
          json.dumps(events[-3:]))
    fractions = [e["fraction"] for e in events if e["kind"] == "progress"]
    check("progress only grows", fractions == sorted(fractions), fractions)
    state = invoke(driver, "get_state")
    check("the game is built", state["game"]["status"] == "complete", state["game"])


main()
if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)

"""The launcher as a player meets it: an unpacked release archive, a fresh home and data folder,
and the real Larkspur window driven through WebDriver (WebKitGTK's own driver) under Xvfb.

Everything a test starts carries one marker in its environment, so that a test can tell which
processes of the machine are its own and that none of them outlives the session.
"""
import hashlib
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import uuid

from selenium.common.exceptions import (NoSuchElementException, StaleElementReferenceException,
                                        WebDriverException)
from selenium.webdriver.common.by import By
from selenium.webdriver.remote.webdriver import WebDriver
from selenium.webdriver.webkitgtk.options import Options
from selenium.webdriver.webkitgtk.service import Service

DRIVER = "/usr/bin/WebKitWebDriver"
API_PATH = "/repos/owner/larkspur"
# A release service on the loopback that refuses every connection: a test never reaches the
# project's real one.
NO_RELEASE_SERVICE = "https://127.0.0.1:9" + API_PATH
MARK = "LRK_PLAYER_TEST"
# What the launcher prints when WebKit's page process dies of a crash.
PAGE_CRASHED = "Larkspur: the page process ended (crashed)"

# Environment the launcher would otherwise take from the machine running the tests.
FOREIGN_ENV = ("LRK_DATA_DIR", "LRK_ENGINE_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "GANTRY",
               "GANTRY_MODE", "LRK_UPDATE_ERROR", "GH_TOKEN", "GITHUB_TOKEN", "LC_ALL",
               "LC_MESSAGES", "LANG", "LANGUAGE")


def setting(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set: run these tests through ctest")
    return value


def pictures_dir():
    folder = setting("LRK_PLAYER_PICTURES")
    os.makedirs(folder, exist_ok=True)
    return folder


def unpack(archive, into):
    """Unpacks a release archive with the unzip tool (which keeps execute permissions, as the
    player's own tools do) and returns its release folder."""
    subprocess.run(["unzip", "-q", archive, "-d", into], check=True)
    (top,) = os.listdir(into)
    return os.path.join(into, top)


def write_sample_packages(folder):
    subprocess.run([setting("LRK_NUPGEN"), "sample-game", folder], check=True,
                   stdout=subprocess.DEVNULL)


def page_crashed_in(log):
    """Whether a session's log holds the launcher's line for a crashed page process."""
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            return any(line.rstrip("\r\n") == PAGE_CRASHED for line in f)
    except OSError:
        return False


def marked_processes(marker):
    """Ids of the running processes whose environment carries the marker."""
    needle = f"{MARK}={marker}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = f.read().split(b"\0")
            with open(f"/proc/{entry}/stat", "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue
        # A zombie has ended; only its parent's wait is missing.
        if needle in environ and state != b"Z":
            found.append(int(entry))
    return found


def shown(element):
    """What the page shows of an element as the browser lays it out, its white space (line
    breaks between blocks included) read as single blanks. WebDriver's own text of an element
    leaves out parts of some flex rows."""
    return " ".join((element.get_property("innerText") or "").split())


def classes(element):
    """The element's classes, without those the page build adds to scope its styles."""
    return {c for c in (element.get_attribute("class") or "").split()
            if not c.startswith("svelte-")}


def wait_for(condition, timeout=20.0, interval=0.1, what="the condition"):
    """Polls until the condition gives a true value and returns that value."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except (NoSuchElementException, StaleElementReferenceException) as error:
            last_error = error
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}"
                                 + (f" ({last_error.msg})" if last_error else ""))
        time.sleep(interval)


class VirtualDisplay:
    """An X server of the test's own; the server picks a free display number and tells it, so
    that tests running side by side never race for one."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as told:
            number = told.readline().strip().decode()
        if not number:
            self.process.kill()
            raise AssertionError("the virtual display did not start")
        self.name = ":" + number

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Player:
    """One player with a fresh home and data folder, running the launcher of an unpacked
    release. `env` adds to the launcher's environment (knobs of the stand-in engine and game)."""

    def __init__(self, release, root, display, env=None, data_dir=None):
        self.display = display
        self.release = release
        self.root = root
        self.home = os.path.join(root, "home")
        self.data = data_dir or os.path.join(root, "data")
        self.downloads = os.path.join(self.home, "Downloads")
        os.makedirs(self.downloads, exist_ok=True)
        self.marker = uuid.uuid4().hex
        self.extra_env = dict(env or {})
        self.driver = None
        self.service = None
        self.log = os.path.join(root, "driver.log")
        # Kept across sessions: each start begins the log afresh.
        self.page_crashed = False

    # -- the session ------------------------------------------------------------------------

    def start(self):
        env = {k: v for k, v in os.environ.items() if k not in FOREIGN_ENV}
        env.pop("XAUTHORITY", None)
        env.update({"DISPLAY": self.display.name, "HOME": self.home, "LRK_DATA_DIR": self.data,
                    MARK: self.marker,
                    "LANG": "en_US.UTF-8", "LRK_GAME_RUN_MS": "1500",
                    "LRK_RELEASE_API_BASE": NO_RELEASE_SERVICE,
                    # The display has no GPU: WebKit draws with Mesa's llvmpipe, whose Debian 12
                    # build, when a resource is flushed, reads the queued drawing of every other
                    # GL context of the process without that context's lock. WebKit's page
                    # process paints tiles with GL on worker threads while its compositor thread
                    # draws, and under load one of them now and then reads freed memory and takes
                    # the page down. Tiles painted on the CPU leave the compositor the only
                    # thread that draws with GL; pictures differ only in how edges are smoothed.
                    "WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"})
        env.update(self.extra_env)
        options = Options()
        options.binary_location = os.path.join(self.release, "Larkspur")
        options.add_argument("--automation")
        options.set_capability("browserName", "Larkspur")
        self.service = Service(DRIVER, log_path=self.log, env=env)
        self.service.start()
        try:
            self.driver = WebDriver(command_executor=self.service.service_url, options=options)
        except WebDriverException:
            self.service.stop()
            raise AssertionError("the launcher did not start a session:\n" + self.driver_log())
        self.driver.set_window_size(1440, 900)
        # The first page is the launcher's own; wait until its frame stands.
        self.wait_css("nav.rail", timeout=30)
        return self

    def quit(self):
        if self.driver is not None:
            try:
                self.driver.quit()
            except WebDriverException:
                pass
            self.driver = None
        if self.service is not None:
            self.service.stop()
            self.service = None
        self.page_crashed = self.page_crashed or page_crashed_in(self.log)

    def driver_log(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return f.read()[-6000:]
        except OSError:
            return ""

    def processes(self):
        return marked_processes(self.marker)

    def end_leftovers(self):
        """Ends every process of the session still running: asked first, then forced."""
        for sig, grace in ((signal.SIGTERM, 10.0), (signal.SIGKILL, 5.0)):
            for pid in self.processes():
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + grace
            while self.processes() and time.monotonic() < deadline:
                time.sleep(0.1)

    # -- looking at the page ----------------------------------------------------------------

    def css(self, selector):
        return self.driver.find_elements(By.CSS_SELECTOR, selector)

    def one(self, selector):
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def wait_css(self, selector, timeout=20.0):
        return wait_for(lambda: self.css(selector), timeout, what=selector)[0]

    def wait_text(self, selector, text, timeout=20.0):
        """The first element matching the selector whose visible text contains `text`."""
        def find():
            for element in self.css(selector):
                if text in shown(element):
                    return element
            return None
        return wait_for(find, timeout, what=f"{selector} holding {text!r}")

    def wait_gone(self, selector, timeout=20.0):
        wait_for(lambda: not self.css(selector), timeout, what=f"{selector} to go")

    def wait_enabled(self, selector, text, timeout=20.0):
        """The first enabled element matching the selector whose visible text contains `text`."""
        return wait_for(lambda: self._enabled(selector, text), timeout,
                        what=f"an enabled {selector} holding {text!r}")

    def click_text(self, selector, text, timeout=20.0):
        element = self.wait_enabled(selector, text, timeout)
        element.click()
        return element

    def _enabled(self, selector, text):
        for element in self.css(selector):
            if text in shown(element) and element.is_enabled():
                return element
        return None

    def button(self, text):
        """The first button showing exactly this text (trimmed)."""
        for element in self.css("button"):
            if shown(element) == text:
                return element
        raise NoSuchElementException(f"no button {text!r}")

    def go(self, label):
        """Opens a page through the rail, by its label as the rail shows it."""
        self.click_text("nav.rail button.item", label)
        wait_for(lambda: label in shown(self.one("nav.rail button.item.active")),
                 what=f"the rail to mark {label!r}")

    def picture(self, name):
        """Saves a screenshot of the whole window as <name>.png among the test pictures."""
        # Let the page's own transitions (fades, bar widths) come to rest first.
        time.sleep(0.5)
        path = os.path.join(pictures_dir(), name + ".png")
        self.driver.save_screenshot(path)
        return path


class _Attempt(unittest.TestResult):
    """What one run of a test reported, held back until it is known to be the run that counts."""

    def __init__(self):
        super().__init__()
        self.calls = []

    def failed(self):
        return bool(self.failures or self.errors)

    def pass_on(self, result):
        for name, args in self.calls:
            report = getattr(result, name, None)
            if report is not None:
                report(*args)


def _held(name):
    def hold(self, *args):
        self.calls.append((name, args))
        getattr(unittest.TestResult, name, lambda *_: None)(self, *args)
    return hold


for _name in ("addSuccess", "addError", "addFailure", "addSkip", "addExpectedFailure",
              "addUnexpectedSuccess", "addSubTest", "addDuration"):
    setattr(_Attempt, _name, _held(_name))


class PlayerTest(unittest.TestCase):
    """A test with its own temporary folder and the current release unpacked into it.

    WebKit's driver ends the session when the page process dies during a command, though the
    launcher reloads the page: a crash of the page that is the machine's (its software GL
    driver), not the launcher's, would end the test. A test whose launcher printed that its
    page process crashed runs once more from the start (a new folder, display and launcher),
    saying so; a page that crashes again fails the test, as does every other failure at once.
    """

    def run(self, result=None):
        if result is None:
            result = self.defaultTestResult()
        result.startTest(self)
        try:
            attempt = _Attempt()
            super().run(attempt)
            if attempt.failed() and self.page_crashed():
                first = (attempt.errors + attempt.failures)[0][1]
                print(f"RETRIED {self.id()}: the launcher's page process crashed "
                      f"({PAGE_CRASHED!r} in its log); the first run ended with:\n{first}"
                      "Running the test once more from the start.", flush=True)
                attempt = _Attempt()
                super().run(attempt)
            attempt.pass_on(result)
        finally:
            result.stopTest(self)
        return result

    def page_crashed(self):
        # A setUp that failed early made no players.
        return any(player.page_crashed for player in getattr(self, "players", ()))

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="lrk-player-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.release = unpack(setting("LRK_RELEASE_ARCHIVE"), os.path.join(self.root, "release"))
        self.display = VirtualDisplay()
        self.addCleanup(self.display.stop)
        self.players = []
        self.addCleanup(self.quit_players)

    def player(self, **kwargs):
        player = Player(self.release, self.root, self.display, **kwargs)
        self.players.append(player)
        return player

    def plug_in_pads(self, p, *pads):
        """Puts the SDL 3 test double beside the launcher, where it looks for SDL, with the pads
        of the `connect` lines `pads` plugged in; returns the file through which the test scripts
        the pads."""
        shutil.copy(setting("LRK_SDL3_DOUBLE"), os.path.join(self.release, "libSDL3.so.0"))
        script = os.path.join(self.root, "pads.txt")
        with open(script, "w", encoding="utf-8") as f:
            f.writelines(f"{pad}\n" for pad in pads)
        p.extra_env["LRK_SDL3_DOUBLE_SCRIPT"] = script
        return script

    def release_server(self, tag, archive):
        """A release server in the test's folder `server`, offering the release `tag` from
        `archive`; it stops with the test."""
        server = ReleaseServer(os.path.join(self.root, "server"))
        self.addCleanup(server.stop)
        server.publish(tag, archive)
        return server

    def quit_players(self):
        failed = self._outcome_failed()
        for n, player in enumerate(self.players):
            if failed and player.driver is not None:
                # What the window showed when the test failed, beside the pictures.
                try:
                    print("window at the failure:",
                          player.picture(f"failed-{self.id().rsplit('.', 1)[-1]}-{n}"))
                except WebDriverException:
                    pass
            log = player.driver_log()
            player.quit()
            # A test that failed halfway may leave a launcher (or what it started) running.
            player.end_leftovers()
            if failed:
                print(f"--- driver log of the launcher ---\n{log}")

    def _outcome_failed(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        return bool(result and (result.failures or result.errors))

    def assertNoProcessLeft(self, player, timeout=15.0):
        wait_for(lambda: not player.processes(), timeout,
                 what="every process of the session to end")


class ReleaseServer:
    """The updater tests' HTTPS server on 127.0.0.1, with a certificate authority made for it,
    serving a release list and the newer release's package."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.ca = os.path.join(folder, "ca.pem")
        self.make_certificates()
        self.routes = os.path.join(folder, "routes.json")
        ports = os.path.join(folder, "ports")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", setting("LRK_RELEASE_SERVER"), "--cert",
             os.path.join(folder, "server.pem"), "--key", os.path.join(folder, "server.key"),
             "--routes", self.routes, "--log", os.path.join(folder, "requests.log"),
             "--ports", ports, "--servers", "1", "--lifetime", "280"])
        port = wait_for(lambda: os.path.exists(ports) and open(ports).read().split(),
                        what="the release server to listen")[0]
        self.api_base = f"https://127.0.0.1:{port}{API_PATH}"

    def env(self):
        """The launcher's environment for asking this server for its releases."""
        return {"LRK_RELEASE_API_BASE": self.api_base, "LRK_RELEASE_CA_FILE": self.ca}

    def make_certificates(self):
        def openssl(*args):
            subprocess.run(["openssl", *args], check=True, cwd=self.folder,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        curve = "ec_paramgen_curve:prime256v1"
        with open(os.path.join(self.folder, "server.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                    "extendedKeyUsage=serverAuth\n")
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout",
                "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Larkspur Test CA",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        openssl("req", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout", "server.key",
                "-out", "server.csr", "-subj", "/CN=127.0.0.1")
        openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")

    def publish(self, tag, archive):
        with open(archive, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        asset = f"{API_PATH}/releases/assets/1"
        listing = [{"tag_name": tag, "draft": False, "assets": [{
            "name": os.path.basename(archive), "url": self.api_base + "/releases/assets/1",
            "size": os.path.getsize(archive), "digest": "sha256:" + digest}]}]
        routes = {f"{API_PATH}/releases?per_page=100": {"body": json.dumps(listing)},
                  asset: {"body_file": archive}}
        with open(self.routes + ".part", "w", encoding="utf-8") as f:
            json.dump(routes, f)
        os.replace(self.routes + ".part", self.routes)

    def stop(self):
        self.process.kill()
        self.process.wait()


def read_ini_values(path):
    """key -> value of every `key = value` line of an INI file, sections ignored."""
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line[0] in "#;[" or "=" not in line:
                continue
            key, value = line.split("=", 1)
            values[key.strip()] = value.strip()
    return values


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)

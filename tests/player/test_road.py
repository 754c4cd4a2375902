"""The road a new player walks, through the pages of the real launcher window only: Setup finds
the game file, checks it, builds the game with live stages, Play starts it and sees it end, a
display setting lands in sorel.ini and goes again with Restore defaults; and closing the window
during a build, or killing the launcher by name, leaves no process behind."""
import os
import shutil
import signal
import unittest

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By

from harness import PlayerTest, classes, read_ini_values, shown, wait_for, write_sample_packages

FULL = "sample-game-full.nup"

# What the player reads on the way, in the page languages the road is walked in.
WORDS = {
    "en": {"start": "Start", "game file": "Game file", "check": "Check the file",
           "continue": "Continue", "build": "Build the game", "play": "Go to Play",
           "rows": ("Game", "Update 3.0.0", "Base game", "Program code", "Game resources")},
    "it": {"start": "Inizia", "game file": "File del gioco", "check": "Verifica il file",
           "continue": "Continua", "build": "Compila il gioco", "play": "Vai a Gioca",
           "rows": ("Gioco", "Aggiornamento 3.0.0", "Gioco base", "Codice del programma",
                    "Risorse del gioco")},
}


def game_build_dir(game_folder):
    return os.path.join(game_folder, "work", "build", "sorel196608")


class Road(PlayerTest):

    def place_packages(self, player, names):
        """The sample game's packages, placed in the player's Downloads folder, where the
        launcher's search finds them."""
        packages = os.path.join(self.root, "packages")
        if not os.path.isdir(packages):
            write_sample_packages(packages)
        for name in names:
            shutil.copy(os.path.join(packages, name), player.downloads)
        return [os.path.join(player.downloads, name) for name in names]

    def start_setup(self, p, language="en"):
        """From Welcome to the Game file step."""
        words = WORDS[language]
        # The player starts once the page has told what it makes of this PC: the tiles arriving
        # move the button, and a click aimed before they came would land beside it.
        p.wait_css(".reqs .req", timeout=60)
        p.click_text(".setup .actions button.primary", words["start"])
        p.wait_text(".stepper li.current", words["game file"])

    def walk_to_location(self, player, package, pictures=False, language="en"):
        """Setup from Welcome to the Location step with a found package; returns the game folder
        the Location step offers. With `pictures`, the steps are pictured on the way."""
        p = player
        words = WORDS[language]
        self.start_setup(p, language)
        found = p.wait_text("button.foundbtn", package)
        if pictures:
            p.picture(f"setup-2-game-file-{language}")
        found.click()
        wait_for(lambda: shown(p.one(".filebox.set .path")) == package,
                 what="the chosen file")
        p.click_text(".setup .actions button.primary", words["check"])
        rows = wait_for(lambda: len(p.css(".checks .check")) == 5 and p.css(".checks .check"),
                        timeout=60, what="the five rows of the check")
        self.assertEqual([(shown(r.find_element(By.CSS_SELECTOR, ".cl")), classes(r))
                          for r in rows],
                         [(name, {"check", "ok"}) for name in words["rows"]])
        p.wait_css(".result.ok")
        if pictures:
            p.picture(f"setup-3-checks-{language}")
        p.click_text(".setup .actions button.primary", words["continue"])
        return shown(p.wait_css(".filebox.set .path"))

    def test_a_new_player_sets_up_builds_plays_and_changes_a_setting(self):
        # The engine takes its time over each stage, as a real one does, so that the stages
        # can be seen running.
        p = self.player(env={"LRK_ENGINE_DELAY_MS": "400"})
        full, _ = self.place_packages(p, [FULL, "sample-game-base.nup"])
        p.start()

        # A game that is not built starts on Setup, at Welcome.
        self.assertIn("Setup", shown(p.one("nav.rail button.item.active")))
        p.wait_text(".stepper li.current", "Welcome")
        p.wait_css(".reqs .req")
        p.picture("setup-1-welcome-en")

        folder = self.walk_to_location(p, full, pictures=True)
        self.assertEqual(folder, os.path.join(p.data, "game"))
        disk = p.wait_css(".diskline")
        self.assertRegex(shown(disk), r"^\d+ GB free of \d+ GB$")
        self.assertNotIn("bad", classes(disk))
        p.picture("setup-4-location-en")

        # The build runs the stand-in engine; the stage list follows it live.
        seen = self.build_and_watch(p, "en")
        self.assertGreaterEqual(len(seen), 3, f"stages seen running: {sorted(seen)}")
        self.assertTrue(os.path.isfile(os.path.join(game_build_dir(folder), "sorel")))

        # Play starts the stand-in game; the rail shows it running until it ends.
        p.click_text(".donebox button.primary", "Go to Play")
        play = p.wait_css(".home button.play")
        wait_for(lambda: shown(play) == "Play" and play.is_enabled(), what="Play enabled")
        p.wait_text(".chips .chip.ok", "Ready to play")
        p.picture("play-en")
        play.click()
        p.wait_css("nav.rail button.item .dot.ok", timeout=20)
        self.assertEqual(shown(p.one(".home button.play")), "Playing…")
        p.picture("play-running-en")
        p.wait_gone("nav.rail button.item .dot.ok", timeout=30)
        wait_for(lambda: shown(p.one(".home button.play")) == "Play", timeout=10,
                 what="Play to return")
        self.assertFalse(p.css(".play-row .chip.err"), "a clean exit shows no exit chip")

        # A display setting goes into the game's settings file at once; Restore defaults
        # takes it out again.
        ini = os.path.join(game_build_dir(folder), "sorel.ini")
        p.go("Display")
        p.click_text('.seg[aria-label="Frame rate"] button', "120")
        wait_for(lambda: read_ini_values(ini).get("fps_limit") == "120",
                 what="fps_limit = 120 in sorel.ini")
        p.picture("display-en")
        p.click_text("button", "Restore defaults")
        p.wait_text(".toast", "Defaults restored")
        wait_for(lambda: "fps_limit" not in read_ini_values(ini),
                 what="fps_limit to leave sorel.ini")

    def build_and_watch(self, p, language):
        """Builds from the Location step and watches the stages run to Done; returns the stages
        seen running."""
        p.click_text(".setup .actions button.primary", WORDS[language]["build"])
        seen = set()
        pictured = False

        def done():
            nonlocal pictured
            for stage in p.css(".stages .stage.active"):
                seen.add(shown(stage))
            if not pictured and len(seen) >= 3:
                p.picture(f"setup-5-build-{language}")
                pictured = True
            return p.css(".donebox")

        wait_for(done, timeout=120, interval=0.05, what="the build to end at Done")
        p.picture(f"setup-6-done-{language}")
        return seen

    def test_a_player_on_an_italian_system_walks_the_road_in_italian(self):
        p = self.player(env={"LANG": "it_IT.UTF-8", "LRK_ENGINE_DELAY_MS": "400"})
        (full,) = self.place_packages(p, [FULL])
        p.start()
        # "Automatic" follows the system: Italian from the first page on.
        p.wait_text(".stepper li.current", "Benvenuto")
        p.wait_css(".reqs .req", timeout=60)
        p.picture("setup-1-welcome-it")
        self.walk_to_location(p, full, pictures=True, language="it")
        p.wait_css(".diskline")
        p.picture("setup-4-location-it")
        self.assertGreaterEqual(len(self.build_and_watch(p, "it")), 3)
        p.click_text(".donebox button.primary", WORDS["it"]["play"])
        p.wait_text(".chips .chip.ok", "Pronto")
        p.picture("play-it")

    def start_hanging_build(self):
        """A player whose build, started from the window, hangs in the translate stage with a
        helper process of the engine's own."""
        p = self.player(env={"LRK_ENGINE_HANG_STAGE": "4", "LRK_ENGINE_HANG_HELPER": "1"})
        (full,) = self.place_packages(p, [FULL])
        p.start()
        p.wait_text(".stepper li.current", "Welcome")
        self.walk_to_location(p, full)
        p.click_text(".setup .actions button.primary", "Build the game")
        p.wait_text(".stages .stage.active", "Translate the ARM64 code to C", timeout=60)
        return p

    def test_closing_the_window_during_a_build_ends_the_engine_and_leaves_nothing_behind(self):
        p = self.start_hanging_build()
        # The engine now hangs with a helper of its own: both are in its process group.
        engine = wait_for(lambda: [pid for pid in p.processes() if is_engine(pid)],
                          what="the engine process")
        self.assertTrue(engine)

        try:
            p.one(".titlebar .controls .wbtn.close").click()
        except WebDriverException:
            # The click closes the very window the command went to, so its answer can be lost.
            pass
        # The window's close alone ends the hanging engine, before the session is ended.
        wait_for(lambda: not [pid for pid in p.processes() if is_engine(pid)], 15.0,
                 what="the engine to end with the window")
        p.quit()
        self.assertNoProcessLeft(p)

    def test_killing_every_launcher_process_by_name_during_a_build_leaves_nothing_behind(self):
        p = self.start_hanging_build()
        logs = os.path.join(p.data, "logs")

        def build_log():
            names = [n for n in os.listdir(logs) if n.startswith("prepare-")]
            with open(os.path.join(logs, names[0]), encoding="utf-8") as f:
                return f.read()

        # The engine now hangs with a helper of its own, and has said so in the build log.
        wait_for(lambda: build_log().endswith("\nwaiting\n"), what="the engine to wait")
        helpers = [line for line in build_log().splitlines() if line.startswith("helper ")]
        self.assertEqual(len(helpers), 1)
        helper = int(helpers[0].split()[1])
        self.assertIn(helper, p.processes())

        # What `killall -9 Larkspur` or `pkill -9 -x Larkspur` does, kept to this test's own
        # processes: every process of the launcher's name, in the order of their ids.
        killed = [pid for pid in sorted(p.processes()) if process_name(pid) == "Larkspur"]
        self.assertEqual(len(killed), 1)
        for pid in killed:
            os.kill(pid, signal.SIGKILL)
        wait_for(lambda: not [pid for pid in p.processes() if is_engine(pid) or pid == helper],
                 15.0, what="the engine and its helper to end with the launcher")
        p.quit()
        self.assertNoProcessLeft(p)
        log = build_log()
        self.assertTrue(log.startswith("[1/6] "), log[:200])
        self.assertTrue(log.endswith(f"\n{helpers[0]}\nwaiting\n"), log[-200:])


def process_name(pid):
    """The name killall and pkill -x go by: the process's own name, or for one whose name the
    system cut short, the program of its command line."""
    try:
        with open(f"/proc/{pid}/comm", encoding="utf-8", errors="replace") as f:
            name = f.read().rstrip("\n")
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            program = f.read().split(b"\0")[0].decode("utf-8", "replace")
    except OSError:
        return None
    return os.path.basename(program) if len(name) == 15 else name


def is_engine(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return b"backend.py" in f.read()
    except OSError:
        return False


if __name__ == "__main__":
    unittest.main(verbosity=2)

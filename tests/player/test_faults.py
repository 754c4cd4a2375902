"""Faults on the player's road, met in the real launcher window: a damaged package, a disk that
is too small, an engine that fails halfway and a game that ends badly. Texts that the launcher
and the engine produce must reach the player as text, never as markup."""
import os
import subprocess
import unittest

from harness import PlayerTest, shown
from test_road import FULL, Road

# Markup that would run script if a page ever put launcher or engine text into its HTML.
INJECTED = "<img src=x onerror=window.__lrkInjected=1>"


class Faults(PlayerTest):

    place_packages = Road.place_packages
    start_setup = Road.start_setup
    walk_to_location = Road.walk_to_location

    def assertNothingInjected(self, p):
        self.assertFalse(p.driver.execute_script("return window.__lrkInjected === 1"))
        self.assertFalse(p.css("main img[src='x']"))

    def test_a_damaged_package_shows_its_error_and_never_enables_continue(self):
        p = self.player()
        damaged = os.path.join(p.downloads, f"{INJECTED}.nup")
        with open(damaged, "wb") as f:
            f.write(b"This is no game package at all." * 8)
        p.start()
        self.start_setup(p)
        found = p.wait_text("button.foundbtn", "onerror")
        # The file name stands in the list as it is.
        self.assertEqual(shown(found), damaged)
        found.click()
        p.click_text(".setup .actions button.primary", "Check the file")
        box = p.wait_css(".result.bad")
        self.assertEqual(shown(box), "not a NUP package (wrong header)")
        self.assertFalse(p.button("Continue").is_enabled())
        p.picture("fault-damaged-package-en")
        self.assertNothingInjected(p)

    def test_a_disk_too_small_blocks_the_build(self):
        # The default game folder lies in the data folder; here that is a small disk, a file
        # system in a 16 MiB image file.
        image = os.path.join(self.root, "small.img")
        data = os.path.join(self.root, "small")
        os.makedirs(data)
        with open(image, "wb") as f:
            f.truncate(16 << 20)
        subprocess.run(["mkfs.ext2", "-q", "-F", image], check=True)
        mounted = subprocess.run(["mount", "-o", "loop", image, data],
                                 stderr=subprocess.DEVNULL).returncode == 0
        if not mounted:
            self.skipTest("mounting a small disk needs root")
        self.addCleanup(subprocess.run, ["umount", "-l", data])
        p = self.player(data_dir=data)
        (full,) = self.place_packages(p, [FULL])
        p.start()
        self.walk_to_location(p, full)
        line = p.wait_css(".diskline.bad")
        self.assertRegex(shown(line), r"^0 GB free of 0 GB · At least 25 GB are needed$")
        self.assertFalse(p.button("Build the game").is_enabled())
        p.picture("fault-small-disk-en")

    def test_a_failed_build_continues_and_a_failed_game_shows_its_code(self):
        failure = f"{INJECTED} the translator ran out of <b>memory</b>"
        chatter = f"{INJECTED}<script>window.__lrkInjected=1</script> warming up"
        p = self.player(env={"LRK_ENGINE_STDOUT": chatter,
                             "LRK_ENGINE_FAIL_STAGE": "4",
                             "LRK_ENGINE_FAIL_TEXT": failure,
                             "LRK_ENGINE_FAIL_ONCE": os.path.join(self.root, "failed-once"),
                             "LRK_GAME_EXIT_CODE": "3"})
        (full,) = self.place_packages(p, [FULL])
        p.start()
        self.walk_to_location(p, full)
        p.click_text(".setup .actions button.primary", "Build the game")

        box = p.wait_css(".setup .result.bad", timeout=60)
        self.assertEqual(shown(box), failure)
        failed = p.css(".stages .stage.failed")
        self.assertEqual([shown(s) for s in failed], ["Translate the ARM64 code to C"])
        self.assertTrue(p.css(".bar .fill.err"))
        p.picture("fault-build-failed-en")
        # The engine's own output, unfolded under Details, is text too.
        p.click_text(".setup button.extra", "Details")
        log = p.wait_css(".setup .log")
        self.assertIn(chatter, log.get_property("textContent"))
        self.assertNothingInjected(p)

        p.click_text(".setup .actions button.primary", "Continue the build")
        p.wait_css(".donebox", timeout=120)

        p.click_text(".donebox button.primary", "Go to Play")
        p.click_text(".home button.play", "Play")
        chip = p.wait_css(".play-row .chip.err", timeout=30)
        self.assertEqual(shown(chip), "The game closed with code 3")
        p.picture("fault-game-exit-code-en")


if __name__ == "__main__":
    unittest.main(verbosity=2)

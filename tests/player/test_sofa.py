"""The launcher from the sofa, in the real window: a pad of the SDL 3 test double and the
keyboard drive the pages through the launcher's own navigation. A press never lands on a button
the player did not choose, and switching pages from the rail keeps the focus on the page shown."""
import os
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from harness import PlayerTest, setting, shown, wait_for
from test_road import Road

XBOX_ONE = 3
# SDL's buttons as the double takes them; on an Xbox pad the bottom face button is A.
SOUTH = 0
LEFT_SHOULDER = 9
RIGHT_SHOULDER = 10


class Sofa(PlayerTest):

    start_setup = Road.start_setup

    def plug_in_pad(self, p):
        self.pad_script = self.plug_in_pads(
            p, f"connect {XBOX_ONE} 045e 02ea -1 Xbox Wireless Controller")

    def press(self, button):
        """One press and release, each held long enough for the launcher's controller thread
        to read it on its own."""
        for down in (1, 0):
            with open(self.pad_script, "a", encoding="utf-8") as f:
                f.write(f"button 1 {button} {down}\n")
            time.sleep(0.4)

    @staticmethod
    def focused(p):
        return p.driver.execute_script(
            "const e = document.activeElement;"
            "return e === null || e === document.body ? 'body'"
            " : (e.getAttribute('data-page-id') || e.textContent.trim());")

    @staticmethod
    def view(p):
        return p.one("main .view").get_attribute("data-page")

    def test_a_pad_in_the_wizard_never_presses_the_update_banner(self):
        # A newer release is offered, so the update banner's button stands first on the page.
        server = self.release_server(setting("LRK_RELEASE_NEWER_TAG"),
                                     setting("LRK_RELEASE_NEWER_ARCHIVE"))
        p = self.player(env=server.env())
        self.plug_in_pad(p)
        # A package that fails its check: "Continue", the step's main button, stays disabled.
        with open(os.path.join(p.downloads, "broken.nup"), "wb") as f:
            f.write(b"This is no game package at all." * 8)
        p.start()
        p.wait_css(".updates.banner", timeout=30)
        p.wait_text("footer.hints .pad", "Xbox Wireless Controller")
        self.start_setup(p)
        p.wait_text("button.foundbtn", "broken.nup").click()
        check = p.wait_enabled(".setup .actions button.primary", "Check the file")
        p.driver.execute_script("arguments[0].focus()", check)
        self.press(SOUTH)
        p.wait_css(".result.bad")
        self.assertFalse(p.button("Continue").is_enabled())
        # Two more presses of A: the first finds the focus a place in the wizard, the second
        # presses what it found there; the update is never started.
        self.press(SOUTH)
        self.assertEqual(self.focused(p), "Back")
        self.press(SOUTH)
        self.assertEqual(self.view(p), "setup")
        self.assertIn("Update and restart", shown(p.one(".updates.banner")))
        with open(os.path.join(self.root, "server", "requests.log"), encoding="utf-8") as f:
            self.assertNotIn("/releases/assets/", f.read())

    def test_switching_pages_from_the_rail_keeps_the_focus_on_the_page_shown(self):
        p = self.player()
        self.plug_in_pad(p)
        p.start()
        p.wait_text("footer.hints .pad", "Xbox Wireless Controller")
        p.go("Play")
        p.driver.execute_script(
            "document.querySelector('.rail .item[data-page-id=\"home\"]').focus()")
        keys = ActionChains(p.driver)
        for key in (Keys.PAGE_DOWN, Keys.PAGE_DOWN, Keys.PAGE_UP, Keys.PAGE_UP):
            keys.send_keys(key)
        keys.perform()
        wait_for(lambda: self.view(p) == "home" and self.focused(p) == "home",
                 what="Play shown with its rail item focused")
        for button in (RIGHT_SHOULDER, RIGHT_SHOULDER, LEFT_SHOULDER):
            self.press(button)
        self.assertEqual((self.view(p), self.focused(p)), ("setup", "setup"))
        # A opens the page shown, not one further down the rail.
        self.press(SOUTH)
        self.assertEqual(self.view(p), "setup")


if __name__ == "__main__":
    unittest.main(verbosity=2)

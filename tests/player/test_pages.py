"""The Controllers and System pages of the real launcher window: the pads of the SDL 3 test double
and the tester following them, the language switch (Italian without a reload) and the facts;
then the pages in Italian, for the pictures."""
import os
import unittest

from selenium.webdriver.common.by import By

from harness import PlayerTest, read_json, setting, shown, wait_for

# SDL's gamepad types, axes and buttons as the double takes them.
XBOX_ONE = 3
SWITCH_PRO = 7
LEFT_X = 0
# The left stick's press: a button the launcher's own pad navigation leaves alone.
LEFT_STICK = 7


class Pages(PlayerTest):

    def plug_in_double(self, p):
        return self.plug_in_pads(p, f"connect {XBOX_ONE} 045e 02ea 55 Xbox Wireless Controller",
                                 f"connect {SWITCH_PRO} 057e 2009 -1 Pro Controller")

    def test_the_controllers_page_lists_the_pads_and_the_tester_follows_them(self):
        p = self.player()
        script = self.plug_in_double(p)
        p.start()
        p.go("Controllers")
        cards = wait_for(lambda: len(p.css(".padcard")) == 2 and p.css(".padcard"),
                         what="two pad cards")
        self.assertEqual([shown(c.find_element(By.CSS_SELECTOR, ".pname")) for c in cards],
                         ["Xbox Wireless Controller", "Pro Controller"])
        self.assertIn("55%", shown(cards[0]))
        p.wait_text("footer.hints .pad", "Xbox Wireless Controller")

        cards[0].click()
        p.wait_text(".tester", "Xbox Wireless Controller")
        dot = p.wait_css(".tester .stick .dot")
        ring = p.one(".tester .stick .ring")
        rest = dot.rect["x"]
        with open(script, "a", encoding="utf-8") as f:
            f.write(f"axis 1 {LEFT_X} 32767\nbutton 1 {LEFT_STICK} 1\n")
        # Full deflection moves the dot 42 % of the ring's width to the right.
        wait_for(lambda: dot.rect["x"] - rest > ring.rect["width"] * 0.3,
                 what="the left stick's dot to move right")
        self.assertEqual(shown(p.wait_css(".tester .buttons .b.on")), "L3")
        p.picture("controllers-en")

        with open(script, "a", encoding="utf-8") as f:
            f.write(f"axis 1 {LEFT_X} 0\nbutton 1 {LEFT_STICK} 0\ndisconnect 1\n")
        wait_for(lambda: len(p.css(".padcard")) == 1, what="one pad card after unplugging")
        self.assertFalse(p.css(".tester .buttons .b.on"))

    def test_the_system_page_shows_the_facts_and_switches_to_italian_without_a_reload(self):
        # The release service knows only the release the player runs: the check at start
        # finds it up to date.
        server = self.release_server(setting("LRK_RELEASE_TAG"), setting("LRK_RELEASE_ARCHIVE"))
        p = self.player(env=server.env())
        self.plug_in_double(p)
        p.start()
        p.go("System")
        # The check at start has answered (its line would move the controls below it).
        p.wait_text(".updates", "The compiler is up to date.", timeout=30)
        facts = dict(zip((shown(e) for e in p.css(".page dl dt")),
                         (shown(e) for e in p.css(".page dl dd"))))
        self.assertEqual(facts, {"Game file": "—", "Game folder": os.path.join(p.data, "game"),
                                 "Engine": os.path.join(self.release, "engine")})
        p.picture("system-en")

        p.driver.execute_script("window.__lrkSamePage = true;")
        p.click_text('.seg[aria-label="Language"] button', "Italiano")
        p.wait_text("nav.rail button.item", "Sistema")
        self.assertTrue(p.driver.execute_script("return window.__lrkSamePage === true"),
                        "the page was loaded again")
        wait_for(lambda: read_json(os.path.join(p.data, "launcher.json"))["ui"]["language"]
                 == "it", what="the language in launcher.json")
        p.picture("system-it")

        for label, name in (("Schermo", "display-it"), ("Controller", "controllers-it")):
            p.go(label)
            p.picture(name)


if __name__ == "__main__":
    unittest.main(verbosity=2)

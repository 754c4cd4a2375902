"""A release updated to a newer release made by the same packing script: the launcher of the
unpacked current release finds the newer one on a local HTTPS release server, the player starts
the update in the window, the real updater stages it, the real update applier installs it once
the launcher has ended and starts the launcher again; the player's data stays as it was."""
import hashlib
import os
import unittest

from harness import PlayerTest, read_json, setting, shown, wait_for

def snapshot(folder):
    """Relative path -> SHA-256 of every file below the folder."""
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return files


def program_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


class Update(PlayerTest):

    def test_a_release_updates_itself_to_a_newer_release_and_keeps_the_players_data(self):
        newer_tag = setting("LRK_RELEASE_NEWER_TAG")
        server = self.release_server(newer_tag, setting("LRK_RELEASE_NEWER_ARCHIVE"))

        p = self.player(env=server.env())
        p.start()
        # The check at start finds the newer release; the banner offers it. (Waited for first:
        # its arrival moves the rail down.)
        banner = p.wait_css(".updates.banner", timeout=30)
        self.assertIn(newer_tag, shown(banner))

        # The player's own data before the update: a setting chosen ahead of the build.
        p.go("Display")
        p.click_text('.seg[aria-label="Frame rate"] button', "120")
        pending = os.path.join(p.data, "sorel.pending.ini")
        wait_for(lambda: os.path.isfile(pending), what="the pending settings file")
        data_before = snapshot(p.data)
        launcher = os.path.join(self.release, "Larkspur")
        old = [pid for pid in p.processes() if program_of(pid) == launcher]
        self.assertEqual(len(old), 1)

        p.picture("update-banner-en")
        p.click_text(".updates.banner button", "Update and restart")

        # The launcher ends, the applier installs and starts the launcher of the new release.
        wait_for(lambda: not os.path.exists(f"/proc/{old[0]}"), timeout=60,
                 what="the old launcher to end")
        p.quit()
        new = wait_for(lambda: [pid for pid in p.processes() if program_of(pid) == launcher],
                       timeout=60, what="the new release's launcher to run")
        self.assertNotEqual(new, old)
        self.assertEqual(read_json(os.path.join(self.release, "build-info.json")),
                         {"compiler_version": newer_tag.lstrip("v")})
        staging = [n for n in os.listdir(self.release) if n.startswith(".lrk-update-")]
        self.assertEqual(len(staging), 1)
        self.assertTrue(os.path.isfile(os.path.join(self.release, staging[0], "result.log")))
        self.assertEqual(snapshot(p.data), data_before)


if __name__ == "__main__":
    unittest.main(verbosity=2)

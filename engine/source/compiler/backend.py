"""The engine's build command: reads the player's NUP packages, unpacks the game code, prepares
the resources and writes the runnable build into the game folder, reporting six stages on
standard output.

    backend.py build --bundle DIR --nup FILE --output DIR --jobs N --resolution WxH
               [--unlock] [--update-nup FILE] [--dlc-nup FILE]

Failures end with one "ERROR: " line on standard error and a non-zero exit code.

Knobs for tests, read from the environment:
    LRK_ENGINE_FAIL_STAGE=n      fail with an ERROR line right after the marker of stage n
    LRK_ENGINE_FAIL_TEXT=text    the text of that ERROR line
    LRK_ENGINE_FAIL_ONCE=path    fail only while this file is missing, and make it when failing
    LRK_ENGINE_HANG_STAGE=n      after the marker of stage n, print "waiting" and sleep
    LRK_ENGINE_HANG_HELPER=1     while hanging, keep a helper process running too ("helper PID")
    LRK_ENGINE_DELAY_MS=ms       pause before every stage
    LRK_ENGINE_COUNTER_LINES=n   print n counter lines in the compile stage
    LRK_ENGINE_STDOUT=text       written to standard output when the build starts
    LRK_ENGINE_STDERR=text       written to standard error when the build starts
    LRK_ENGINE_NO_COMPLETE=1     leave out the completion line
    LRK_ENGINE_EXIT_CODE=n       exit code after a finished build
    LRK_ENGINE_RECORD_RUN=path   write the command line, folder and environment there as JSON
    LRK_ENGINE_RECORD_OUTPUT=p   also write everything printed to p.out and p.err
    LRK_ENGINE_LAST_LINES=n      print n more lines to each stream just before exiting, the last
                                 one on standard output without a line feed
    LRK_ENGINE_TARGET=windows    write a Windows build (sorel.exe) from a Python of another system
"""

import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from nup_reader import NupError, NupFile  # noqa: E402

ENGINE_VERSION = "0.1.0-stand-in"
PORT_BUILD_NAME = "sorel196608"
# LRK_ENGINE_TARGET=windows: a Windows build made by a Python that runs on another system.
IS_WINDOWS = os.name == "nt" or os.environ.get("LRK_ENGINE_TARGET") == "windows"
EXE = ".exe" if IS_WINDOWS else ""
ZLIB_NAME = "zlib1.dll" if IS_WINDOWS else "libz.so.1"

DEFAULT_SETTINGS = """\
# Game settings. The launcher edits this file line by line; the game reads and writes it.
[display]
output_res = {resolution}
fullscreen = 0
window_size = 1280x720

[frame rate]
fps_limit = {fps_limit}

[audio]
volume = 100
"""

TRANSLATOR_SCRIPT = """\
#!/bin/sh
# Shader translator of the stand-in build: answers with its version.
echo "fenn_xlate stand-in {version}"
"""

USAGE = ("usage: backend.py build --bundle DIR --nup FILE --output DIR --jobs N "
         "--resolution WxH [--unlock] [--update-nup FILE] [--dlc-nup FILE]")


class BuildError(Exception):
    """Ends the build; the text goes to the player after "ERROR: "."""


def knob(name, default=None):
    return os.environ.get("LRK_ENGINE_" + name, default)


def int_knob(name, default=0):
    try:
        return int(knob(name, default))
    except ValueError:
        return default


def parse_args(argv):
    if not argv or argv[0] != "build":
        raise BuildError(USAGE)
    valued = {"--bundle", "--nup", "--output", "--jobs", "--resolution", "--update-nup",
              "--dlc-nup"}
    options = {"--unlock": False}
    i = 1
    while i < len(argv):
        name = argv[i]
        if name == "--unlock":
            options[name] = True
            i += 1
        elif name in valued and i + 1 < len(argv):
            options[name] = argv[i + 1]
            i += 2
        else:
            raise BuildError(f"unknown or incomplete option {name!r}; {USAGE}")
    for required in ("--bundle", "--nup", "--output", "--jobs", "--resolution"):
        if required not in options:
            raise BuildError(f"missing {required}; {USAGE}")
    try:
        options["--jobs"] = int(options["--jobs"])
    except ValueError:
        raise BuildError(f"--jobs must be a number, not {options['--jobs']!r}") from None
    if options["--jobs"] < 0:
        raise BuildError("--jobs must not be negative")
    return options


def write_atomic(path, data, mode=None):
    part = path + ".part"
    with open(part, "wb") as out:
        out.write(data)
    if mode is not None:
        os.chmod(part, mode)
    os.replace(part, path)


class Build:
    def __init__(self, options):
        self.bundle = options["--bundle"]
        self.nup = options["--nup"]
        self.update_nup = options.get("--update-nup")
        self.dlc_nup = options.get("--dlc-nup")
        self.output = options["--output"]
        self.jobs = options["--jobs"] or os.cpu_count() or 1
        self.resolution = options["--resolution"]
        self.unlock = options["--unlock"]
        self.out = sys.stdout
        self.started = time.monotonic()
        self.files = []
        self.exefs = {}
        self.romfs = {}

    # -- output ------------------------------------------------------------------------------

    def say(self, line):
        self.out.write(line + "\n")

    def stage(self, number, text, knob_stage):
        delay = int_knob("DELAY_MS")
        if delay > 0:
            time.sleep(delay / 1000)
        self.say(f"[{number}/6] {text}")
        self.out.flush()
        if int_knob("FAIL_STAGE", -1) == knob_stage and self.fails_now():
            raise BuildError(knob("FAIL_TEXT",
                                  f"the stand-in engine was told to fail at stage {knob_stage}"))
        if int_knob("HANG_STAGE", -1) == knob_stage:
            self.hang()

    def fails_now(self):
        once = knob("FAIL_ONCE")
        if once is None:
            return True
        if os.path.exists(once):
            return False
        with open(once, "w", encoding="utf-8"):
            pass
        return True

    def hang(self):
        if knob("HANG_HELPER") == "1":
            helper = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(600)"])
            self.say(f"helper {helper.pid}")
        self.say("waiting")
        self.out.flush()
        time.sleep(600)

    # -- packages ----------------------------------------------------------------------------

    def open_package_file(self, path, role):
        if not os.path.isfile(path):
            raise BuildError(f"{role} not found: {path}")
        try:
            nup = NupFile(path)
        except NupError as error:
            raise BuildError(f"{path}: {error}") from None
        self.files.append(nup)
        self.say(f"{role} {path}: {len(nup.packages)} packages, {nup.folder_count} folders, "
                 f"{nup.file_count} files")
        for package in nup.packages:
            self.say(f"  package {package.index}: title {package.title_id:016X} kind "
                     f"{package.kind} version {package.version}")
        return nup

    def choose_packages(self):
        base = None
        update = None
        for nup in self.files[:2]:
            for package in nup.packages:
                if package.kind == 0 and base is None:
                    base = (nup, package)
                elif package.kind == 1 and (update is None or package.version > update[1].version):
                    update = (nup, package)
        if base is None and (update is None or not update[1].self_contained):
            raise BuildError(f"{self.nup}: no base game package")
        return [chosen for chosen in (base, update) if chosen is not None]

    def collect(self, chosen, folder_of):
        found = {}
        for nup, package in chosen:
            folder = folder_of(package)
            if folder is None:
                continue
            try:
                for path, entry in nup.walk(folder):
                    found[path] = (nup, entry)
            except NupError as error:
                raise BuildError(f"{nup.path}: {error}") from None
        return found

    # -- stages ------------------------------------------------------------------------------

    def check(self):
        self.stage(1, "Checking the game files", 1)
        self.base_file = self.open_package_file(self.nup, "Game file")
        self.update_file = None
        if self.update_nup is not None:
            self.update_file = self.open_package_file(self.update_nup, "Update file")
        self.chosen = self.choose_packages()
        self.exefs = self.collect(self.chosen, lambda p: p.exefs)
        self.romfs = self.collect(self.chosen, lambda p: p.romfs)
        if not self.exefs:
            raise BuildError(f"{self.nup}: the game has no ExeFS")
        self.say(f"ExeFS {len(self.exefs)} files, RomFS {len(self.romfs)} files")

    def write_record(self, status):
        identity = self.base_file.identity()
        if self.update_file is not None:
            identity["update"] = self.update_file.identity()
        record = {
            "status": status,
            "engine": ENGINE_VERSION,
            "nup": self.nup,
            "nup_identity": identity,
            "rate_unlock": self.unlock,
            "resolution": self.resolution,
            "jobs": self.jobs,
            "built_at": int(time.time()),
        }
        if self.update_nup is not None:
            record["update_nup"] = self.update_nup
        if self.dlc_nup is not None:
            record["dlc_nup"] = self.dlc_nup
        text = json.dumps(record, indent=2, ensure_ascii=False) + "\n"
        write_atomic(os.path.join(self.output, "sorel-compiler.json"),
                     text.encode("utf-8", "surrogateescape"))

    def extract(self):
        self.stage(2, "Extracting the game code", 2)
        os.makedirs(self.output, exist_ok=True)
        # From here on the game folder holds an unfinished build until the last stage.
        self.write_record("building")
        target = os.path.join(self.output, "work", "game", "exefs")
        shutil.rmtree(target, ignore_errors=True)
        self.exefs_bytes = 0
        for path, (nup, entry) in sorted(self.exefs.items()):
            destination = os.path.join(target, *path.split("/"))
            if os.path.commonpath([os.path.abspath(destination), os.path.abspath(target)]) != \
                    os.path.abspath(target):
                raise BuildError(f"{nup.path}: the ExeFS name {path!r} leaves its folder")
            os.makedirs(os.path.dirname(destination), exist_ok=True)
            try:
                with open(destination + ".part", "wb") as out:
                    nup.stream(entry, out.write)
            except NupError as error:
                raise BuildError(f"{nup.path}: {error}") from None
            os.replace(destination + ".part", destination)
            self.exefs_bytes += entry.size
            self.say(f"ExeFS {path} ({entry.size} bytes)")

    def resources(self):
        self.stage(3, "Preparing the game resources", 3)
        total = len(self.romfs)
        done_bytes = 0
        for number, (path, (nup, entry)) in enumerate(sorted(self.romfs.items()), start=1):
            try:
                nup.stream(entry, lambda piece: None)
            except NupError as error:
                raise BuildError(f"{nup.path}: {error}") from None
            done_bytes += entry.size
            self.say(f"RomFS {number}/{total}, {done_bytes / 1048576:.1f} MB")
        if self.dlc_nup is not None:
            self.stage(3, "Installing DLC", "dlc")
            dlc = self.open_package_file(self.dlc_nup, "DLC file")
            addons = [p for p in dlc.packages if p.kind in (2, 3)]
            self.say(f"DLC: {len(addons)} add-on packages")

    def translate(self):
        self.stage(4, "Translating the ARM64 code to C", 4)
        self.functions = max(1, self.exefs_bytes // 256)
        steps = min(self.functions, 50)
        for step in range(1, steps + 1):
            self.say(f"emitted {self.functions * step // steps}/{self.functions} functions")
        folder = os.path.join(self.output, "work", "translated")
        os.makedirs(folder, exist_ok=True)
        manifest = {"functions": self.functions, "exefs_bytes": self.exefs_bytes}
        write_atomic(os.path.join(folder, "manifest.json"), json.dumps(manifest).encode())

    def compile(self):
        self.stage(5, "Compiling for your PC", 5)
        units = max(1, min(64, self.functions // 64))
        lines = int_knob("COUNTER_LINES", units)
        # Counter lines go out in batches: one write per batch keeps a reader on the other end
        # of a pipe from being woken for every few kilobytes.
        batch = []
        for number in range(1, lines + 1):
            batch.append(f"[{number}/{lines}] Compiling unit_{number % units:04d}.c "
                         f"({self.jobs} jobs)\n")
            if len(batch) == 2000:
                self.out.write("".join(batch))
                batch.clear()
        self.out.write("".join(batch))

    def finish(self):
        self.stage(6, "Shaders and settings", 6)
        build = os.path.join(self.output, "work", "build", PORT_BUILD_NAME)
        os.makedirs(os.path.join(build, "xlate-managed-irbanks"), exist_ok=True)
        game = os.path.join(self.bundle, "runtime", "sorel" + EXE)
        if not os.path.isfile(game):
            raise BuildError(f"the engine is incomplete: {game} is missing")
        shutil.copyfile(game, os.path.join(build, "sorel" + EXE + ".part"))
        os.chmod(os.path.join(build, "sorel" + EXE + ".part"), 0o755)
        os.replace(os.path.join(build, "sorel" + EXE + ".part"), os.path.join(build, "sorel" + EXE))
        translator = os.path.join(build, "xlate-managed-irbanks", "fenn_xlate" + EXE)
        write_atomic(translator, TRANSLATOR_SCRIPT.format(version=ENGINE_VERSION).encode(), 0o755)
        write_atomic(os.path.join(build, ZLIB_NAME), b"stand-in zlib\n")
        settings = os.path.join(build, "sorel.ini")
        # The player's settings of an earlier build stay; only a new build gets the defaults.
        if not os.path.exists(settings):
            text = DEFAULT_SETTINGS.format(resolution=self.resolution,
                                           fps_limit="120" if self.unlock else "60")
            write_atomic(settings, text.encode("utf-8", "surrogateescape"))
        self.say(f"build folder {build}")
        self.write_record("complete")

    def run(self):
        extra = knob("STDOUT")
        if extra:
            self.out.write(extra)
        extra = knob("STDERR")
        if extra:
            sys.stderr.write(extra)
            sys.stderr.flush()
        try:
            self.check()
            self.extract()
            self.resources()
            self.translate()
            self.compile()
            self.finish()
        finally:
            for nup in self.files:
                nup.close()
        if knob("NO_COMPLETE") != "1":
            self.say(f"BUILD COMPLETE in {time.monotonic() - self.started:.1f}s")
        self.out.flush()


class Recorded:
    """A stream that also writes what it is given into a record of its own."""

    def __init__(self, stream, path):
        self.stream = stream
        self.record = open(path, "w", encoding=stream.encoding, errors=stream.errors)

    def write(self, text):
        self.record.write(text)
        return self.stream.write(text)

    def flush(self):
        self.record.flush()
        self.stream.flush()


def print_last_lines(count):
    # Left unflushed: they leave when the interpreter ends, as late as anything can.
    for number in range(1, count + 1):
        sys.stderr.write(f"last error-stream line {number}\n")
        sys.stdout.write(f"last line {number}" + ("\n" if number < count else ""))


def record_run(path, argv):
    record = {"argv": argv, "cwd": os.getcwd(), "executable": sys.executable,
              "flags": {"ignore_environment": sys.flags.ignore_environment,
                        "no_user_site": sys.flags.no_user_site},
              "env": dict(os.environ)}
    write_atomic(path, json.dumps(record, ensure_ascii=False).encode("utf-8", "surrogateescape"))


def main(argv):
    # Paths arrive as bytes; surrogate escapes carry them through unchanged.
    sys.stdout.reconfigure(encoding="utf-8", errors="surrogateescape")
    sys.stderr.reconfigure(encoding="utf-8", errors="backslashreplace")
    if knob("RECORD_RUN"):
        record_run(knob("RECORD_RUN"), argv)
    if knob("RECORD_OUTPUT"):
        sys.stdout = Recorded(sys.stdout, knob("RECORD_OUTPUT") + ".out")
        sys.stderr = Recorded(sys.stderr, knob("RECORD_OUTPUT") + ".err")
    code = int_knob("EXIT_CODE", 0)
    try:
        Build(parse_args(argv)).run()
    except (BuildError, OSError) as error:
        sys.stdout.flush()
        sys.stderr.write(f"ERROR: {error}\n")
        code = 1
    print_last_lines(int_knob("LAST_LINES"))
    return code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

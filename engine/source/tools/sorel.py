"""Tools of the engine bundle.

    sorel.py version            prints the bundle's version
    sorel.py status GAME_FOLDER prints the status of the build in a game folder

Exit code 0 on success, 1 when the game folder holds no readable build record, 2 on bad usage.
"""

import json
import os
import sys

BUNDLE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def bundle_version():
    with open(os.path.join(BUNDLE, "bundle.json"), encoding="utf-8") as bundle:
        return json.load(bundle).get("version", "unknown")


def build_status(game_folder):
    try:
        with open(os.path.join(game_folder, "sorel-compiler.json"), encoding="utf-8") as record:
            data = json.load(record)
    except (OSError, ValueError) as error:
        sys.stderr.write(f"ERROR: no readable build record in {game_folder}: {error}\n")
        return 1
    status = data.get("status") if isinstance(data, dict) else None
    print(f"status {status}")
    return 0


def main(argv):
    if argv == ["version"]:
        print(bundle_version())
        return 0
    if len(argv) == 2 and argv[0] == "status":
        return build_status(argv[1])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

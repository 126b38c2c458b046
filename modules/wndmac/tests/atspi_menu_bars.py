"""Prints, as JSON, the menu bars of each frame of the application with the
given process id, as the accessibility bus shows them: a list of frames,
each {"frame": name, "bars": [[item names]]}."""
import faulthandler
import json
import signal
import sys

import pyatspi


def bars_of(acc, depth=0):
    if acc is None:
        return []
    if acc.getRole() == pyatspi.ROLE_MENU_BAR:
        return [[c.name for c in acc if c is not None]]
    if depth > 8:
        return []
    found = []
    for child in acc:
        found += bars_of(child, depth + 1)
    return found


def main():
    pid = int(sys.argv[1])
    # The library stops the program with a trap on errors it deems fatal:
    # where it was is then in the output.
    faulthandler.register(signal.SIGTRAP, all_threads=True, chain=True)
    frames = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.get_process_id() != pid:
            continue
        for frame in app:
            if frame is not None and frame.getRole() == pyatspi.ROLE_FRAME:
                frames.append({"frame": frame.name, "bars": bars_of(frame)})
    print(json.dumps(frames))


if __name__ == "__main__":
    main()

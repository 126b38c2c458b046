"""Prints, as JSON, the text fields of the application with the given
process id as the accessibility bus shows them: a list of [role name,
text] for every shown text, entry and password text."""
import json
import sys

import pyatspi

ROLES = (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT)


def texts_of(acc, depth=0):
    if acc is None or depth > 10:
        return []
    if acc.getRole() in ROLES and acc.getState().contains(pyatspi.STATE_SHOWING):
        text = acc.queryText()
        return [[acc.getRoleName(), text.getText(0, text.characterCount)]]
    found = []
    for child in acc:
        found += texts_of(child, depth + 1)
    return found


def main():
    pid = int(sys.argv[1])
    found = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            found += texts_of(app)
    print(json.dumps(found))


if __name__ == "__main__":
    main()

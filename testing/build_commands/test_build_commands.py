"""The build's compile commands read alike in every clone: no definition
names the checkout's folder or its build tree (fixtures and programs are
named relative to them and resolved at run time)."""

import os
import re
import subprocess
import unittest


def compile_commands(ninja, build):
    listing = subprocess.run([ninja, "-C", build, "-t", "commands"], capture_output=True, text=True,
                             timeout=120, check=True).stdout
    # Compiles only: the steps that run CMake scripts and the links do not
    # go through the compiler cache.
    return [line for line in listing.splitlines() if " -c " in line]


class BuildCommandsTest(unittest.TestCase):
    def test_no_definition_names_the_checkout(self):
        source = os.environ["VX_SOURCE_DIR"]
        build = os.environ["VX_BINARY_DIR"]
        commands = compile_commands(os.environ.get("VX_NINJA", "ninja"), build)
        self.assertGreater(len(commands), 100)
        roots = {source, build, os.path.realpath(source), os.path.realpath(build)}
        found = set()
        for line in commands:
            for definition in re.findall(r"(?:^|\s)(-D\S+)", line):
                if any(root in definition for root in roots):
                    found.add(definition)
        self.assertEqual(sorted(found), [])


if __name__ == "__main__":
    unittest.main()

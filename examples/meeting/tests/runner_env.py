"""The environment the meeting tests start the runner's programs in."""
import os


def env():
    """The test's own, less the sanitizer preload: the programs are
    interpreters of their own, which a sanitized library could not load in."""
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
